#pragma once
// The JSON reader behind GetJSONDeserializer(): parses the whole text once
// into a rapidjson document, then answers Map calls by walking it with a
// stack of entered values (the top one is the current value). The parser is
// rapidjson's iterative one, so deeply nested input cannot exhaust the stack.

#include "Deserializer.h"

#include <cstdint>
#include <rapidjson/document.h>
#include <vector>

namespace VNT::ObjectMapping::Impl {

class JSONDeserializer_Impl final : public Deserializer
{
public:
    explicit JSONDeserializer_Impl(bool strict);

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

    void Start(const std::string& json) override;
    void End() override;

private:
    // One entered JSON value. name is the member name that led to it (for an
    // array element: the array's name); it points at the caller's text, which
    // outlives the frame because frames never outlive their Map call.
    struct StackItem
    {
        const char* name;
        std::int32_t index;
        const rapidjson::Value* value;
    };

    template <typename Read, typename Reset>
    void MapField(const char* name, bool* present, const char* typeName, Read read, Reset reset);
    template <typename Integer>
    void MapInteger(const char* name, Integer& value, bool* present, const char* typeName);

    const rapidjson::Value* Enter(const char* name);
    void ReadElements(const char* name, const rapidjson::Value& array, ArrayIf& value);
    std::string Path() const;
    [[noreturn]] void ThrowParseError() const;
    [[noreturn]] void ThrowTypeMismatch(const char* typeName) const;
    [[noreturn]] void ThrowMissingField(const char* name) const;

    bool m_strict;
    rapidjson::Document m_document;
    rapidjson::ParseResult m_parseResult;
    std::string m_serialization;
    std::vector<StackItem> m_frames;
};

} // namespace VNT::ObjectMapping::Impl
