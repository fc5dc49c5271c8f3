/*
 * Serializes a property list into XML text. ZVPlistWriter appends the fixed header, then walks the
 * value tree through writeValue, which hands containers to writeDictionary and writeArray and
 * writes leaves itself, and finally appends the footer. Output goes straight into the caller's
 * vector. A failure stops the walk, records its reason in error, and leaves the partial text in
 * the vector. Strings pass through writeText, which escapes, checks and converts UTF-16 to UTF-8,
 * reusing m_converted between calls.
 */
#include "CFBase64.h"
#include "CFData.h"
#include "CFNumber.h"
#include "Internal/CFCivilTime.h"
#include "Internal/CFObject.h"
#include "Internal/CFPropertyListIO.h"
#include "Internal/CFText.h"
#include "Internal/CFXMLParse.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

constexpr std::string_view kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";
constexpr std::string_view kFooter = "</plist>\n";
// Base64 lines hold 76 columns, a TAB counted as 8, and never fewer than
// 16 characters: the layout other property-list writers use.
std::size_t base64LineLength(int depth)
{
    return static_cast<std::size_t>(std::max(16, 76 - 8 * depth));
}

// The XML text of a character below 0x80, or null when it needs none.
char const* escapeOf(char16_t unit)
{
    // Quotes and apostrophes are not escaped, since text is only ever written as element content.
    switch (unit) {
    case u'&':
        return "&amp;";
    case u'<':
        return "&lt;";
    case u'>':
        return "&gt;";
    case u'\r':
        return "&#13;";
    default:
        return nullptr;
    }
}

bool xmlForbidden(char16_t unit)
{
    // Surrogate halves are not caught here; a lone one fails later, when its run is converted to
    // UTF-8.
    return (unit < 0x20 && unit != u'\t' && unit != u'\n' && unit != u'\r') || unit == 0xFFFE || unit == 0xFFFF;
}

class ZVPlistWriter
{
public:
    // Holds a reference to out, which must outlive the writer. Text is appended after whatever out
    // already holds.
    explicit ZVPlistWriter(std::vector<UInt8>& out) : m_out(out) {}

    bool write(CFPropertyListRef value)
    {
        put(kHeader);
        if (!writeValue(value, 0))
            return false;
        put(kFooter);
        return true;
    }

    std::string error;

private:
    void put(std::string_view text) { m_out.insert(m_out.end(), text.begin(), text.end()); }
    void indent(int depth) { m_out.insert(m_out.end(), static_cast<std::size_t>(depth), '\t'); }
    bool fail(std::string reason)
    {
        error = std::move(reason);
        return false;
    }

    bool writeValue(CFTypeRef value, int depth);
    bool writeDictionary(ZVCFDictionary const& dictionary, int depth);
    bool writeArray(ZVCFArray const& array, int depth);
    bool writeElement(char const* tag, std::u16string const& text);
    bool writeText(std::u16string_view text);
    void writeNumber(ZVCFNumber const& number);
    void writeDate(ZVCFDate const& date);
    void writeData(ZVCFData const& data, int depth);

    std::vector<UInt8>& m_out;
    std::string m_converted;
};

bool ZVPlistWriter::writeValue(CFTypeRef value, int depth)
{
    auto object = static_cast<ZVCFObject const*>(value);
    if (object == nullptr)
        return fail("null value");
    if (object->typeID == kZVCFTypeDictionary)
        return writeDictionary(static_cast<ZVCFDictionary const&>(*object), depth);
    if (object->typeID == kZVCFTypeArray)
        return writeArray(static_cast<ZVCFArray const&>(*object), depth);
    // Containers indent themselves after checking their contents, so only leaves are indented
    // here.
    indent(depth);
    switch (object->typeID) {
    case kZVCFTypeString:
        return writeElement("string", static_cast<ZVCFString const&>(*object).text);
    case kZVCFTypeNumber:
        writeNumber(static_cast<ZVCFNumber const&>(*object));
        return true;
    case kZVCFTypeBoolean:
        put(static_cast<ZVCFBoolean const&>(*object).value ? "<true/>\n" : "<false/>\n");
        return true;
    case kZVCFTypeDate:
        writeDate(static_cast<ZVCFDate const&>(*object));
        return true;
    case kZVCFTypeData:
        writeData(static_cast<ZVCFData const&>(*object), depth);
        return true;
    default:
        // The message names the numeric type ID.
        return fail("value of type " + std::to_string(object->typeID) + " is no property-list type");
    }
}

bool ZVPlistWriter::writeDictionary(ZVCFDictionary const& dictionary, int depth)
{
    if (depth >= kZVCFMaxNesting)
        return fail("nesting deeper than " + std::to_string(kZVCFMaxNesting));
    // Without retain callbacks the entries are raw pointers, not objects.
    if (dictionary.keyCallBacks.retain == nullptr || dictionary.valueCallBacks.retain == nullptr)
        return fail("dictionary does not hold CF objects");
    std::vector<std::pair<ZVCFString const*, const void*>> entries;
    entries.reserve(dictionary.entries.size());
    for (auto const& [key, value] : dictionary.entries) {
        // Every key is checked before any of this dictionary is written, so a bad key fails before
        // its opening tag.
        ZVCFString const* name = zvCFCast<ZVCFString>(key);
        if (name == nullptr)
            return fail("dictionary key is not a string");
        entries.emplace_back(name, value);
    }
    // Compares UTF-16 units, so "Z" (0x5A) sorts before "a" (0x61), and a key sorts before any
    // longer key it is a prefix of.
    std::sort(entries.begin(), entries.end(),
              [](auto const& a, auto const& b) { return a.first->text < b.first->text; });
    indent(depth);
    if (entries.empty()) {
        put("<dict/>\n");
        return true;
    }
    put("<dict>\n");
    for (auto const& [name, value] : entries) {
        indent(depth + 1);
        // Each key and its value are both written at depth + 1.
        if (!writeElement("key", name->text) || !writeValue(value, depth + 1))
            return false;
    }
    indent(depth);
    put("</dict>\n");
    return true;
}

bool ZVPlistWriter::writeArray(ZVCFArray const& array, int depth)
{
    if (depth >= kZVCFMaxNesting)
        return fail("nesting deeper than " + std::to_string(kZVCFMaxNesting));
    if (array.callBacks.retain == nullptr)
        return fail("array does not hold CF objects");
    indent(depth);
    if (array.values.empty()) {
        put("<array/>\n");
        return true;
    }
    put("<array>\n");
    for (const void* value : array.values)
        if (!writeValue(value, depth + 1))
            return false;
    indent(depth);
    put("</array>\n");
    return true;
}

bool ZVPlistWriter::writeElement(char const* tag, std::u16string const& text)
{
    put("<");
    put(tag);
    put(">");
    if (!writeText(text))
        return false;
    put("</");
    put(tag);
    put(">\n");
    return true;
}

bool ZVPlistWriter::writeText(std::u16string_view text)
{
    std::size_t index = 0;
    while (index < text.size()) {
        std::size_t run = index;
        // ASCII units that need no escape are copied in runs, each char16_t narrowed to one byte.
        while (run < text.size() && text[run] < 0x80 && escapeOf(text[run]) == nullptr && !xmlForbidden(text[run]))
            ++run;
        m_out.insert(m_out.end(), text.begin() + static_cast<std::ptrdiff_t>(index),
                     text.begin() + static_cast<std::ptrdiff_t>(run));
        if (run == text.size())
            return true;
        char16_t const unit = text[run];
        if (xmlForbidden(unit))
            return fail("string holds a character XML cannot carry");
        if (char const* escape = escapeOf(unit)) {
            put(escape);
            index = run + 1;
            continue;
        }
        // Non-ASCII units are gathered so that a surrogate pair stays in one run and becomes one
        // 4-byte UTF-8 sequence. For example, u"a<é" writes "a", "&lt;", then bytes C3 A9. U+FFFE
        // or U+FFFF ends the run and fails on the next pass.
        std::size_t end = run;
        while (end < text.size() && text[end] >= 0x80 && !xmlForbidden(text[end]))
            ++end;
        m_converted.clear();
        if (!zvCFAppendUTF8(m_converted, text.substr(run, end - run), 0))
            return fail("string holds a lone surrogate half");
        put(m_converted);
        index = end;
    }
    return true;
}

void ZVPlistWriter::writeNumber(ZVCFNumber const& number)
{
    // 64 bytes hold any SInt64 (at most 20 characters) or the shortest round-trip form of a
    // double.
    char text[64];
    char* const end = number.isFloat ? std::to_chars(text, text + sizeof text, number.real).ptr
                                     : std::to_chars(text, text + sizeof text, number.integer).ptr;
    std::string_view value(text, static_cast<std::size_t>(end - text));
    // Spelled out: to_chars would give "inf" and "-nan", which read back
    // differently elsewhere.
    if (number.isFloat && std::isnan(number.real))
        value = "nan";
    else if (number.isFloat && std::isinf(number.real))
        value = number.real > 0 ? "+infinity" : "-infinity";
    put(number.isFloat ? "<real>" : "<integer>");
    put(value);
    put(number.isFloat ? "</real>\n" : "</integer>\n");
}

void ZVPlistWriter::writeDate(ZVCFDate const& date)
{
    ZVCFCivilTime const civil = zvCFCivilFromAbsolute(date.time);
    // Years are padded to four characters including the sign, so year 5 gives "0005" and year -1
    // gives "-001", which the reader turns back into -1.
    char text[64];
    int const length = std::snprintf(text, sizeof text, "<date>%04lld-%02d-%02dT%02d:%02d:%02dZ</date>\n",
                                     static_cast<long long>(civil.year), civil.month, civil.day, civil.hour,
                                     civil.minute, civil.second);
    put(std::string_view(text, static_cast<std::size_t>(length)));
}

void ZVPlistWriter::writeData(ZVCFData const& data, int depth)
{
    std::string const encoded = zvCFBase64Encode(data.view().data(), data.view().size());
    std::size_t const lineLength = base64LineLength(depth);
    put("<data>\n");
    // For example, 100 bytes become 136 base64 characters; at depth 1 the line length is 68,
    // giving two full lines. Empty data writes only the opening and closing tags.
    for (std::size_t at = 0; at < encoded.size(); at += lineLength) {
        indent(depth);
        put(std::string_view(encoded).substr(at, lineLength));
        put("\n");
    }
    indent(depth);
    put("</data>\n");
}

} // namespace

bool zvCFWritePropertyList(CFPropertyListRef propertyList, std::vector<UInt8>& bytes, std::string& error)
{
    ZVPlistWriter writer(bytes);
    if (writer.write(propertyList))
        return true;
    // The writer's reason reaches the caller only on failure; bytes keep whatever was appended
    // before it.
    error = writer.error;
    return false;
}
