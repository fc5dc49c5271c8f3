/*
 * Turns strings, numbers, flags and Core Foundation dictionaries and arrays into XML on a
 * ZVXML_Output. Every name passes acceptTag and every container passes acceptDepth before anything
 * is written; a refused one is logged and skipped with all it holds. The open-form constructor and
 * the destructor share m_openTag, which is set only once the opening tag is written, so the
 * closing tag and the indent steps always pair with it.
 */
#include "ZVXML_Element.h"

#include "zvCFRef.h"
#include "zvCFStringUtils.h"
#include "zvErrorLog.h"

#include <libxml/tree.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// Deeper trees are not ours; the limit also ends a dictionary that holds
// itself.
constexpr int kMaxNesting = 128;

// Longer refused names are cut to this many bytes, plus an ellipsis, in the log.
constexpr std::size_t kMaxTracedNameBytes = 64;

// An element name the reader on the other side takes as such: a name
// without a namespace prefix (keys come from data and must not inject
// markup).
bool isElementName(std::string const& name)
{
    // The strlen check refuses a name with an embedded NUL, where the C-string validator would
    // stop early; xmlValidateNCName returns 0 for a valid unprefixed name and, with its flag 0,
    // allows no surrounding spaces.
    return !name.empty() && std::strlen(name.c_str()) == name.size() &&
           xmlValidateNCName(reinterpret_cast<xmlChar const*>(name.c_str()), 0) == 0;
}

// A refused name comes from data: traced on one line and cut short.
std::string traceFormOf(std::string name)
{
    if (name.size() > kMaxTracedNameBytes) {
        std::size_t cut = kMaxTracedNameBytes;
        // Backs off over continuation bytes (10xxxxxx) so the cut never splits a UTF-8 character:
        // if byte 64 continues a two-byte character that starts at byte 63, the name keeps 63
        // bytes.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
        name += "...";
    }
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return name;
}

bool acceptTag(CFStringRef tag)
{
    std::string name;
    // A null tag, or one that does not convert to UTF-8, is logged as NULL instead of its text.
    bool const converted = tag != nullptr && zvGetUTF8String(tag, name);
    if (converted && isElementName(name))
        return true;
    zvErrorLog log;
    log.Append("ZVXML_Element: '");
    log.Append(converted ? traceFormOf(name) : std::string("NULL"));
    log.Append("' is not an XML element name; the element is left out.");
    return false;
}

bool acceptDepth(int depth)
{
    // Depth is 0 for the constructor's container and one more per nested container, so levels 0 to
    // 128 are written and a dictionary that holds itself stops after 129.
    if (depth <= kMaxNesting)
        return true;
    zvErrorLog log;
    log.LogPrintf("ZVXML_Element: nested deeper than %d levels; the element is left out.", kMaxNesting);
    return false;
}

// Ampersands first, so that the other two entities are not escaped again.
CFStringRef createEscaped(CFStringRef text)
{
    CFMutableStringRef const escaped = CFStringCreateMutableCopy(nullptr, 0, text);
    CFStringFindAndReplace(escaped, CFSTR("&"), CFSTR("&amp;"), CFRangeMake(0, CFStringGetLength(escaped)), 0);
    CFStringFindAndReplace(escaped, CFSTR("<"), CFSTR("&lt;"), CFRangeMake(0, CFStringGetLength(escaped)), 0);
    CFStringFindAndReplace(escaped, CFSTR(">"), CFSTR("&gt;"), CFRangeMake(0, CFStringGetLength(escaped)), 0);
    return escaped;
}

// One element "<tag>content</tag>" whose content is already markup-safe.
void writeElement(ZVXML_Output& out, CFStringRef tag, CFStringRef content)
{
    if (!acceptTag(tag))
        return;
    // One format writes both names from the same string; the content must already be escaped by
    // the caller.
    zvCFRef const line(zvCFAssume, CFStringCreateWithFormat(nullptr, nullptr, CFSTR("<%@>%@</%@>"), tag, content, tag));
    out.Append(line.get());
}

void writeText(ZVXML_Output& out, CFStringRef tag, CFStringRef text)
{
    if (text == nullptr) {
        // The empty element still goes through acceptTag, so a bad name is refused even without
        // text.
        writeElement(out, tag, CFSTR(""));
        return;
    }
    zvCFRef const escaped(zvCFAssume, createEscaped(text));
    writeElement(out, tag, escaped.get());
}

void writeDictionary(ZVXML_Output& out, CFStringRef tag, CFDictionaryRef dictionary, CFStringRef itemTag, int depth);
void writeArray(ZVXML_Output& out, CFStringRef tag, CFArrayRef array, CFStringRef itemTag, int depth);

// A dictionary entry or array item under its element name.
void writeValue(ZVXML_Output& out, CFStringRef name, CFTypeRef value, CFStringRef itemTag, int depth)
{
    // Values of other types, such as numbers or data, write nothing and are not logged.
    if (value == nullptr)
        writeText(out, name, CFSTR(""));
    else if (CFGetTypeID(value) == CFStringGetTypeID())
        writeText(out, name, static_cast<CFStringRef>(value));
    else if (CFGetTypeID(value) == CFDictionaryGetTypeID())
        writeDictionary(out, name, static_cast<CFDictionaryRef>(value), itemTag, depth + 1);
    else if (CFGetTypeID(value) == CFArrayGetTypeID())
        writeArray(out, name, static_cast<CFArrayRef>(value), itemTag, depth + 1);
}

void writeDictionary(ZVXML_Output& out, CFStringRef tag, CFDictionaryRef dictionary, CFStringRef itemTag, int depth)
{
    // Depth and wrapper name are checked before anything is written, so a refused container leaves
    // no partial output.
    if (!acceptDepth(depth) || (tag != nullptr && !acceptTag(tag)))
        return;
    // The wrapper's destructor writes the closing tag when this function returns, after all
    // entries; with a null tag the entries stand at the current level.
    std::optional<ZVXML_Element> wrapper;
    if (tag != nullptr)
        wrapper.emplace(out, tag);
    CFIndex const count = CFDictionaryGetCount(dictionary);
    std::vector<void const*> keys(static_cast<std::size_t>(count));
    std::vector<void const*> values(static_cast<std::size_t>(count));
    // Entries come in the dictionary's own order, which Core Foundation leaves undefined, so
    // sibling order can vary between runs.
    CFDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
    for (CFIndex i = 0; i < count; ++i) {
        auto const key = static_cast<CFStringRef>(keys[static_cast<std::size_t>(i)]);
        // Keys that are not strings are dropped without a log entry.
        if (CFGetTypeID(key) == CFStringGetTypeID())
            writeValue(out, key, values[static_cast<std::size_t>(i)], itemTag, depth);
    }
}

void writeArray(ZVXML_Output& out, CFStringRef tag, CFArrayRef array, CFStringRef itemTag, int depth)
{
    if (!acceptDepth(depth) || (tag != nullptr && !acceptTag(tag)))
        return;
    if (tag != nullptr)
        ZVXML_Element const wrapper(out, tag);
    // Each item's name is built afresh: with itemTag "item", index 3 gives "item3"; without one it
    // is just "3", which acceptTag refuses and logs once per item.
    for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
        zvCFRef const name(zvCFAssume, itemTag != nullptr
                                           ? CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@%ld"), itemTag, i)
                                           : CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%ld"), i));
        writeValue(out, name.get(), CFArrayGetValueAtIndex(array, i), itemTag, depth);
    }
}

} // namespace

ZVXML_Element::ZVXML_Element(ZVXML_Output& out, CFStringRef tag) : m_out(out)
{
    // A refused tag leaves m_openTag null, so no indent follows and the destructor writes nothing.
    if (!acceptTag(tag))
        return;
    m_openTag = zvCFRef(zvCFRetain, tag);
    zvCFRef const line(zvCFAssume, CFStringCreateWithFormat(nullptr, nullptr, CFSTR("<%@>"), tag));
    m_out.Append(line.get());
    // Indenting after the opening line puts the children one TAB deeper than their tag.
    m_out.IncreaseIndent();
}

ZVXML_Element::ZVXML_Element(ZVXML_Output& out, CFStringRef tag, CFStringRef text) : m_out(out)
{
    writeText(out, tag, text);
}

ZVXML_Element::ZVXML_Element(ZVXML_Output& out, CFStringRef tag, long value) : m_out(out)
{
    // Numbers go to writeElement unescaped, since digits and a minus sign need no escaping.
    zvCFRef const text(zvCFAssume, CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%ld"), value));
    writeElement(out, tag, text.get());
}

ZVXML_Element::ZVXML_Element(ZVXML_Output& out, CFStringRef tag, unsigned long value) : m_out(out)
{
    zvCFRef const text(zvCFAssume, CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%lu"), value));
    writeElement(out, tag, text.get());
}

ZVXML_Element::ZVXML_Element(ZVXML_Output& out, CFStringRef tag, unsigned int value) : m_out(out)
{
    zvCFRef const text(zvCFAssume, CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%u"), value));
    writeElement(out, tag, text.get());
}

ZVXML_Element::ZVXML_Element(ZVXML_Output& out, CFStringRef tag, int value) : m_out(out)
{
    zvCFRef const text(zvCFAssume, CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%d"), value));
    writeElement(out, tag, text.get());
}

ZVXML_Element::ZVXML_Element(ZVXML_Output& out, CFStringRef tag, bool value) : m_out(out)
{
    writeElement(out, tag, value ? CFSTR("1") : CFSTR("0"));
}

ZVXML_Element::ZVXML_Element(ZVXML_Output& out, CFStringRef tag, CFDictionaryRef dictionary, CFStringRef itemTag)
    : m_out(out)
{
    // Depth starts at 0 here, so the constructor's container is the first level counted.
    writeDictionary(out, tag, dictionary, itemTag, 0);
}

ZVXML_Element::ZVXML_Element(ZVXML_Output& out, CFStringRef tag, CFArrayRef array, CFStringRef itemTag) : m_out(out)
{
    writeArray(out, tag, array, itemTag, 0);
}

ZVXML_Element::~ZVXML_Element()
{
    // Only the open form sets m_openTag; every whole-element form ends here.
    if (!m_openTag)
        return;
    // Decreasing first puts the closing tag at the same indent as its opening tag.
    m_out.DecreaseIndent();
    zvCFRef const line(zvCFAssume, CFStringCreateWithFormat(nullptr, nullptr, CFSTR("</%@>"), m_openTag.get()));
    m_out.Append(line.get());
}
