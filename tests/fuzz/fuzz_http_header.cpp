// One header as a peer might send it, read in both modes. A parse either
// fails cleanly (the parser is then empty) or stays inside the bytes given
// and the 64 KiB cap.
#include "ZVHttpHeaderParser.h"
#include "ZVWireText.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

void fail(char const* why)
{
    std::fprintf(stderr, "%s\n", why);
    std::abort();
}

void check(ZVHttpHeaderParser::Mode mode, std::uint8_t const* data, std::size_t size)
{
    ZVHttpHeaderParser parser(mode);
    unsigned long const result = parser.Parse(data, static_cast<unsigned long>(size));
    unsigned long const malformed = mode == ZVHttpHeaderParser::eRequestHeader ? 100 : 101;
    if (result != 0) {
        if (result != malformed || parser.GetHeaderLength() != 0 || parser.GetHttpVersion() != nullptr)
            fail("a failed parse left something behind");
        return;
    }
    if (parser.GetHeaderLength() > std::min(size, kZVMaxHttpHeaderBytes))
        fail("header longer than its bytes or its cap");
    parser.GetAllHeaderFields([&](char const* name, char const* value) {
        if (parser.GetFieldValue(name) != value)
            fail("a field is not found under its own name");
    });
    std::optional<std::uint64_t> length;
    unsigned long const lengthResult = parser.GetContentLength(length);
    if (lengthResult != 0 && (lengthResult != malformed || length.has_value()))
        fail("a refused Content-Length still gave a length");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    check(ZVHttpHeaderParser::eRequestHeader, data, size);
    check(ZVHttpHeaderParser::eResponseHeader, data, size);
    return 0;
}
