#include "ZVXML_Parser.h"

#include "zvCFDictionaryZV.h"
#include "zvCFRef.h"
#include "zvCFXMLContent.h"

#include <algorithm>
#include <array>
#include <climits>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The placeholders, as the cleaning writes them into UTF-8 bytes and as
// the reader finds them in the parsed text.
struct ZVEntityPlaceholder
{
    std::string_view entity;
    std::string_view placeholder;
    char character;
};
constexpr ZVEntityPlaceholder kPlaceholders[] = {
    {"&amp;", "+++++#####", '&'}, {"&lt;", "[[[[[#####", '<'}, {"&gt;", "]]]]]#####", '>'}};
CFStringRef const kAmpersandPlaceholder = CFSTR("+++++#####");

void replaceAll(CFMutableStringRef text, CFStringRef find, CFStringRef replacement)
{
    CFStringFindAndReplace(text, find, replacement, CFRangeMake(0, CFStringGetLength(text)), 0);
}

std::u16string unitsOf(CFStringRef text)
{
    CFIndex const length = CFStringGetLength(text);
    std::u16string units;
    if (length > 0) {
        units.resize(static_cast<std::size_t>(length));
        CFStringGetCharacters(text, CFRangeMake(0, length), reinterpret_cast<UniChar*>(units.data()));
    }
    return units;
}

// The text after up to passLimit passes that each turn every "&amp;" into
// "&", in one scan instead of one scan per pass: "&amp;" never overlaps
// itself, so an ampersand made by pass n joins the "amp;" after it in pass
// n + 1 exactly. Each ampersand kept carries the pass that made it.
CFMutableStringRef createCollapsed(CFStringRef text, unsigned long passLimit)
{
    constexpr std::u16string_view kEntity = u"&amp;";
    std::u16string const units = unitsOf(text);
    std::u16string out;
    out.reserve(units.size());
    std::vector<unsigned long> madeInPass;
    for (char16_t const unit : units) {
        out.push_back(unit);
        if (unit == u'&')
            madeInPass.push_back(0);
        else if (unit == u';' && std::u16string_view(out).ends_with(kEntity) && madeInPass.back() < passLimit) {
            out.erase(out.size() - (kEntity.size() - 1));
            ++madeInPass.back();
        }
    }
    zvCFRef const collapsed(zvCFAssume,
                            CFStringCreateWithCharacters(nullptr, reinterpret_cast<UniChar const*>(out.data()),
                                                         static_cast<CFIndex>(out.size())));
    return CFStringCreateMutableCopy(nullptr, 0, collapsed.get());
}

CFMutableStringRef createUnescaped(CFStringRef text, unsigned long passLimit)
{
    CFMutableStringRef const result = createCollapsed(text, passLimit);
    replaceAll(result, CFSTR("&lt;"), CFSTR("<"));
    replaceAll(result, CFSTR("&gt;"), CFSTR(">"));
    replaceAll(result, CFSTR("&"), kAmpersandPlaceholder);
    return result;
}

// One scan over the UTF-8 bytes: entities and placeholders are ASCII, which
// UTF-8 never uses inside a longer character, and no placeholder holds an
// "&", so nothing replaced can form an entity again.
void protectInto(std::string_view text, std::string& out)
{
    out.clear();
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t at = 0; at < text.size();) {
        std::size_t const ampersand = std::min(text.find('&', at), text.size());
        out.append(text.substr(at, ampersand - at));
        if (ampersand == text.size())
            break;
        auto const swap = std::find_if(std::begin(kPlaceholders), std::end(kPlaceholders), [&](auto const& each) {
            return text.substr(ampersand).starts_with(each.entity);
        });
        bool const found = swap != std::end(kPlaceholders);
        out.append(found ? swap->placeholder : "&");
        at = ampersand + (found ? swap->entity.size() : 1);
    }
}

CFDataRef createProtected(std::string_view text)
{
    std::string out;
    protectInto(text, out);
    return CFDataCreate(nullptr, reinterpret_cast<UInt8 const*>(out.data()), static_cast<CFIndex>(out.size()));
}

// ASCII needs no decoding to be known for UTF-8.
bool isUTF8(unsigned char const* bytes, long length)
{
    if (std::all_of(bytes, bytes + length, [](unsigned char byte) { return byte < 0x80; }))
        return true;
    zvCFRef const text(zvCFAssume, CFStringCreateWithBytes(nullptr, bytes, length, kCFStringEncodingUTF8, false));
    return static_cast<bool>(text);
}

bool isWhitespace(std::string_view text)
{
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// One scan: no placeholder overlaps another and none is made by turning
// one back, so this is the same as one pass per placeholder. Placeholders
// are ASCII, which UTF-8 never uses inside a longer character.
void turnPlaceholdersBack(std::string_view text, std::string& out)
{
    out.clear();
    for (std::size_t at = 0; at < text.size();) {
        std::size_t const next = std::min(text.find_first_of("+[]", at), text.size());
        out.append(text.substr(at, next - at));
        if (next == text.size())
            break;
        auto const found = std::find_if(std::begin(kPlaceholders), std::end(kPlaceholders), [&](auto const& each) {
            return text.substr(next).starts_with(each.placeholder);
        });
        bool const isPlaceholder = found != std::end(kPlaceholders);
        out.push_back(isPlaceholder ? found->character : text[next]);
        at = next + (isPlaceholder ? found->placeholder.size() : 1);
    }
}

CFStringRef createUTF8String(std::string_view text)
{
    return CFStringCreateWithBytes(nullptr, reinterpret_cast<UInt8 const*>(text.data()),
                                   static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false);
}

// One key for each name met lately: the items of a list repeat a few
// names each, while the list names every item apart ("item0", "item1"...),
// so a small table at the name's hash keeps the repeated ones and an item's
// name pushes out one entry at most.
class ZVRecentNames
{
public:
    // A key with name's text, null when it is not UTF-8.
    zvCFRef<CFStringRef> keyFor(std::string_view name)
    {
        Entry& entry = m_entries[std::hash<std::string_view>()(name) % m_entries.size()];
        if (!entry.key || entry.name != name) {
            entry.key = zvCFRef(zvCFAssume, createUTF8String(name));
            entry.name.assign(name);
        }
        return entry.key ? zvCFRef(zvCFRetain, entry.key.get()) : zvCFRef<CFStringRef>();
    }

private:
    struct Entry
    {
        std::string name;
        zvCFRef<CFStringRef> key;
    };
    std::array<Entry, 64> m_entries;
};

// Builds the reply's dictionaries straight from the parser's content, with
// no tree in between. An element's value is decided by what comes first in
// it: text that is not only whitespace (placeholders turned back), or an
// element, after which the value is the dictionary of all its element
// children (of several of one name, the first wins); what an element holds
// after its text decided it is not read.
class ZVReplyBuilder final : public ZVCFXMLContentIf
{
public:
    ZVReplyBuilder() { m_open.emplace_back().children = newDictionary(); }
    ZVReplyBuilder(ZVReplyBuilder const&) = delete;
    ZVReplyBuilder& operator=(ZVReplyBuilder const&) = delete;

    // The document's dictionary, keyed by its root element; null when the
    // data does not parse.
    CFDictionaryRef create(UInt8 const* bytes, std::size_t length)
    {
        if (!zvCFReadXMLContent(bytes, length, *this) || m_failed || m_open.size() != 1)
            return nullptr;
        zvCFRef<CFMutableDictionaryRef> document = std::move(m_open.front().children);
        return CFDictionaryGetCount(document.get()) != 0 ? document.release() : nullptr;
    }

    void startElement(std::string_view name) override
    {
        if (m_skippedDepth > 0 || m_open.back().text) {
            ++m_skippedDepth;
            return;
        }
        zvCFRef key = m_names.keyFor(name);
        if (!key) {
            m_failed = true;
            ++m_skippedDepth;
            return;
        }
        if (!m_open.back().children)
            m_open.back().children = newDictionary();
        m_open.emplace_back().name = std::move(key);
    }

    void endElement() override
    {
        if (m_skippedDepth > 0) {
            --m_skippedDepth;
            return;
        }
        if (m_open.size() < 2)
            return;
        OpenElement const element = std::move(m_open.back());
        m_open.pop_back();
        // Adding keeps the entry already there, so the first of a name wins.
        CFDictionaryAddValue(m_open.back().children.get(), element.name.get(), element.value());
    }

    void text(std::string_view run) override
    {
        OpenElement& element = m_open.back();
        if (m_skippedDepth > 0 || element.text || element.children || isWhitespace(run))
            return;
        turnPlaceholdersBack(run, m_turnedBack);
        element.text = zvCFRef(zvCFAssume, createUTF8String(m_turnedBack));
        m_failed = m_failed || !element.text;
    }

private:
    // At most one of text and children, set by what comes first in it.
    struct OpenElement
    {
        zvCFRef<CFStringRef> name;
        zvCFRef<CFStringRef> text;
        zvCFRef<CFMutableDictionaryRef> children;

        CFTypeRef value() const
        {
            if (text)
                return text.get();
            return children ? static_cast<CFTypeRef>(children.get()) : CFSTR("");
        }
    };

    static zvCFRef<CFMutableDictionaryRef> newDictionary()
    {
        return zvCFRef(zvCFAssume, CFDictionaryCreateMutableZV(nullptr, 0));
    }

    // The document, whose dictionary takes the root element, then every
    // element still open whose value is read.
    std::vector<OpenElement> m_open;
    // Elements open inside one whose text came first.
    std::size_t m_skippedDepth = 0;
    ZVRecentNames m_names;
    std::string m_turnedBack;
    bool m_failed = false;
};

} // namespace

CFDictionaryRef ZVXML_Parser::createDictionaryForXMLData(CFDataRef data)
{
    if (data == nullptr || CFDataGetLength(data) == 0)
        return nullptr;
    return ZVReplyBuilder().create(CFDataGetBytePtr(data), static_cast<std::size_t>(CFDataGetLength(data)));
}

// The cleaned copy lives in a buffer the thread keeps: a fresh one for
// every reply, as large as the reply, would make the allocator sort through
// every small object the last parse gave back.
CFDictionaryRef ZVXML_Parser::createDictionaryForXMLData(unsigned char const* bytes, long length)
{
    if (!IsCleanable(bytes, length))
        return nullptr;
    thread_local std::string cleaned;
    protectInto(std::string_view(reinterpret_cast<char const*>(bytes), static_cast<std::size_t>(length)), cleaned);
    zvCFRef const data(zvCFAssume, CFDataCreateWithBytesNoCopy(nullptr, reinterpret_cast<UInt8 const*>(cleaned.data()),
                                                               static_cast<CFIndex>(cleaned.size()), kCFAllocatorNull));
    return createDictionaryForXMLData(data.get());
}

CFDataRef ZVXML_Parser::GetCleanData(CFStringRef text, bool unescapeAll, unsigned long passLimit)
{
    if (text == nullptr)
        return nullptr;
    if (unescapeAll) {
        zvCFRef const cleaned(zvCFAssume, createUnescaped(text, passLimit));
        return CFStringCreateExternalRepresentation(nullptr, cleaned.get(), kCFStringEncodingUTF8, '_');
    }
    zvCFRef const bytes(zvCFAssume, CFStringCreateExternalRepresentation(nullptr, text, kCFStringEncodingUTF8, '_'));
    auto const data = bytes.get();
    return data != nullptr ? createProtected(std::string_view(reinterpret_cast<char const*>(CFDataGetBytePtr(data)),
                                                              static_cast<std::size_t>(CFDataGetLength(data))))
                           : nullptr;
}

bool ZVXML_Parser::IsCleanable(unsigned char const* bytes, long length)
{
    return bytes != nullptr && length > 0 && isUTF8(bytes, length);
}

// Protecting needs no decoding: only the unescaping works on the text.
CFDataRef ZVXML_Parser::GetCleanData(unsigned char const* bytes, long length, bool unescapeAll, unsigned long passLimit)
{
    if (!unescapeAll)
        return IsCleanable(bytes, length) ? createProtected(std::string_view(reinterpret_cast<char const*>(bytes),
                                                                             static_cast<std::size_t>(length)))
                                          : nullptr;
    if (bytes == nullptr || length <= 0)
        return nullptr;
    zvCFRef const text(zvCFAssume, CFStringCreateWithBytes(nullptr, bytes, length, kCFStringEncodingUTF8, false));
    return GetCleanData(text.get(), unescapeAll, passLimit);
}

CFStringRef ZVXML_Parser::zvCreateUnescapedString(CFStringRef text)
{
    if (text == nullptr)
        return nullptr;
    CFMutableStringRef const result = createCollapsed(text, ULONG_MAX);
    replaceAll(result, CFSTR("&lt;"), CFSTR("<"));
    replaceAll(result, CFSTR("&gt;"), CFSTR(">"));
    return result;
}
