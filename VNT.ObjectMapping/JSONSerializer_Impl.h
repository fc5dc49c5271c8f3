#pragma once
// The JSON writer behind GetJSONSerializer(): rapidjson's pretty writer over
// one growing buffer, copied out once at End. An absent optional value is
// written as null, never left out.

#include "Serializer.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

namespace VNT::ObjectMapping::Impl {

class JSONSerializer_Impl final : public Serializer
{
public:
    JSONSerializer_Impl();

    void Map(const char* name, ObjectIf& value, bool* present) override;
    void Map(const char* name, ArrayIf& value, bool* present) override;
    void Map(const char* name, bool& value, bool* present) override;
    void Map(const char* name, short& value, bool* present) override;
    void Map(const char* name, unsigned short& value, bool* present) override;
    void Map(const char* name, int& value, bool* present) override;
    void Map(const char* name, unsigned int& value, bool* present) override;
    void Map(const char* name, long& value, bool* present) override;
    void Map(const char* name, unsigned long& value, bool* present) override;
    void Map(const char* name, long long& value, bool* present) override;
    void Map(const char* name, unsigned long long& value, bool* present) override;
    void Map(const char* name, double& value, bool* present) override;
    void Map(const char* name, std::string& value, bool* present) override;
    void Map(const char* name, std::wstring& value, bool* present) override;

    void Start() override;
    void End(std::string& out) override;

private:
    // Writes the member name when there is one; answers false when null was written instead of a value.
    bool BeginValue(const char* name, const bool* present);
    void WriteString(const std::string& text);

    rapidjson::StringBuffer m_buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> m_writer;
};

} // namespace VNT::ObjectMapping::Impl
