// One header as a peer might send it, read by the second revision's parser
// in both modes. A parse either fails cleanly (the parser is then empty) or
// stays inside the bytes given and the 64 KiB cap, answers only with an HTTP
// version, and hands out values in which folding left no line break.
#include "VNTZVHttpHeaderParser.h"
#include "ZVWireText.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using VNTZVCore::ZVHttpHeaderParser;

void fail(char const* why)
{
    std::fprintf(stderr, "%s\n", why);
    std::abort();
}

void checkResponse(ZVHttpHeaderParser const& parser)
{
    if (std::strncmp(parser.GetHttpVersion(), "HTTP/", 5) != 0)
        fail("a response without an HTTP version was taken");
}

void check(ZVHttpHeaderParser::Mode mode, std::uint8_t const* data, std::size_t size)
{
    ZVHttpHeaderParser parser(mode);
    unsigned long const result = parser.Parse(data, static_cast<unsigned long>(size));
    if (result != 0) {
        if (result != (mode == ZVHttpHeaderParser::eRequestHeader ? 100U : 101U) || parser.GetHeaderLength() != 0 ||
            parser.GetHttpVersion() != nullptr)
            fail("a failed parse left something behind");
        return;
    }
    if (parser.GetHeaderLength() > std::min(size, kZVMaxHttpHeaderBytes))
        fail("header longer than its bytes or its cap");
    if (mode == ZVHttpHeaderParser::eResponseHeader)
        checkResponse(parser);
    parser.GetAllHeaderFields([&](char const* name, char const* value) {
        if (parser.GetFieldValue(name) != value)
            fail("a field is not found under its own name");
        if (std::strpbrk(value, "\r\n") != nullptr)
            fail("a folded value kept its line break");
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    check(VNTZVCore::ZVHttpHeaderParser::eRequestHeader, data, size);
    check(VNTZVCore::ZVHttpHeaderParser::eResponseHeader, data, size);
    return 0;
}
