#include "ZVXML_Parser.h"

#include "zvCCFAutoRef.h"
#include "zvCFDictionaryZV.h"
#include "zvCFRef.h"

#include <algorithm>
#include <climits>
#include <string>
#include <string_view>
#include <vector>

namespace {

CFStringRef const kAmpersandPlaceholder = CFSTR("+++++#####");
CFStringRef const kLessThanPlaceholder = CFSTR("[[[[[#####");
CFStringRef const kGreaterThanPlaceholder = CFSTR("]]]]]#####");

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

CFMutableStringRef createProtected(CFStringRef text, bool unescapeAll, unsigned long passLimit)
{
    if (unescapeAll) {
        CFMutableStringRef const result = createCollapsed(text, passLimit);
        replaceAll(result, CFSTR("&lt;"), CFSTR("<"));
        replaceAll(result, CFSTR("&gt;"), CFSTR(">"));
        replaceAll(result, CFSTR("&"), kAmpersandPlaceholder);
        return result;
    }
    // The placeholder holds no "&", so one pass leaves no "&amp;" behind.
    CFMutableStringRef const result = CFStringCreateMutableCopy(nullptr, 0, text);
    replaceAll(result, CFSTR("&amp;"), kAmpersandPlaceholder);
    replaceAll(result, CFSTR("&lt;"), kLessThanPlaceholder);
    replaceAll(result, CFSTR("&gt;"), kGreaterThanPlaceholder);
    return result;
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

CFStringRef createTextValue(CFStringRef text)
{
    if (!mayHoldPlaceholder(text))
        return static_cast<CFStringRef>(CFRetain(text));
    CFMutableStringRef const value = CFStringCreateMutableCopy(nullptr, 0, text);
    replaceAll(value, kAmpersandPlaceholder, CFSTR("&"));
    replaceAll(value, kLessThanPlaceholder, CFSTR("<"));
    replaceAll(value, kGreaterThanPlaceholder, CFSTR(">"));
    return value;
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
    CFTreeRef const tree = CFXMLTreeCreateFromData(nullptr, data, nullptr, kCFXMLParserAllOptions, 1);
    zvCFRef const treeOwner(zvCFAssume, tree);
    CFTreeRef const root = findRootElement(tree);
    if (root == nullptr)
        return nullptr;
    CFMutableDictionaryRef const dictionary = CFDictionaryCreateMutableZV(nullptr, 0);
    copyElements(dictionary, CFTreeGetParent(root));
    return dictionary;
}

CFDictionaryRef ZVXML_Parser::createDictionaryForXMLData(unsigned char const* bytes, long length)
{
    zvCFRef const cleaned(zvCFAssume, GetCleanData(bytes, length, false, ULONG_MAX));
    return cleaned.get() != nullptr ? createDictionaryForXMLData(cleaned.get()) : nullptr;
}

CFDataRef ZVXML_Parser::GetCleanData(CFStringRef text, bool unescapeAll, unsigned long passLimit)
{
    if (text == nullptr)
        return nullptr;
    zvCFRef const cleaned(zvCFAssume, createProtected(text, unescapeAll, passLimit));
    return CFStringCreateExternalRepresentation(nullptr, cleaned.get(), kCFStringEncodingUTF8, '_');
}

CFDataRef ZVXML_Parser::GetCleanData(unsigned char const* bytes, long length, bool unescapeAll, unsigned long passLimit)
{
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
        zvCCFAutoRef const value(getNodeValue(child));
        CFDictionaryAddValue(dictionary, CFXMLNodeGetString(CFXMLTreeGetNode(child)),
                             value.zvGet() != nullptr ? value.zvGet() : CFSTR(""));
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
