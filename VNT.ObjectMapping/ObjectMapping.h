#pragma once
// Records to JSON text and back. T may be a record (ObjectIf), an adapter
// (ArrayIf), a std::list, std::vector or std::map of supported values, a
// TimePoint, or a plain field type. present: null for a required top-level
// value, else its presence flag. Errors are std::runtime_error (see
// Deserializer.h); each call uses its own writer or reader, so any number of
// threads may map at once as long as each value is not changed meanwhile.

#include "ArrayAdapters.h"
#include "Deserializer.h"
#include "Serializer.h"
#include "TimePointMapping.h"
#include "WideText.h"

#include <string>

namespace VNT::ObjectMapping {

template <typename T>
std::string SerializeToJSON(T& value, bool* present = nullptr)
{
    std::shared_ptr<Serializer> serializer = GetJSONSerializer();
    serializer->Start();
    MapValue(*serializer, nullptr, value, present);
    std::string out;
    serializer->End(out);
    return out;
}

// strict: a missing required field is an error; otherwise it keeps its value.
template <typename T>
void DeserializeFromJSON(T& value, const std::string& json, bool* present = nullptr, bool strict = false)
{
    std::shared_ptr<Deserializer> deserializer = GetJSONDeserializer(strict);
    deserializer->Start(json);
    MapValue(*deserializer, nullptr, value, present);
    deserializer->End();
}

} // namespace VNT::ObjectMapping
