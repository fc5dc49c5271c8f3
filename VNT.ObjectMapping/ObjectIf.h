#pragma once
// A mappable record. ApplySerializationMap calls the mapper's Map once per
// field, always in the same order, each with its name; clear() returns the
// record to its empty state (a reader calls it when an optional record is
// absent or null).

namespace VNT::ObjectMapping {

class MapperIf;

class ObjectIf
{
public:
    virtual void ApplySerializationMap(MapperIf& mapper) = 0;
    virtual void clear() = 0;
    virtual ~ObjectIf() = default;
};

} // namespace VNT::ObjectMapping
