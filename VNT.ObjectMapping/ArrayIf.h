#pragma once
// A mappable sequence (see ArrayAdapters.h for the container adapters).
// MapNextItem (writing) maps the next element with a null name and answers
// whether there was one; clear() empties the sequence; MapNewItem (reading)
// makes one element, maps into it with a null name and adds it.

namespace VNT::ObjectMapping {

class MapperIf;

class ArrayIf
{
public:
    virtual bool MapNextItem(MapperIf& mapper) = 0;
    virtual void clear() = 0;
    virtual void MapNewItem(MapperIf& mapper) = 0;
    virtual ~ArrayIf() = default;
};

} // namespace VNT::ObjectMapping
