#pragma once
// The reading mapper. One text at a time: Start(json), one top-level Map call,
// End(). Every problem is a std::runtime_error whose text names the place (the
// offset, or the field path and the expected type) and never quotes the input;
// values are stored as they are read, so after an error the target may be
// partly filled. Map without a parsed text (Start
// failed or was not called) throws std::logic_error. Not shared between threads.

#include "MapperIf.h"

#include <memory>
#include <string>

namespace VNT::ObjectMapping {

class Deserializer : public MapperIf
{
public:
    virtual void Start(const std::string& json) = 0;
    virtual void End() = 0;
};

// strict: whether a missing required field is an error (otherwise it keeps its value).
std::shared_ptr<Deserializer> GetJSONDeserializer(bool strict);

} // namespace VNT::ObjectMapping
