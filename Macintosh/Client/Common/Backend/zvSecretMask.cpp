/*
 * Produces traceable copies of texts by replacing URI passwords and AUTH_ environment values with
 * "***". zvMaskURIPasswords walks zvFindURIPassword from one password's end to the next, copying
 * the text between matches. userInfoEnd bounds each URI by its line.
 */
#include "zvSecretMask.h"

#include <algorithm>

namespace {

constexpr std::string_view kHidden = "***";
constexpr std::string_view kSchemeEnd = "://";
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kCredentialPrefix = "AUTH_";
constexpr std::size_t npos = std::string_view::npos;

// The "@" that ends the user information of the URI whose authority begins
// at start, or npos when it has none.
std::size_t userInfoEnd(std::string_view text, std::size_t start)
{
    // The URI ends at the first CR or LF, or at the end of the text.
    std::string_view const uri = text.substr(start, std::min(text.find_first_of(kLineEnd, start), text.size()) - start);
    std::size_t const first = uri.find('@');
    if (first == npos)
        return npos;
    // Example: "u:p@ss@host/x@y" has its first "@" at 3 and its "/" at 11; the last "@" before 11
    // is at 6, so the password is "p@ss". With no "/", the last "@" of the line is used.
    std::size_t const at = uri.rfind('@', uri.find('/', first));
    // A "://" inside the candidate user information means the "@" belongs to a URI that starts
    // later.
    if (uri.substr(0, at).find(kSchemeEnd) != npos)
        return npos;
    return start + at;
}

} // namespace

ZVURIPassword zvFindURIPassword(std::string_view text, std::size_t from)
{
    for (std::size_t scheme = text.find(kSchemeEnd, from); scheme != npos; scheme = text.find(kSchemeEnd, scheme + 1)) {
        std::size_t const start = scheme + kSchemeEnd.size();
        std::size_t const at = userInfoEnd(text, start);
        // The colon must lie before the "@"; a colon only in the host or path part is no password.
        std::size_t const colon = text.find(':', start);
        if (at != npos && colon < at)
            return {colon + 1, at};
    }
    return {};
}

std::string zvMaskURIPasswords(std::string_view text)
{
    std::string result;
    std::size_t done = 0;
    // The search resumes at the "@", so each password is masked once and the text after it is
    // kept.
    for (ZVURIPassword password = zvFindURIPassword(text); password.begin != npos;
         password = zvFindURIPassword(text, password.end)) {
        result.append(text.substr(done, password.begin - done)).append(kHidden);
        done = password.end;
    }
    return result.append(text.substr(done));
}

std::string zvMaskEnvironmentEntry(std::string_view entry)
{
    std::size_t const equals = entry.find('=');
    // Example: "AUTH_PASSWORD=x" becomes "AUTH_PASSWORD=***"; an AUTH_ entry without "=" falls
    // through to URI masking.
    if (equals != std::string_view::npos && entry.substr(0, kCredentialPrefix.size()) == kCredentialPrefix)
        return std::string(entry.substr(0, equals + 1)).append(kHidden);
    return zvMaskURIPasswords(entry);
}
