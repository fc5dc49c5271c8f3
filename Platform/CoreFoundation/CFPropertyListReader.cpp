/*
 * Turns XML bytes into property-list objects. zvCFReadPropertyList has zvCFParseXML build a
 * libxml2 tree, then ZVPlistReader walks it from the root element down. It picks a builder by
 * element name and recurses into dictionaries and arrays with a depth count. Leaf builders share
 * one text buffer filled by collectText, so each one finishes with the text before the next
 * element is read. The first failure records a reason with its line number, and every caller up
 * the chain returns null, dropping whatever was built.
 */
#include "CFBase64.h"
#include "CFNumber.h"
#include "Internal/CFCivilTime.h"
#include "Internal/CFObject.h"
#include "Internal/CFPropertyListIO.h"
#include "Internal/CFText.h"
#include "Internal/CFXMLParse.h"
#include "zvCFRef.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

bool named(xmlNode const* node, char const* name)
{
    return std::strcmp(reinterpret_cast<char const*>(node->name), name) == 0;
}

bool isBlank(char character)
{
    return character == ' ' || character == '\t' || character == '\n' || character == '\r';
}

// Null text counts as blank.
bool isBlankText(xmlChar const* text)
{
    for (; text != nullptr && *text != 0; ++text)
        if (!isBlank(static_cast<char>(*text)))
            return false;
    return true;
}

// Only the four XML whitespace characters are trimmed. The view points into text, so text must
// outlive it.
std::string_view trimmed(std::string const& text)
{
    std::string_view view(text);
    while (!view.empty() && isBlank(view.front()))
        view.remove_prefix(1);
    while (!view.empty() && isBlank(view.back()))
        view.remove_suffix(1);
    return view;
}

// Reads count digits (at least one when count is 0) from text at at.
bool readDigits(std::string_view text, std::size_t& at, std::size_t count, SInt64& value)
{
    // Reading also stops after 12 digits, which keeps value * 10 within SInt64. A 13-digit year
    // then leaves a digit where the separator is expected, and the date fails. With count 2, a
    // month written as one digit fails the final check.
    std::size_t const start = at;
    value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && (count == 0 || at - start < count) &&
           at - start < 12)
        value = value * 10 + (text[at++] - '0');
    return at > start && (count == 0 || at - start == count);
}

// Advances past the separator only when it matches.
bool expect(std::string_view text, std::size_t& at, char separator)
{
    if (at >= text.size() || text[at] != separator)
        return false;
    ++at;
    return true;
}

// "[-]YYYY-MM-DDTHH:MM:SSZ".
bool parseDate(std::string_view text, CFAbsoluteTime& at)
{
    std::size_t cursor = 0;
    // A leading minus makes the year negative. For example, the writer's "-001" reads as year 1
    // negated.
    bool const negative = !text.empty() && text[0] == '-';
    cursor += negative ? 1 : 0;
    SInt64 fields[6];
    char const separators[] = {'-', '-', 'T', ':', ':', 'Z'};
    // The year takes 1 to 12 digits and every other field exactly two, each followed by its
    // separator. Fractional seconds or any zone other than Z therefore fail, and trailing text
    // fails the check just after.
    for (int index = 0; index < 6; ++index)
        if (!readDigits(text, cursor, index == 0 ? 0 : 2, fields[index]) || !expect(text, cursor, separators[index]))
            return false;
    if (cursor != text.size())
        return false;
    ZVCFCivilTime const civil{negative ? -fields[0] : fields[0], static_cast<int>(fields[1]),
                              static_cast<int>(fields[2]),       static_cast<int>(fields[3]),
                              static_cast<int>(fields[4]),       static_cast<int>(fields[5])};
    // Whether the fields form a valid time is left to zvCFAbsoluteFromCivil, whose result is
    // returned as is.
    return zvCFAbsoluteFromCivil(civil, at);
}

// Recognizes, in any letter case, "nan" without a sign and "inf" or "infinity" with an optional
// sign. For example, "-Infinity" gives negative infinity and "+INF" positive. Anything else
// returns false and leaves value alone.
bool parseSpecialReal(std::string_view text, double& value)
{
    std::string lower(text);
    for (char& character : lower)
        character = static_cast<char>(character >= 'A' && character <= 'Z' ? character + 32 : character);
    if (lower == "nan") {
        value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    bool const negative = !lower.empty() && lower[0] == '-';
    std::string_view const word =
        std::string_view(lower).substr(!lower.empty() && (lower[0] == '-' || lower[0] == '+'));
    if (word != "inf" && word != "infinity")
        return false;
    value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
}

class ZVPlistReader
{
public:
    // Any option other than the two mutable ones, unknown values included, reads as immutable.
    explicit ZVPlistReader(CFOptionFlags mutability)
        : m_mutableContainers(mutability == kCFPropertyListMutableContainers ||
                              mutability == kCFPropertyListMutableContainersAndLeaves),
          m_mutableLeaves(mutability == kCFPropertyListMutableContainersAndLeaves)
    {
    }

    CFPropertyListRef read(xmlDoc const* document);

    std::string error;

private:
    CFTypeRef value(xmlNode const* element, int depth);
    CFTypeRef dictionary(xmlNode const* element, int depth);
    CFTypeRef array(xmlNode const* element, int depth);
    CFTypeRef string(xmlNode const* element, bool mutableLeaf);
    CFTypeRef integer(xmlNode const* element);
    CFTypeRef real(xmlNode const* element);
    CFTypeRef date(xmlNode const* element);
    CFTypeRef data(xmlNode const* element);
    CFTypeRef boolean(xmlNode const* element, bool flag);
    bool skipToElement(xmlNode const*& child);
    bool collectText(xmlNode const* element);
    std::nullptr_t fail(xmlNode const* node, std::string const& reason);

    bool const m_mutableContainers;
    bool const m_mutableLeaves;
    std::string m_text;
};

std::nullptr_t ZVPlistReader::fail(xmlNode const* node, std::string const& reason)
{
    if (error.empty())
        error = "line " + std::to_string(node != nullptr ? xmlGetLineNo(node) : 0) + ": " + reason;
    return nullptr;
}

CFPropertyListRef ZVPlistReader::read(xmlDoc const* document)
{
    xmlNode const* root = xmlDocGetRootElement(document);
    if (root == nullptr)
        return fail(nullptr, "no root element");
    // A root other than <plist> is read as the single value itself, for example a bare <dict>.
    if (!named(root, "plist"))
        return value(root, 0);
    xmlNode const* child = root->children;
    // The plist must hold exactly one element. Blank text, comments and processing instructions
    // may surround it.
    if (!skipToElement(child))
        return nullptr;
    if (child == nullptr)
        return fail(root, "empty <plist>");
    xmlNode const* extra = child->next;
    if (!skipToElement(extra))
        return nullptr;
    if (extra != nullptr)
        return fail(extra, "more than one value in <plist>");
    return value(child, 0);
}

// Moves child to the first element at or after it (null at the end); false
// when something other than blank text, comments and processing
// instructions stands in the way.
bool ZVPlistReader::skipToElement(xmlNode const*& child)
{
    for (; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE)
            return true;
        char const* problem = nullptr;
        // CDATA sections, and any node type not handled here, count as unexpected content between
        // elements.
        if (child->type == XML_TEXT_NODE && !isBlankText(child->content))
            problem = "unexpected text";
        else if (child->type == XML_ENTITY_REF_NODE)
            problem = "entity reference not expanded";
        else if (child->type != XML_TEXT_NODE && child->type != XML_COMMENT_NODE && child->type != XML_PI_NODE)
            problem = "unexpected content";
        if (problem != nullptr) {
            fail(child, problem);
            return false;
        }
    }
    return true;
}

// The text of a leaf element into text_.
bool ZVPlistReader::collectText(xmlNode const* element)
{
    // Text and CDATA pieces are joined and comments skipped, so <integer>1<!--x-->2</integer>
    // reads as 12. A child element makes the leaf fail.
    m_text.clear();
    for (xmlNode const* child = element->children; child != nullptr; child = child->next) {
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE)
            m_text += reinterpret_cast<char const*>(child->content);
        else if (child->type != XML_COMMENT_NODE && child->type != XML_PI_NODE) {
            fail(child, child->type == XML_ENTITY_REF_NODE ? "entity reference not expanded"
                                                           : "unexpected content in a leaf element");
            return false;
        }
    }
    return true;
}

// Names are compared exactly, so letter case matters, and <key> outside a dictionary's key
// position is an unknown element.
CFTypeRef ZVPlistReader::value(xmlNode const* element, int depth)
{
    if (named(element, "dict"))
        return dictionary(element, depth);
    if (named(element, "array"))
        return array(element, depth);
    if (named(element, "string"))
        return string(element, m_mutableLeaves);
    if (named(element, "integer"))
        return integer(element);
    if (named(element, "real"))
        return real(element);
    if (named(element, "true") || named(element, "false"))
        return boolean(element, named(element, "true"));
    if (named(element, "date"))
        return date(element);
    if (named(element, "data"))
        return data(element);
    return fail(element, "unknown element <" + std::string(reinterpret_cast<char const*>(element->name)) + ">");
}

CFTypeRef ZVPlistReader::dictionary(xmlNode const* element, int depth)
{
    // Only containers count depth: the root is depth 0, and a container at depth 128 fails.
    if (depth >= kZVCFMaxNesting)
        return fail(element, "nesting deeper than " + std::to_string(kZVCFMaxNesting));
    auto result =
        new ZVCFDictionary(&kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks, m_mutableContainers, 0);
    zvCFRef<CFTypeRef> owner(zvCFAssume, result);
    for (xmlNode const* child = element->children;; child = child->next) {
        if (!skipToElement(child))
            return nullptr;
        if (child == nullptr)
            break;
        if (!named(child, "key"))
            return fail(child, "expected <key> in <dict>");
        // Keys are always immutable strings, whatever the mutability option.
        zvCFRef<CFTypeRef> const key(zvCFAssume, string(child, false));
        child = child->next;
        if (key.get() == nullptr || !skipToElement(child))
            return nullptr;
        // Reported on the dictionary itself, since there is no value element to point at.
        if (child == nullptr)
            return fail(element, "<key> without a value");
        // The value must be the next element. A second <key> in its place reaches value() and
        // fails as an unknown element <key>.
        zvCFRef<CFTypeRef> const item(zvCFAssume, value(child, depth + 1));
        if (item.get() == nullptr)
            return nullptr;
        // A repeated key keeps its last value.
        result->set(key.get(), item.get());
    }
    return owner.release();
}

CFTypeRef ZVPlistReader::array(xmlNode const* element, int depth)
{
    if (depth >= kZVCFMaxNesting)
        return fail(element, "nesting deeper than " + std::to_string(kZVCFMaxNesting));
    auto result = new ZVCFArray(&kCFTypeArrayCallBacks, m_mutableContainers);
    zvCFRef<CFTypeRef> owner(zvCFAssume, result);
    for (xmlNode const* child = element->children;; child = child->next) {
        if (!skipToElement(child))
            return nullptr;
        if (child == nullptr)
            break;
        CFTypeRef const item = value(child, depth + 1);
        if (item == nullptr)
            return nullptr;
        // The array takes over the reference that value() made.
        result->values.push_back(item);
    }
    return owner.release();
}

CFTypeRef ZVPlistReader::string(xmlNode const* element, bool mutableLeaf)
{
    if (!collectText(element))
        return nullptr;
    std::u16string units;
    // The byte count bounds the UTF-16 units: each UTF-8 sequence of n bytes yields at most n
    // units.
    units.reserve(m_text.size());
    if (!zvCFDecode(reinterpret_cast<UInt8 const*>(m_text.data()), m_text.size(), kCFStringEncodingUTF8, units))
        return fail(element, "text is not UTF-8");
    return new ZVCFString(std::move(units), mutableLeaf);
}

CFTypeRef ZVPlistReader::integer(xmlNode const* element)
{
    if (!collectText(element))
        return nullptr;
    std::string_view text = trimmed(m_text);
    // from_chars takes no leading '+', so one is removed first. Out-of-range text such as
    // 9223372036854775808 sets an error code, and a hex or fractional spelling stops early,
    // leaving end short of the text.
    if (!text.empty() && text[0] == '+')
        text.remove_prefix(1);
    SInt64 value = 0;
    auto const [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || problem != std::errc() || end != text.data() + text.size())
        return fail(element, "not an integer in SInt64 range: \"" + m_text + "\"");
    return new ZVCFNumber(false, value, 0);
}

CFTypeRef ZVPlistReader::real(xmlNode const* element)
{
    if (!collectText(element))
        return nullptr;
    std::string_view text = trimmed(m_text);
    double value = 0;
    // Special spellings are tried first. Plain numbers such as 1e3 go to from_chars after one '+'
    // is dropped.
    if (parseSpecialReal(text, value))
        return new ZVCFNumber(true, 0, value);
    if (!text.empty() && text[0] == '+')
        text.remove_prefix(1);
    auto const [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || problem != std::errc() || end != text.data() + text.size())
        return fail(element, "not a real number: \"" + m_text + "\"");
    return new ZVCFNumber(true, 0, value);
}

CFTypeRef ZVPlistReader::date(xmlNode const* element)
{
    CFAbsoluteTime at = 0;
    if (!collectText(element))
        return nullptr;
    if (!parseDate(trimmed(m_text), at))
        return fail(element, "not a date: \"" + m_text + "\"");
    return new ZVCFDate(at);
}

CFTypeRef ZVPlistReader::data(xmlNode const* element)
{
    std::vector<UInt8> bytes;
    if (!collectText(element))
        return nullptr;
    // The text goes to the decoder untrimmed, with whatever line breaks and TABs it holds.
    if (!zvCFBase64Decode(m_text, bytes))
        return fail(element, "not base64 data");
    // Data is mutable only under kCFPropertyListMutableContainersAndLeaves, as strings are.
    return new ZVCFData(std::move(bytes), m_mutableLeaves);
}

CFTypeRef ZVPlistReader::boolean(xmlNode const* element, bool flag)
{
    if (!collectText(element))
        return nullptr;
    // Blank text is tolerated, so <true> </true> reads as true.
    if (!trimmed(m_text).empty())
        return fail(element, "text inside <true/> or <false/>");
    // The shared boolean constants are returned; no new object is made.
    return flag ? kCFBooleanTrue : kCFBooleanFalse;
}

} // namespace

CFPropertyListRef zvCFReadPropertyList(UInt8 const* bytes, std::size_t length, CFOptionFlags mutability,
                                       std::string& error)
{
    // A parse failure keeps the reason zvCFParseXML gave. The tree is freed before returning,
    // whether or not reading succeeded.
    xmlDocPtr const document = zvCFParseXML(bytes, length, error);
    if (document == nullptr)
        return nullptr;
    ZVPlistReader reader(mutability);
    CFPropertyListRef const result = reader.read(document);
    xmlFreeDoc(document);
    if (result == nullptr)
        error = reader.error;
    return result;
}
