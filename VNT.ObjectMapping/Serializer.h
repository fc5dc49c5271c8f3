#pragma once
// The writing mapper. One text at a time: Start(), exactly one top-level Map
// call, End(out). End leaves it ready for the next text. Not shared between
// threads. Exceptions from the mapped records pass through unchanged.

#include "MapperIf.h"

#include <memory>
#include <string>

namespace VNT::ObjectMapping {

class Serializer : public MapperIf
{
public:
    virtual void Start() = 0;
    virtual void End(std::string& out) = 0;
};

// A new pretty-printing JSON writer (four blanks per level), ready for use.
std::shared_ptr<Serializer> GetJSONSerializer();

} // namespace VNT::ObjectMapping
