/*
 * Parses URL objects once, when they are created. split checks the whole text and cuts it into the
 * host, port, path and query held in URLParts. ZVCFURL keeps these parts together with the
 * original string, both const. It compares, hashes and describes itself by the string alone. The
 * accessors return new strings made from the stored parts.
 */
#include "CFURL.h"
#include "Internal/CFObject.h"
#include "zvCFRef.h"

#include <algorithm>
#include <optional>
#include <string_view>

// Named, not anonymous: ZVCFURL below has external linkage and holds one.
namespace zvCFURLDetail {

// port is -1 when the URL names none. A missing query (nullopt) differs from an empty one after
// "?".
struct URLParts
{
    std::u16string host;
    SInt32 port = -1;
    std::u16string path;
    std::optional<std::u16string> query;
};

} // namespace zvCFURLDetail

namespace {

using zvCFURLDetail::URLParts;

bool isSchemeCharacter(char16_t c, bool first)
{
    bool const letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    bool const other = (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
    return letter || (!first && other);
}

// Letters, digits, the URL punctuation and "%": no blank, control or
// non-ASCII character can reach a request line through a URL.
bool isURLText(std::u16string_view text)
{
    constexpr std::u16string_view kPunctuation = u"-._~:/?#[]@!$&'()*+,;=%";
    for (char16_t const c : text) {
        bool const alphanumeric = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
        if (!alphanumeric && kPunctuation.find(c) == std::u16string_view::npos)
            return false;
    }
    return true;
}

// Allowing at most 5 digits keeps the value within 99999, so it cannot overflow before the 65535
// check.
bool readPort(std::u16string_view digits, SInt32& port)
{
    if (digits.empty() || digits.size() > 5)
        return false;
    port = 0;
    for (char16_t const c : digits) {
        if (c < u'0' || c > u'9')
            return false;
        port = port * 10 + (c - u'0');
    }
    return port <= 65535;
}

// "[user@]host[:port]" into parts; false when the host is missing or the
// port is not a number.
bool readAuthority(std::u16string_view authority, URLParts& parts)
{
    // Everything up to the last "@" is the user part and is discarded.
    std::size_t const at = authority.rfind(u'@');
    if (at != std::u16string_view::npos)
        authority.remove_prefix(at + 1);
    std::size_t hostEnd = authority.size();
    // A bracketed literal such as "[::1]:631" keeps the text between the brackets as its host.
    if (authority.starts_with(u'[')) {
        std::size_t const close = authority.find(u']');
        if (close == std::u16string_view::npos)
            return false;
        parts.host = authority.substr(1, close - 1);
        hostEnd = close + 1;
    } else {
        // The first ":" ends the host. Without one, the whole authority is the host.
        hostEnd = std::min(authority.find(u':'), authority.size());
        parts.host = authority.substr(0, hostEnd);
    }
    std::u16string_view const rest = authority.substr(hostEnd);
    // Anything after the host must be ":" and digits, so "host:" and "[::1]x" both fail.
    if (!rest.empty() && (!rest.starts_with(u':') || !readPort(rest.substr(1), parts.port)))
        return false;
    return !parts.host.empty();
}

std::optional<URLParts> split(std::u16string_view text)
{
    std::size_t const schemeEnd = text.find(u"://");
    // schemeEnd == 0 means the scheme is empty.
    if (schemeEnd == 0 || schemeEnd == std::u16string_view::npos || !isURLText(text))
        return std::nullopt;
    for (std::size_t i = 0; i < schemeEnd; ++i)
        if (!isSchemeCharacter(text[i], i == 0))
            return std::nullopt;
    std::u16string_view rest = text.substr(schemeEnd + 3);
    // The fragment is dropped before the authority and path are read.
    rest = rest.substr(0, std::min(rest.find(u'#'), rest.size()));
    // The authority ends at the first "/" or "?".
    std::size_t const authorityEnd = std::min(rest.find_first_of(u"/?"), rest.size());
    URLParts parts;
    if (!readAuthority(rest.substr(0, authorityEnd), parts))
        return std::nullopt;
    rest.remove_prefix(authorityEnd);
    std::size_t const queryStart = rest.find(u'?');
    parts.path = rest.substr(0, std::min(queryStart, rest.size()));
    if (queryStart != std::u16string_view::npos)
        parts.query = std::u16string(rest.substr(queryStart + 1));
    return parts;
}

} // namespace

struct ZVCFURL final : ZVCFObject
{
    static CFTypeID const kType;
    ZVCFURL(CFStringRef text, URLParts urlParts)
        : ZVCFObject(kType, false, false), string(zvCFAssume, CFStringCreateCopy(nullptr, text)),
          parts(std::move(urlParts))
    {
    }
    bool equals(ZVCFObject const& other) const override
    {
        // Two URLs with equal text are equal, whatever their parts.
        return CFEqual(string.get(), static_cast<ZVCFURL const&>(other).string.get());
    }
    CFHashCode hash() const override { return CFHash(string.get()); }
    void describe(std::u16string& out, int indent) const override { zvCFDescribe(out, string.get(), indent); }

    zvCFRef<CFStringRef> const string;
    zvCFURLDetail::URLParts const parts;
};

// Registered during static initialisation.
CFTypeID const ZVCFURL::kType = zvCFRegisterTypeID();

CFTypeID CFURLGetTypeID()
{
    return ZVCFURL::kType;
}

// The base URL is ignored, so only absolute URLs are accepted. Text that split rejects gives null.
CFURLRef CFURLCreateWithString(CFAllocatorRef, CFStringRef URLString, CFURLRef)
{
    ZVCFString const* text = zvCFCast<ZVCFString>(URLString);
    if (text == nullptr)
        return nullptr;
    std::optional<URLParts> parts = split(text->text);
    return parts ? new ZVCFURL(URLString, std::move(*parts)) : nullptr;
}

CFStringRef CFURLCopyHostName(CFURLRef url)
{
    ZVCFURL const* source = zvCFCast<ZVCFURL>(url);
    return source != nullptr ? zvCFStringCreate(source->parts.host) : nullptr;
}

SInt32 CFURLGetPortNumber(CFURLRef url)
{
    ZVCFURL const* source = zvCFCast<ZVCFURL>(url);
    return source != nullptr ? source->parts.port : -1;
}

CFStringRef CFURLCopyPath(CFURLRef url)
{
    ZVCFURL const* source = zvCFCast<ZVCFURL>(url);
    return source != nullptr ? zvCFStringCreate(source->parts.path) : nullptr;
}

CFStringRef CFURLCopyQueryString(CFURLRef url, CFStringRef)
{
    ZVCFURL const* source = zvCFCast<ZVCFURL>(url);
    // Returns null when the URL has no "?", and an empty string when nothing follows it. The set
    // argument is ignored.
    return source != nullptr && source->parts.query ? zvCFStringCreate(*source->parts.query) : nullptr;
}
