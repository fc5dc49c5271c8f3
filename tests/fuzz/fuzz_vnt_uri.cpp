// The transport's URL splitter on any text: it either refuses the text or
// gives parts that keep its promises (a lower-case scheme, a port of at
// most 65535, no user information, path and query as found in the text).
#include "VNTUri.h"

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

bool isPort(std::string const& port)
{
    return port.empty() ||
           (port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos && std::stoul(port) <= 65535);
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
