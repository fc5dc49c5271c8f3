#include "CacheControl.h"

#include <algorithm>
#include <climits>

namespace VNT::ClientCommunications {

namespace {

std::string withoutBlanks(std::string text)
{
    std::erase_if(text, [](char c) { return c == ' ' || c == '\t'; });
    return text;
}

// The text after "name=" up to the next comma; empty when absent.
std::optional<std::string> directiveValue(std::string const& field, std::string const& name)
{
    auto const at = field.find(name + "=");
    if (at == std::string::npos)
        return std::nullopt;
    auto const start = at + name.size() + 1;
    return field.substr(start, field.find(',', start) - start);
}

// A server may send any number of digits: the value holds at the limit
// instead of wrapping into the past.
long long leadingDecimal(std::string const& text)
{
    long long value = 0;
    for (char const c : text) {
        if (c < '0' || c > '9')
            break;
        int const digit = c - '0';
        if (value > (LLONG_MAX - digit) / 10)
            return LLONG_MAX;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace

std::optional<CacheLifetime> parseCacheControl(std::string const& field)
{
    std::string const compact = withoutBlanks(field);
    auto const maxAge = directiveValue(compact, "max-age");
    auto const stale = directiveValue(compact, "stale-while-revalidate");
    if (!maxAge || !stale || maxAge->empty() || stale->empty())
        return std::nullopt;
    return CacheLifetime{.maxAge = leadingDecimal(*maxAge), .staleWhileRevalidate = leadingDecimal(*stale)};
}

} // namespace VNT::ClientCommunications
