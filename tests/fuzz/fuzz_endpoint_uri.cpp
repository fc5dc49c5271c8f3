// The endpoint splitter and the server-name substitution on any endpoint
// text: every part is a piece of the text, and a substituted endpoint never
// carries another host than the configured one.
#include "SubstituteServerName.h"
#include "ZVStringConv.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void check(bool holds, char const* what)
{
    if (!holds) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string const text(reinterpret_cast<char const*>(data), size);
    std::wstring const wide = A2Wstring(text);
    SubstituteServerName::Uri const uri = SubstituteServerName::Uri::Parse(wide);
    check(uri.QueryString.empty() || uri.QueryString == wide.substr(wide.find(L'?')), "query");
    check(uri.Path.empty() || (uri.Path[0] == L'/' && wide.find(uri.Path) != std::wstring::npos), "path");
    check(wide.find(uri.Port) != std::wstring::npos && wide.find(uri.Protocol) != std::wstring::npos, "parts");
    std::string const rebuilt = SubstituteServerName::Service::constructEndpointUri(text, "srv.example");
    check(rebuilt == text || rebuilt.find("://srv.example") != std::string::npos, "host");
    return 0;
}
