// The relay's answer, read without a tree where its shape allows.
#include "ZVTransVOKJobAnswer.h"

#include "ZVCF_Util.h"
#include "ZVXML_Parser.h"
#include "zvTextUtils.h"

#include <algorithm>

namespace {

// What ZVCF_Util::getInt gives for a missing field.
constexpr unsigned kNoRetVal = 999999;
// Longer numbers go through the tree, which knows how they overflow.
constexpr std::size_t kMaxPlainDigits = 9;

// Only ASCII letters and '_' can start a name: any other first character fails the plain read, and
// the body goes through the tree instead.
bool isNameStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool isNameChar(char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Printable ASCII that the XML parse hands back unchanged: no markup, no
// entity, nothing of the parse's own placeholders ("#") and no "]]>".
bool isPlainTextChar(char c)
{
    // Any excluded byte ends TakeText early, so the closing tag no longer matches. For example,
    // "<Message>a&amp;b</Message>" stops at '&' and is read through the tree.
    return c >= ' ' && c <= '~' && c != '<' && c != '&' && c != '#' && c != ']';
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool sameName(std::string_view a, std::string_view b)
{
    return zvCompareNoCase(a, b) == 0;
}

// A decimal number that strtoul and CFStringGetIntValue read alike.
bool readPlainNumber(std::string_view text, unsigned& value)
{
    // Nine digits at most keep the loop inside 32 bits: 999999999 fits, while "4294967296" (ten
    // digits) is left to the tree. Empty text also fails here.
    if (text.empty() || text.size() > kMaxPlainDigits ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    value = 0;
    for (char const c : text)
        value = value * 10 + static_cast<unsigned>(c - '0');
    return true;
}

// A cursor over the body; every step checks the bytes left.
class ZVPlainScan
{
public:
    explicit ZVPlainScan(std::string_view text) : m_rest(text) {}

    bool AtEnd() const { return m_rest.empty(); }
    // Consumes the literal only when it matches, so a failed Take leaves the cursor where it was.
    bool Take(std::string_view literal)
    {
        if (!m_rest.starts_with(literal))
            return false;
        m_rest.remove_prefix(literal.size());
        return true;
    }
    bool Peek(std::string_view literal) const { return m_rest.starts_with(literal); }
    void SkipSpace()
    {
        while (!m_rest.empty() && isSpace(m_rest.front()))
            m_rest.remove_prefix(1);
    }
    std::string_view TakeName()
    {
        if (m_rest.empty() || !isNameStart(m_rest.front()))
            return {};
        // The first character has already passed isNameStart; the count runs to the first non-name
        // character. For "RetVal>1", the result is 6.
        std::size_t const length = std::find_if_not(m_rest.begin() + 1, m_rest.end(), isNameChar) - m_rest.begin();
        return Cut(length);
    }
    std::string_view TakeText()
    {
        // May be empty, which "<Name></Name>" needs.
        return Cut(
            static_cast<std::size_t>(std::find_if_not(m_rest.begin(), m_rest.end(), isPlainTextChar) - m_rest.begin()));
    }

private:
    std::string_view Cut(std::size_t length)
    {
        std::string_view const taken = m_rest.substr(0, length);
        m_rest.remove_prefix(length);
        return taken;
    }

    std::string_view m_rest;
};

// "<Name>text</Name>" or "<Name/>"; false for any other form.
bool readPlainElement(ZVPlainScan& scan, std::string_view& name, std::string_view& text)
{
    if (!scan.Take("<"))
        return false;
    name = scan.TakeName();
    if (name.empty())
        return false;
    text = {};
    if (scan.Take("/>"))
        return true;
    if (!scan.Take(">"))
        return false;
    text = scan.TakeText();
    // Text with a leading or trailing space is left to the tree, which decides how that space is
    // treated. The closing name must match byte for byte.
    bool const trimmed = text.empty() || (text.front() != ' ' && text.back() != ' ');
    return trimmed && scan.Take("</") && scan.Take(name) && scan.Take(">");
}

} // namespace

// The plain read is tried first; any form it does not accept is parsed in full.
ZVTransVOKJobAnswer ZVTransVOKJobAnswer::Read(CFDataRef body)
{
    ZVTransVOKJobAnswer answer;
    auto const bytes = reinterpret_cast<char const*>(CFDataGetBytePtr(body));
    std::string_view const text(bytes, static_cast<std::size_t>(CFDataGetLength(body)));
    if (ReadPlain(text, answer))
        return answer;
    return ReadThroughTree(body);
}

ZVTransVOKJobAnswer ZVTransVOKJobAnswer::ReadThroughTree(CFDataRef body)
{
    ZVTransVOKJobAnswer answer;
    zvCFRef const parsed(zvCFAssume, ZVXML_Parser::createDictionaryForXMLData(body));
    // m_present is true only when the parse gave a "Response" dictionary.
    answer.m_response = zvCFRef(zvCFAssume, ZVCF_Util::getDictionary(parsed.get(), CFSTR("Response"), true));
    answer.m_present = static_cast<bool>(answer.m_response);
    return answer;
}

bool ZVTransVOKJobAnswer::ReadPlain(std::string_view body, ZVTransVOKJobAnswer& answer)
{
    // Fields go into a separate answer, so the caller's answer changes only when the whole body
    // reads plainly.
    ZVTransVOKJobAnswer read;
    ZVPlainScan scan(body);
    scan.SkipSpace();
    if (!scan.Take("<Response>"))
        return false;
    int elements = 0;
    // Each element must be plain; unknown names pass through TakeField and are ignored.
    for (scan.SkipSpace(); !scan.Peek("</"); scan.SkipSpace(), ++elements) {
        std::string_view name;
        std::string_view text;
        if (!readPlainElement(scan, name, text) || !read.TakeField(name, text))
            return false;
    }
    // An empty "Response" is text to the tree, not a dictionary.
    if (elements == 0 || !scan.Take("</Response>"))
        return false;
    scan.SkipSpace();
    // Anything but white space after "</Response>" sends the body to the tree.
    if (!scan.AtEnd())
        return false;
    read.m_present = true;
    answer = std::move(read);
    return true;
}

bool ZVTransVOKJobAnswer::TakeField(std::string_view name, std::string_view text)
{
    // Only the first RetVal or VOKJobId counts; a later duplicate is skipped. A first one that is
    // not a plain number makes the whole read fall back to the tree.
    if (sameName(name, "RetVal") && !m_hasRetVal)
        return m_hasRetVal = readPlainNumber(text, m_retVal);
    if (sameName(name, "VOKJobId") && !m_hasJobId)
        return m_hasJobId = readPlainNumber(text, m_jobId);
    if (sameName(name, "Message") && !m_hasMessage) {
        m_hasMessage = true;
        m_message = text;
    }
    return true;
}

unsigned ZVTransVOKJobAnswer::RetVal() const
{
    // A tree answer takes priority; without one, a missing RetVal gives kNoRetVal, matching what
    // getInt gives.
    if (m_response)
        return static_cast<unsigned>(ZVCF_Util::getInt(m_response.get(), CFSTR("RetVal")));
    return m_hasRetVal ? m_retVal : kNoRetVal;
}

CFStringRef ZVTransVOKJobAnswer::CopyMessage() const
{
    if (m_response)
        return ZVCF_Util::getString(m_response.get(), CFSTR("Message"), true);
    // No Message element gives null, while "<Message/>" gives an empty string.
    if (!m_hasMessage)
        return nullptr;
    return CFStringCreateWithBytes(nullptr, reinterpret_cast<UInt8 const*>(m_message.data()),
                                   static_cast<CFIndex>(m_message.size()), kCFStringEncodingUTF8, false);
}

unsigned ZVTransVOKJobAnswer::VOKJobId() const
{
    if (m_response)
        return ZVCF_Util::getUInt(m_response.get(), CFSTR("VOKJobId"));
    // A missing VOKJobId reads as 0.
    return m_hasJobId ? m_jobId : 0;
}
