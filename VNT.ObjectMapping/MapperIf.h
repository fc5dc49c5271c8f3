#pragma once
// One field at a time, in both directions: a record lists its fields once
// through Map, and a writer or a reader answers the calls.
// name: the JSON member name, or null for the current value (the top-level
//   value and each element of an array).
// present: null for a required value; else the optional value's presence
//   flag, read by a writer (false = write null) and set by a reader.

#include <string>

namespace VNT::ObjectMapping {

class ObjectIf;
class ArrayIf;

class MapperIf
{
public:
    virtual void Map(const char* name, ObjectIf& value, bool* present) = 0;
    virtual void Map(const char* name, ArrayIf& value, bool* present) = 0;
    virtual void Map(const char* name, bool& value, bool* present) = 0;
    virtual void Map(const char* name, short& value, bool* present) = 0;
    virtual void Map(const char* name, unsigned short& value, bool* present) = 0;
    virtual void Map(const char* name, int& value, bool* present) = 0;
    virtual void Map(const char* name, unsigned int& value, bool* present) = 0;
    virtual void Map(const char* name, long& value, bool* present) = 0;
    virtual void Map(const char* name, unsigned long& value, bool* present) = 0;
    virtual void Map(const char* name, long long& value, bool* present) = 0;
    virtual void Map(const char* name, unsigned long long& value, bool* present) = 0;
    virtual void Map(const char* name, double& value, bool* present) = 0;
    virtual void Map(const char* name, std::string& value, bool* present) = 0;
    virtual void Map(const char* name, std::wstring& value, bool* present) = 0;
    virtual ~MapperIf() = default;
};

} // namespace VNT::ObjectMapping
