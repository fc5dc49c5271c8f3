#include "ZVXML_Parser.h"

#include "zvCFDictionaryZV.h"
#include "zvCFRef.h"

#include <algorithm>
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
};
constexpr ZVEntityPlaceholder kPlaceholders[] = {
    {"&amp;", "+++++#####"}, {"&lt;", "[[[[[#####"}, {"&gt;", "]]]]]#####"}};
constexpr std::pair<std::u16string_view, char16_t> kPlaceholderUnits[] = {
    {u"+++++#####", u'&'}, {u"[[[[[#####", u'<'}, {u"]]]]]#####", u'>'}};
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

// Every placeholder holds "#"; most texts hold none, and one plain scan
// finds that out quicker than three searches.
bool mayHoldPlaceholder(CFStringRef text)
{
    constexpr CFIndex kChunk = 256;
    UniChar chunk[kChunk];
    CFIndex const length = CFStringGetLength(text);
    for (CFIndex at = 0; at < length; at += kChunk) {
        CFIndex const count = std::min(kChunk, length - at);
        CFStringGetCharacters(text, CFRangeMake(at, count), chunk);
        if (std::find(chunk, chunk + count, u'#') != chunk + count)
            return true;
    }
    return false;
}

// One scan: no placeholder overlaps another and none is made by turning
// one back, so this is the same as one pass per placeholder.
CFStringRef createTextValue(CFStringRef text)
{
    if (!mayHoldPlaceholder(text))
        return static_cast<CFStringRef>(CFRetain(text));
    std::u16string const units = unitsOf(text);
    std::u16string_view const view(units);
    std::u16string out;
    out.reserve(units.size());
    for (std::size_t at = 0; at < view.size();) {
        std::size_t const next = std::min(view.find_first_of(u"+[]", at), view.size());
        out.append(view.substr(at, next - at));
        if (next == view.size())
            break;
        auto const found = std::find_if(std::begin(kPlaceholderUnits), std::end(kPlaceholderUnits),
                                        [&](auto const& each) { return view.substr(next).starts_with(each.first); });
        bool const isPlaceholder = found != std::end(kPlaceholderUnits);
        out.push_back(isPlaceholder ? found->second : view[next]);
        at = next + (isPlaceholder ? found->first.size() : 1);
    }
    return CFStringCreateWithCharacters(nullptr, reinterpret_cast<UniChar const*>(out.data()),
                                        static_cast<CFIndex>(out.size()));
}

CFXMLNodeTypeCode kindOf(CFTreeRef node)
{
    return CFXMLNodeGetTypeCode(CFXMLTreeGetNode(node));
}

// The first element on the chain of first children from the document node.
CFTreeRef findRootElement(CFTreeRef document)
{
    CFTreeRef node = document;
    while (node != nullptr && CFXMLTreeGetNode(node) != nullptr && kindOf(node) != kCFXMLNodeTypeElement)
        node = CFTreeGetFirstChild(node);
    return node != nullptr && CFXMLTreeGetNode(node) != nullptr ? node : nullptr;
}

} // namespace

CFDictionaryRef ZVXML_Parser::createDictionaryForXMLData(CFDataRef data)
{
    if (data == nullptr || CFDataGetLength(data) == 0)
        return nullptr;
    zvCFRef const tree(zvCFAssume, CFXMLTreeCreateFromData(nullptr, data, nullptr, kCFXMLParserAllOptions, 1));
    CFTreeRef const root = findRootElement(tree.get());
    if (root == nullptr)
        return nullptr;
    CFMutableDictionaryRef const dictionary = CFDictionaryCreateMutableZV(nullptr, 0);
    copyElements(dictionary, CFTreeGetParent(root));
    return dictionary;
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

void ZVXML_Parser::copyElements(CFMutableDictionaryRef dictionary, CFTreeRef node)
{
    for (CFTreeRef child = CFTreeGetFirstChild(node); child != nullptr; child = CFTreeGetNextSibling(child)) {
        if (kindOf(child) != kCFXMLNodeTypeElement)
            continue;
        // Adding keeps the entry already there, so the first of a name wins.
        zvCFRef const value(zvCFAssume, getNodeValue(child));
        CFDictionaryAddValue(dictionary, CFXMLNodeGetString(CFXMLTreeGetNode(child)),
                             value.get() != nullptr ? value.get() : CFSTR(""));
    }
}

CFTypeRef ZVXML_Parser::getNodeValue(CFTreeRef node)
{
    for (CFTreeRef child = CFTreeGetFirstChild(node); child != nullptr; child = CFTreeGetNextSibling(child)) {
        CFXMLNodeTypeCode const kind = kindOf(child);
        if (kind == kCFXMLNodeTypeText)
            return createTextValue(CFXMLNodeGetString(CFXMLTreeGetNode(child)));
        if (kind == kCFXMLNodeTypeElement) {
            CFMutableDictionaryRef const children = CFDictionaryCreateMutableZV(nullptr, CFTreeGetChildCount(node));
            copyElements(children, node);
            return children;
        }
    }
    return nullptr;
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
