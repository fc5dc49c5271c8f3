#include "JSONSerializer_Impl.h"

#include "ArrayIf.h"
#include "ObjectIf.h"
#include "WideText.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace VNT::ObjectMapping {

std::shared_ptr<Serializer> GetJSONSerializer()
{
    return std::make_shared<Impl::JSONSerializer_Impl>();
}

namespace Impl {

JSONSerializer_Impl::JSONSerializer_Impl() : writer_(buffer_) {}

void JSONSerializer_Impl::Start()
{
    buffer_.Clear();
    writer_.Reset(buffer_);
}

void JSONSerializer_Impl::End(std::string& out)
{
    out.assign(buffer_.GetString(), buffer_.GetSize());
    Start();
}

bool JSONSerializer_Impl::BeginValue(const char* name, const bool* present)
{
    if (name) {
        writer_.Key(name);
    }
    if (present && !*present) {
        writer_.Null();
        return false;
    }
    return true;
}

void JSONSerializer_Impl::WriteString(const std::string& text)
{
    if (text.size() > std::numeric_limits<rapidjson::SizeType>::max()) {
        throw std::length_error("String too long for JSON.");
    }
    writer_.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

void JSONSerializer_Impl::Map(const char* name, ObjectIf& value, bool* present)
{
    if (BeginValue(name, present)) {
        writer_.StartObject();
        value.ApplySerializationMap(*this);
        writer_.EndObject();
    }
}

void JSONSerializer_Impl::Map(const char* name, ArrayIf& value, bool* present)
{
    if (BeginValue(name, present)) {
        writer_.StartArray();
        while (value.MapNextItem(*this)) {
        }
        writer_.EndArray();
    }
}

void JSONSerializer_Impl::Map(const char* name, bool& value, bool* present)
{
    if (BeginValue(name, present)) {
        writer_.Bool(value);
    }
}

void JSONSerializer_Impl::Map(const char* name, short& value, bool* present)
{
    if (BeginValue(name, present)) {
        writer_.Int(value);
    }
}

void JSONSerializer_Impl::Map(const char* name, unsigned short& value, bool* present)
{
    if (BeginValue(name, present)) {
        writer_.Uint(value);
    }
}

void JSONSerializer_Impl::Map(const char* name, int& value, bool* present)
{
    if (BeginValue(name, present)) {
        writer_.Int(value);
    }
}

void JSONSerializer_Impl::Map(const char* name, unsigned int& value, bool* present)
{
    if (BeginValue(name, present)) {
        writer_.Uint(value);
    }
}

void JSONSerializer_Impl::Map(const char* name, long& value, bool* present)
{
    long long wide = value;
    Map(name, wide, present);
}

void JSONSerializer_Impl::Map(const char* name, unsigned long& value, bool* present)
{
    unsigned long long wide = value;
    Map(name, wide, present);
}

void JSONSerializer_Impl::Map(const char* name, long long& value, bool* present)
{
    if (BeginValue(name, present)) {
        writer_.Int64(value);
    }
}

void JSONSerializer_Impl::Map(const char* name, unsigned long long& value, bool* present)
{
    if (BeginValue(name, present)) {
        writer_.Uint64(value);
    }
}

void JSONSerializer_Impl::Map(const char* name, double& value, bool* present)
{
    if (!BeginValue(name, present)) {
        return;
    }
    // JSON has no NaN or infinity, and rapidjson would leave the member without a value.
    if (std::isfinite(value)) {
        writer_.Double(value);
    } else {
        writer_.Null();
    }
}

void JSONSerializer_Impl::Map(const char* name, std::string& value, bool* present)
{
    if (BeginValue(name, present)) {
        WriteString(value);
    }
}

void JSONSerializer_Impl::Map(const char* name, std::wstring& value, bool* present)
{
    if (BeginValue(name, present)) {
        WriteString(ConvertToUTF8(value));
    }
}

} // namespace Impl
} // namespace VNT::ObjectMapping
