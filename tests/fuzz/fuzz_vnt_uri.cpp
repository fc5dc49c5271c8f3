// The transport's URL splitter on any text: it either refuses the text or
// gives parts that keep its promises (a lower-case scheme, a port of at
// most 65535, no user information, path and query as found in the text).
#include "VNTUri.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

void check(bool holds, char const* what)
{
    if (!holds) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        std::abort();
    }
}

// Leading zeros are allowed: the value is what must fit.
bool isPort(std::string const& port)
{
    if (port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    std::string const value = port.substr(std::min(port.find_first_not_of('0'), port.size()));
    return value.size() <= 5 && (value.empty() || std::stoul(value) <= 65535);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string const text(reinterpret_cast<char const*>(data), size);
    try {
        VNTZVCore::Uri const uri(text);
        std::string lower = uri.Protocol;
        check(VNTZVCore::ToLower(lower) == uri.Protocol, "scheme not lower-case");
        check(isPort(uri.Port), "port out of range");
        check(uri.Host.find('@') == std::string::npos, "user information in the host");
        check(uri.Path.empty() || (uri.Path[0] == '/' && text.find(uri.Path) != std::string::npos), "path");
        check(uri.QueryString.empty() || uri.QueryString == text.substr(text.find('?')), "query");
        (void)static_cast<std::string>(uri);
    } catch (std::invalid_argument const&) {
        // Refused: nothing to check.
    }
    return 0;
}
