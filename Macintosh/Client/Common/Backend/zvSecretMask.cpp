#include "zvSecretMask.h"

namespace {

constexpr std::string_view kHidden = "***";
constexpr std::string_view kSchemeEnd = "://";
constexpr std::string_view kAuthorityEnd = "/?#'\" \t\r\n\f\v";
constexpr std::string_view kCredentialPrefix = "AUTH_";

// Masks the password of the authority text in place.
void maskAuthority(std::string& authority)
{
    std::size_t const at = authority.rfind('@');
    if (at == std::string::npos)
        return;
    std::size_t const colon = authority.find(':');
    if (colon < at)
        authority.replace(colon + 1, at - colon - 1, kHidden);
}

} // namespace

std::string zvMaskURIPasswords(std::string_view text)
{
    std::string result;
    std::size_t done = 0;
    for (std::size_t scheme = text.find(kSchemeEnd); scheme != std::string_view::npos;
         scheme = text.find(kSchemeEnd, done)) {
        std::size_t const start = scheme + kSchemeEnd.size();
        std::size_t end = text.find_first_of(kAuthorityEnd, start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string authority(text.substr(start, end - start));
        maskAuthority(authority);
        result.append(text.substr(done, start - done)).append(authority);
        done = end;
    }
    return result.append(text.substr(done));
}

std::string zvMaskEnvironmentEntry(std::string_view entry)
{
    std::size_t const equals = entry.find('=');
    if (equals != std::string_view::npos && entry.substr(0, kCredentialPrefix.size()) == kCredentialPrefix)
        return std::string(entry.substr(0, equals + 1)).append(kHidden);
    return zvMaskURIPasswords(entry);
}
