/*
 * Reads a JSON text into records, arrays and scalars by walking a parsed document. Start parses
 * the whole text with rapidjson, converts each number itself and pushes a root frame. Each Map
 * call looks up its field in the top frame through Enter, which pushes a frame for it. MapField
 * then reads the target or resets it and pops that frame. Records and arrays recurse back into Map
 * through ApplySerializationMap and MapNewItem, so the frame stack follows the nesting. The same
 * stack builds the field path that the error messages name.
 */
#include "JSONDeserializer_Impl.h"

#include "ArrayIf.h"
#include "ObjectIf.h"
#include "WideText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace VNT::ObjectMapping {

std::shared_ptr<Deserializer> GetJSONDeserializer(bool strict)
{
    // Each call builds a new instance; strict is kept for MapField's handling of missing fields.
    return std::make_shared<Impl::JSONDeserializer_Impl>(strict);
}

namespace Impl {

namespace {

// Strict JSON as rapidjson defines it by default; iterative so that nesting depth costs
// heap, not stack. Numbers come as their text: rapidjson's own conversion misreads
// (and with long runs of zeros reads out of bounds), so NumberReader converts them.
constexpr unsigned kParseFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;

// A number written as floating point counts for an integer field only when it is whole and
// fits the field exactly (5.0 yes; 5.5, 1e20 for int, -1.0 for unsigned no).
template <typename Integer>
bool readIntegralDouble(double number, Integer& out)
{
    if (number != std::floor(number)) {
        return false;
    }
    // The limit is 2 to the power of the value bits. For int (31 bits) it is 2147483648, so the
    // range is [-2147483648, 2147483648). The negated test also refuses NaN.
    const double limit = std::ldexp(1.0, std::numeric_limits<Integer>::digits);
    const double lowest = std::numeric_limits<Integer>::is_signed ? -limit : 0.0;
    if (!(number >= lowest && number < limit)) {
        return false;
    }
    out = static_cast<Integer>(number);
    return static_cast<double>(out) == number;
}

template <typename Number>
bool convertWhole(std::string_view text, Number& out)
{
    // Succeeds only when from_chars consumes the whole text with no error, so a trailing character
    // or a value out of range fails.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

// A number beyond double's range becomes infinity, which JSON cannot write, so
// every field refuses it when it is mapped rather than when it is parsed.
double convertReal(std::string_view text)
{
    double number = 0.0;
    // Any failure, such as a value beyond double's range, gives infinity instead of an error.
    if (!convertWhole(text, number)) {
        number = std::numeric_limits<double>::infinity();
    }
    return number;
}

// Integer literals stay integers while 64 bits hold them, as integer fields expect;
// anything else is the correctly rounded double.
bool addNumber(rapidjson::Document& document, std::string_view text)
{
    // With no fraction or exponent, a negative literal is tried as int64 and any other as uint64.
    // Values such as 18446744073709551616 fit neither and fall through to a double.
    if (text.find_first_of(".eE") == std::string_view::npos) {
        std::int64_t negative = 0;
        if (text.front() == '-' && convertWhole(text, negative)) {
            return document.Int64(negative);
        }
        std::uint64_t positive = 0;
        if (text.front() != '-' && convertWhole(text, positive)) {
            return document.Uint64(positive);
        }
    }
    return document.Double(convertReal(text));
}

// Builds the document from rapidjson's events, numbers converted by addNumber.
struct NumberReader
{
    rapidjson::Document& document;

    bool Null() { return document.Null(); }
    bool Bool(bool value) { return document.Bool(value); }
    bool Int(int value) { return document.Int(value); }
    bool Uint(unsigned value) { return document.Uint(value); }
    bool Int64(std::int64_t value) { return document.Int64(value); }
    bool Uint64(std::uint64_t value) { return document.Uint64(value); }
    bool Double(double value) { return document.Double(value); }
    // With numbers passed as text, rapidjson reports each number here, and addNumber converts it.
    bool RawNumber(const char* text, rapidjson::SizeType length, bool) { return addNumber(document, {text, length}); }
    bool String(const char* text, rapidjson::SizeType length, bool copy) { return document.String(text, length, copy); }
    bool StartObject() { return document.StartObject(); }
    bool Key(const char* text, rapidjson::SizeType length, bool copy) { return document.Key(text, length, copy); }
    bool EndObject(rapidjson::SizeType members) { return document.EndObject(members); }
    bool StartArray() { return document.StartArray(); }
    bool EndArray(rapidjson::SizeType elements) { return document.EndArray(elements); }
};

template <typename Integer>
bool readInteger(const rapidjson::Value& json, Integer& out)
{
    // std::in_range compares without converting, so 70000 is refused for short and -1 for unsigned
    // int.
    if (json.IsInt64()) {
        const std::int64_t number = json.GetInt64();
        if (!std::in_range<Integer>(number)) {
            return false;
        }
        out = static_cast<Integer>(number);
        return true;
    }
    if (json.IsUint64()) {
        const std::uint64_t number = json.GetUint64();
        if (!std::in_range<Integer>(number)) {
            return false;
        }
        out = static_cast<Integer>(number);
        return true;
    }
    return json.IsDouble() && readIntegralDouble(json.GetDouble(), out);
}

} // namespace

JSONDeserializer_Impl::JSONDeserializer_Impl(bool strict) : m_strict(strict) {}

void JSONDeserializer_Impl::Start(const std::string& json)
{
    // End first drops any earlier document and frames, so the object can be reused. If the parse
    // then fails, no frame is left and Map throws logic_error.
    End();
    m_serialization = json;
    // Reads up to the first NUL byte, like any C text.
    auto parse = [this](rapidjson::Document& document) {
        rapidjson::StringStream text(m_serialization.c_str());
        NumberReader reader{document};
        m_parseResult = rapidjson::Reader().Parse<kParseFlags>(text, reader);
        return !m_parseResult.IsError();
    };
    // Populate fills the document from the parse events; the result is kept in m_parseResult for
    // ThrowParseError.
    m_document.Populate(parse);
    if (m_parseResult.IsError()) {
        ThrowParseError();
    }
    // The root frame has an empty name and no index, so it adds nothing to a path.
    m_frames.push_back({"", -1, &m_document});
}

void JSONDeserializer_Impl::End()
{
    // SetNull drops the values before the allocator's pool, which holds them, is freed.
    m_frames.clear();
    m_document.SetNull();
    m_document.GetAllocator().Clear();
}

const rapidjson::Value* JSONDeserializer_Impl::Enter(const char* name)
{
    if (m_frames.empty()) {
        throw std::logic_error("No JSON text to read: Start failed or was not called.");
    }
    const rapidjson::Value* current = m_frames.back().value;
    // With a null name the top frame's own value is the field, as for array elements. MapField's
    // pop then removes that frame.
    if (!name) {
        return current;
    }
    // A named lookup inside an array or a scalar counts as a missing field, not as a type
    // mismatch.
    if (!current->IsObject()) {
        return nullptr;
    }
    // FindMember answers the first member of that name, so a repeated name reads its first value.
    const auto member = current->FindMember(name);
    if (member == current->MemberEnd()) {
        return nullptr;
    }
    // The frame is pushed only when the field is found; MapField pops it after reading.
    m_frames.push_back({name, -1, &member->value});
    return &member->value;
}

template <typename Read, typename Reset>
void JSONDeserializer_Impl::MapField(const char* name, bool* present, const char* typeName, Read read, Reset reset)
{
    const rapidjson::Value* json = Enter(name);
    // Missing field: an optional one is marked absent and reset. A required one throws only in
    // strict mode and otherwise keeps its value. No frame was pushed, so none is popped.
    if (!json) {
        if (present) {
            *present = false;
            reset();
        } else if (m_strict) {
            ThrowMissingField(name);
        }
        return;
    }
    // An explicit null counts as absence only for an optional field. For a required one, null
    // reaches read and is refused as a type mismatch.
    if (json->IsNull() && present) {
        *present = false;
        reset();
    } else if (read(*json)) {
        if (present) {
            *present = true;
        }
    } else {
        // Thrown before the pop, so Path still includes this field's frame. Start's call to End
        // clears the stack before the next text.
        ThrowTypeMismatch(typeName);
    }
    m_frames.pop_back();
}

template <typename Integer>
void JSONDeserializer_Impl::MapInteger(const char* name, Integer& value, bool* present, const char* typeName)
{
    MapField(
        name, present, typeName, [&](const rapidjson::Value& json) { return readInteger(json, value); },
        [&] { value = 0; });
}

void JSONDeserializer_Impl::Map(const char* name, ObjectIf& value, bool* present)
{
    MapField(
        name, present, "object",
        [&](const rapidjson::Value& json) {
            if (!json.IsObject()) {
                return false;
            }
            // Recurses: the record maps its own fields, which are looked up inside this frame's
            // object.
            value.ApplySerializationMap(*this);
            return true;
        },
        [&] { value.clear(); });
}

void JSONDeserializer_Impl::Map(const char* name, ArrayIf& value, bool* present)
{
    MapField(
        name, present, "array",
        [&](const rapidjson::Value& json) {
            if (!json.IsArray()) {
                return false;
            }
            ReadElements(name, json, value);
            return true;
        },
        [&] { value.clear(); });
}

void JSONDeserializer_Impl::ReadElements(const char* name, const rapidjson::Value& array, ArrayIf& value)
{
    // The target is emptied first, so the JSON array replaces its contents rather than adding to
    // them.
    value.clear();
    const size_t depth = m_frames.size();
    const rapidjson::SizeType count = array.Size();
    for (rapidjson::SizeType index = 0; index < count; ++index) {
        // Each element gets a frame with its index. MapNewItem maps with a null name, so Enter
        // answers this frame's value.
        m_frames.push_back({name ? name : "", static_cast<std::int32_t>(index), &array[index]});
        value.MapNewItem(*this);
        // An element mapping pops its own frame; this only guards against one that maps nothing.
        m_frames.resize(depth);
    }
}

void JSONDeserializer_Impl::Map(const char* name, bool& value, bool* present)
{
    MapField(
        name, present, "bool",
        [&](const rapidjson::Value& json) {
            if (!json.IsBool()) {
                return false;
            }
            value = json.GetBool();
            return true;
        },
        [&] { value = false; });
}

void JSONDeserializer_Impl::Map(const char* name, short& value, bool* present)
{
    MapInteger(name, value, present, "short");
}

void JSONDeserializer_Impl::Map(const char* name, unsigned short& value, bool* present)
{
    MapInteger(name, value, present, "unsigned short");
}

void JSONDeserializer_Impl::Map(const char* name, int& value, bool* present)
{
    MapInteger(name, value, present, "int");
}

void JSONDeserializer_Impl::Map(const char* name, unsigned int& value, bool* present)
{
    MapInteger(name, value, present, "unsigned int");
}

void JSONDeserializer_Impl::Map(const char* name, long& value, bool* present)
{
    MapInteger(name, value, present, "long");
}

void JSONDeserializer_Impl::Map(const char* name, unsigned long& value, bool* present)
{
    MapInteger(name, value, present, "unsigned long");
}

void JSONDeserializer_Impl::Map(const char* name, long long& value, bool* present)
{
    MapInteger(name, value, present, "long long");
}

void JSONDeserializer_Impl::Map(const char* name, unsigned long long& value, bool* present)
{
    MapInteger(name, value, present, "unsigned long long");
}

void JSONDeserializer_Impl::Map(const char* name, double& value, bool* present)
{
    // Only numbers the parser holds as floating point: an integer literal such as 5 is refused.
    MapField(
        name, present, "double",
        [&](const rapidjson::Value& json) {
            // isfinite refuses the infinity that convertReal gives for an out-of-range literal
            // such as 1e400.
            if (!json.IsDouble() || !std::isfinite(json.GetDouble())) {
                return false;
            }
            value = json.GetDouble();
            return true;
        },
        [&] { value = 0.0; });
}

void JSONDeserializer_Impl::Map(const char* name, std::string& value, bool* present)
{
    MapField(
        name, present, "string",
        [&](const rapidjson::Value& json) {
            if (!json.IsString()) {
                return false;
            }
            value.assign(json.GetString(), json.GetStringLength());
            return true;
        },
        [&] { value.clear(); });
}

void JSONDeserializer_Impl::Map(const char* name, std::wstring& value, bool* present)
{
    MapField(
        name, present, "wstring",
        [&](const rapidjson::Value& json) {
            if (!json.IsString()) {
                return false;
            }
            // The length-bounded copy keeps escaped NULs before ConvertFromUTF8 widens the UTF-8
            // bytes.
            value = ConvertFromUTF8(std::string(json.GetString(), json.GetStringLength()));
            return true;
        },
        [&] { value.clear(); });
}

std::string JSONDeserializer_Impl::Path() const
{
    std::string path;
    // Named frames add a dot and their name, and indexed frames add [index]. For example, the
    // root, "user" and "name" give ".user.name".
    for (const StackItem& frame : m_frames) {
        if (*frame.name) {
            path += '.';
            path += frame.name;
        }
        if (frame.index != -1) {
            path += '[' + std::to_string(frame.index) + ']';
        }
    }
    return path;
}

// The texts name the place and never the input: what is read is often an
// answer carrying a token or a file carrying key material, and these
// messages end up in traces.
void JSONDeserializer_Impl::ThrowParseError() const
{
    // The offset is a byte position in the text; GetParseError_En gives rapidjson's English text
    // for the code.
    throw std::runtime_error("ERROR: Parse failed at offset " + std::to_string(m_parseResult.Offset()) +
                             " due to error '" + rapidjson::GetParseError_En(m_parseResult.Code()) + "'.");
}

void JSONDeserializer_Impl::ThrowTypeMismatch(const char* typeName) const
{
    const std::string path = Path();
    // An empty path, as for the root read with a null name, is shown as ".".
    throw std::runtime_error(std::string("ERROR: Expected type '") + typeName + "' when processing '" +
                             (path.empty() ? "." : path) + "'.");
}

void JSONDeserializer_Impl::ThrowMissingField(const char* name) const
{
    // The missing field was never pushed, so its name is appended to its parent's path.
    throw std::runtime_error("ERROR: Missing required field '" + Path() + "." + name + "'.");
}

} // namespace Impl
} // namespace VNT::ObjectMapping
