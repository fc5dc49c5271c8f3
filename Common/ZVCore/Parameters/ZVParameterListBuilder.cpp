/*
 * Builds parameter-list text in one growing buffer. Each add turns its arguments into string
 * pieces and hands them to append, which sizes the buffer once, copies the pieces over the old NUL
 * and writes a new one, so a failed add leaves the text as it was. Number and flag overloads
 * format their value and go through the narrow text overload. Wide overloads first convert to
 * UTF-8 into two member buffers and then call the narrow forms. Open sublist names are kept on a
 * stack so that EndSubList can write the matching end tag, and the mode affects only the XML
 * declaration and the narrow flag words.
 */
#include "ZVParameterListBuilder.h"

#include "ZVResultCodes.h"
#include "ZVStringConv.h"
#include "ZVXMLText.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>
#include <type_traits>

namespace {

constexpr std::string_view kXMLDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
constexpr std::string_view kItemPrefix = "item";

// True only for "item" followed by at least one digit and nothing else: "item12" passes, while
// "item" and "item1a" do not.
bool isItemNumber(std::string_view name)
{
    if (name.size() <= kItemPrefix.size() || name.substr(0, kItemPrefix.size()) != kItemPrefix)
        return false;
    for (char c : name.substr(kItemPrefix.size()))
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Sublist names are tested only for & < >, a narrower test than the zvNeed2EscapeXMLData check
// that value names get.
bool isSublistName(char const* name)
{
    return name != nullptr && std::strpbrk(name, "&<>") == nullptr;
}

char const* utf8Text(ZVIOBuffer const& buffer)
{
    return reinterpret_cast<char const*>(buffer.data());
}

} // namespace

ZVParameterListBuilder::ZVParameterListBuilder()
    : m_text(ZVIOBuffer::kDefaultInitialSize, ZVIOBuffer::kDefaultGrowthStep),
      m_nameUTF8(ZVIOBuffer::kDefaultInitialSize, ZVIOBuffer::kDefaultGrowthStep),
      m_valueUTF8(ZVIOBuffer::kDefaultInitialSize, ZVIOBuffer::kDefaultGrowthStep)
{
    // Writes only the NUL, so GetParameterList gives "" from the start; if this fails the buffer
    // keeps length 0 and GetParameterList falls back to a literal "".
    append({});
}

int ZVParameterListBuilder::AddParameter(char const* name, char const* value)
{
    // The name is tested as given, before effectiveName can shorten it to "item".
    if (name == nullptr || value == nullptr || zvNeed2EscapeXMLData(name))
        return eRC_InvalidArgument;
    std::string_view const tag = effectiveName(name);
    try {
        // A value that needs no escaping is appended straight from the caller's text, with no
        // string built.
        if (!zvNeed2EscapeXMLData(value))
            return append({"<", tag, ">", value, "</", tag, ">"});
        std::string escaped;
        zvEscapeXMLData(escaped, value);
        return append({"<", tag, ">", escaped, "</", tag, ">"});
    } catch (std::bad_alloc const&) {
        return eRC_OutOfMemory;
    }
}

int ZVParameterListBuilder::AddParameter(char const* name, bool value)
{
    if (m_mode == eModeXML)
        return AddParameter(name, value ? "true" : "false");
    return AddParameter(name, value ? "-1" : "0");
}

int ZVParameterListBuilder::AddParameter(char const* name, long value)
{
    return addNumber(name, value);
}

int ZVParameterListBuilder::AddParameter(char const* name, long long value)
{
    return addNumber(name, value);
}

int ZVParameterListBuilder::AddParameter(char const* name, unsigned long value)
{
    return addNumber(name, value);
}

int ZVParameterListBuilder::AddParameter(char const* name, unsigned long long value)
{
    return addNumber(name, value);
}

int ZVParameterListBuilder::AddParameter(char const* name, double value)
{
    return addNumber(name, value);
}

// std::to_chars writes what "%ld", "%lld", "%lu", "%llu" and "%.16g" write,
// without the format string's parse and the locale.
template <typename T>
int ZVParameterListBuilder::addNumber(char const* name, T value)
{
    // to_chars is given last, one byte short of the array's end, so the NUL written at written.ptr
    // stays inside; for example, 1e20 is written "1e+20" and 0.1 is written "0.1".
    char text[64];
    char* const last = text + sizeof text - 1;
    std::to_chars_result written{};
    if constexpr (std::is_floating_point_v<T>)
        written = std::to_chars(text, last, value, std::chars_format::general, 16);
    else
        written = std::to_chars(text, last, value);
    *written.ptr = '\0';
    // The digits go through the text overload, so the name check and item-number handling are the
    // same as for any value.
    return AddParameter(name, static_cast<char const*>(text));
}

int ZVParameterListBuilder::AddParameter(wchar_t const* name, wchar_t const* value)
{
    // The name and the value use separate buffers so that both pointers are still valid for the
    // narrow call.
    int result = toUTF8(name, m_nameUTF8);
    if (result == eRC_Success)
        result = toUTF8(value, m_valueUTF8);
    return result != eRC_Success ? result : AddParameter(utf8Text(m_nameUTF8), utf8Text(m_valueUTF8));
}

// The wide flag keeps its number form even in the XML mode.
int ZVParameterListBuilder::AddParameter(wchar_t const* name, bool value)
{
    // "-1" and "0" are char const*, so the narrow text overload gets them rather than the bool
    // one, and the mode is never consulted.
    return addWideNamed(name, value ? "-1" : "0");
}

int ZVParameterListBuilder::AddParameter(wchar_t const* name, long value)
{
    return addWideNamed(name, value);
}
int ZVParameterListBuilder::AddParameter(wchar_t const* name, long long value)
{
    return addWideNamed(name, value);
}
int ZVParameterListBuilder::AddParameter(wchar_t const* name, unsigned long value)
{
    return addWideNamed(name, value);
}
int ZVParameterListBuilder::AddParameter(wchar_t const* name, unsigned long long value)
{
    return addWideNamed(name, value);
}
int ZVParameterListBuilder::AddParameter(wchar_t const* name, double value)
{
    return addWideNamed(name, value);
}

// Only the name is converted, and the value goes to the narrow overload of the same type, so
// wide-named and narrow-named numbers are written alike.
template <typename T>
int ZVParameterListBuilder::addWideNamed(wchar_t const* name, T value)
{
    int const result = toUTF8(name, m_nameUTF8);
    return result != eRC_Success ? result : AddParameter(utf8Text(m_nameUTF8), value);
}

int ZVParameterListBuilder::StartSubList(char const* name)
{
    if (!isSublistName(name))
        return eRC_InvalidArgument;
    std::string_view const tag = effectiveName(name);
    try {
        // The name is copied onto the stack before the start tag goes out: tag may point into
        // m_nameUTF8, which later wide calls overwrite, and pushing first lets pop_back undo the
        // push if append fails.
        m_openSublists.emplace_back(tag);
    } catch (std::bad_alloc const&) {
        return eRC_OutOfMemory;
    }
    int const result = append({"<", tag, ">"});
    if (result != eRC_Success)
        m_openSublists.pop_back();
    return result;
}

int ZVParameterListBuilder::StartSubList(wchar_t const* name)
{
    int const result = toUTF8(name, m_nameUTF8);
    return result != eRC_Success ? result : StartSubList(utf8Text(m_nameUTF8));
}

int ZVParameterListBuilder::EndSubList()
{
    if (m_openSublists.empty())
        return eRC_NoOpenSublist;
    // Pops only after the end tag is written, so after a failure the sublist stays open and
    // EndSubList can be called again.
    int const result = append({"</", m_openSublists.back(), ">"});
    if (result == eRC_Success)
        m_openSublists.pop_back();
    return result;
}

int ZVParameterListBuilder::PasteParameterList(char const* text)
{
    // Pasted text is neither checked nor escaped, and it does not touch the open-sublist stack.
    return text == nullptr ? int(eRC_InvalidArgument) : append({text});
}

int ZVParameterListBuilder::PasteParameterList(wchar_t const* text)
{
    int const result = toUTF8(text, m_valueUTF8);
    return result != eRC_Success ? result : PasteParameterList(utf8Text(m_valueUTF8));
}

int ZVParameterListBuilder::PasteParameterList(char const* data, unsigned long length)
{
    // Example: for data "ab\0cd", a length of 5 appends "ab" and a length of 1 appends "a".
    return data == nullptr ? int(eRC_InvalidArgument) : append({std::string_view(data, strnlen(data, length))});
}

// The buffer keeps its size: a builder used again writes a text much like
// the last one, and growing back to it would copy it over again.
int ZVParameterListBuilder::Clear()
{
    m_openSublists.clear();
    // A length of 0 makes the next append start at offset 0; the buffer's bytes are not freed.
    m_textLength = 0;
    int const result = append({});
    return result == eRC_Success && m_mode == eModeXML ? AddXMLDeclaration() : result;
}

int ZVParameterListBuilder::SetMode(Mode mode)
{
    m_mode = mode;
    // The declaration goes only into an empty text: switching to XML after content leaves it out,
    // and switching to plain does not remove one already written.
    return mode == eModeXML && m_textLength == 0 ? AddXMLDeclaration() : int(eRC_Success);
}

char const* ZVParameterListBuilder::GetParameterList() const
{
    return m_text.length() != 0 ? utf8Text(m_text) : "";
}

// The buffer's length is the most the text has needed (NUL included); it
// is raised, never lowered, so that most appends only copy.
int ZVParameterListBuilder::reserve(unsigned long total)
{
    return total <= m_text.length() ? int(eRC_Success) : m_text.SetLength(total);
}

// One resize for the whole element, then the pieces and a new NUL over the
// old one.
int ZVParameterListBuilder::append(std::initializer_list<std::string_view> pieces)
{
    // The 1 is the NUL. Example: "<a>1</a>" (length 8) plus {"<b>"} gives a total of 12; the
    // pieces go to offsets 8 to 10, the NUL to 11, and m_textLength becomes 11.
    unsigned long total = m_textLength + 1;
    for (std::string_view piece : pieces)
        total += piece.size();
    int const result = reserve(total);
    if (result != eRC_Success)
        return result;
    // out starts on the old NUL, which the first piece overwrites.
    char* out = reinterpret_cast<char*>(m_text.data()) + m_textLength;
    for (std::string_view piece : pieces)
        out = std::copy(piece.begin(), piece.end(), out);
    *out = '\0';
    m_textLength = total - 1;
    return eRC_Success;
}

int ZVParameterListBuilder::AddXMLDeclaration()
{
    return append({kXMLDeclaration});
}

std::string_view ZVParameterListBuilder::effectiveName(char const* name) const
{
    std::string_view const given(name);
    // The view points either at the static prefix or into the caller's name, so it is valid only
    // while name is.
    return m_suppressItemNumbers && isItemNumber(given) ? kItemPrefix : given;
}

int ZVParameterListBuilder::toUTF8(wchar_t const* text, ZVIOBuffer& out) const
{
    return text == nullptr ? int(eRC_InvalidArgument) : WCharToUTF8(text, out);
}
