/*
 * Implements the JSON writer: every Map call first goes through BeginValue, which writes the
 * member key when there is a name and writes null instead of the value for an absent optional.
 * Otherwise the value goes to the rapidjson pretty writer over m_buffer. Records recurse through
 * ApplySerializationMap and arrays through MapNextItem, both calling back into this same writer.
 * End copies the buffer out and calls Start, so one instance can serve one text after another.
 */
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

// m_buffer is declared before m_writer, so it is already constructed when the writer is bound to
// it here.
JSONSerializer_Impl::JSONSerializer_Impl() : m_writer(m_buffer) {}

void JSONSerializer_Impl::Start()
{
    m_buffer.Clear();
    // Reset clears the writer's nesting and root state, so the next text starts as a fresh root
    // value rather than continuing the previous one.
    m_writer.Reset(m_buffer);
}

void JSONSerializer_Impl::End(std::string& out)
{
    out.assign(m_buffer.GetString(), m_buffer.GetSize());
    // Resetting right after the copy is what leaves the instance ready for the next Start/Map/End
    // round.
    Start();
}

bool JSONSerializer_Impl::BeginValue(const char* name, const bool* present)
{
    if (name) {
        // The key is written even when null follows, so an absent optional member still appears in
        // the output, as null.
        m_writer.Key(name);
    }
    if (present && !*present) {
        m_writer.Null();
        return false;
    }
    return true;
}

void JSONSerializer_Impl::WriteString(const std::string& text)
{
    // rapidjson takes string lengths as SizeType; a longer text would be silently shortened by the
    // cast below, so it is refused instead.
    if (text.size() > std::numeric_limits<rapidjson::SizeType>::max()) {
        throw std::length_error("String too long for JSON.");
    }
    m_writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

void JSONSerializer_Impl::Map(const char* name, ObjectIf& value, bool* present)
{
    if (BeginValue(name, present)) {
        m_writer.StartObject();
        value.ApplySerializationMap(*this);
        m_writer.EndObject();
    }
}

void JSONSerializer_Impl::Map(const char* name, ArrayIf& value, bool* present)
{
    if (BeginValue(name, present)) {
        m_writer.StartArray();
        // Each MapNextItem call maps its elements through this writer and answers false when there
        // are none left; the loop body itself has nothing to do.
        while (value.MapNextItem(*this)) {
        }
        m_writer.EndArray();
    }
}

void JSONSerializer_Impl::Map(const char* name, bool& value, bool* present)
{
    if (BeginValue(name, present)) {
        m_writer.Bool(value);
    }
}

void JSONSerializer_Impl::Map(const char* name, short& value, bool* present)
{
    if (BeginValue(name, present)) {
        m_writer.Int(value);
    }
}

void JSONSerializer_Impl::Map(const char* name, unsigned short& value, bool* present)
{
    if (BeginValue(name, present)) {
        m_writer.Uint(value);
    }
}

void JSONSerializer_Impl::Map(const char* name, int& value, bool* present)
{
    if (BeginValue(name, present)) {
        m_writer.Int(value);
    }
}

void JSONSerializer_Impl::Map(const char* name, unsigned int& value, bool* present)
{
    if (BeginValue(name, present)) {
        m_writer.Uint(value);
    }
}

void JSONSerializer_Impl::Map(const char* name, long& value, bool* present)
{
    // long is widened to long long, so one 64-bit write covers both a 32-bit and a 64-bit long;
    // unsigned long below is handled the same way.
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
        m_writer.Int64(value);
    }
}

void JSONSerializer_Impl::Map(const char* name, unsigned long long& value, bool* present)
{
    if (BeginValue(name, present)) {
        m_writer.Uint64(value);
    }
}

void JSONSerializer_Impl::Map(const char* name, double& value, bool* present)
{
    if (!BeginValue(name, present)) {
        return;
    }
    // JSON has no NaN or infinity, and rapidjson would leave the member without a value.
    if (std::isfinite(value)) {
        m_writer.Double(value);
    } else {
        m_writer.Null();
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
        // Wide text is written as UTF-8; ConvertToUTF8 throws std::runtime_error for a unit above
        // U+10FFFF or for input iconv refuses.
        WriteString(ConvertToUTF8(value));
    }
}

} // namespace Impl
} // namespace VNT::ObjectMapping
