// A server's response as it arrives on a connection, cut into pieces at
// places the input chooses. Once the message is bad it stays bad, and the
// body never exceeds its cap.
#include "CFHTTPMessage.h"
#include "zvCFRef.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void fail(char const* why)
{
    std::fprintf(stderr, "%s\n", why);
    std::abort();
}

// Each piece's length is the first byte of what is left (0 for the rest).
void appendInPieces(CFHTTPMessageRef message, std::uint8_t const* data, std::size_t size)
{
    bool bad = false;
    while (size > 0) {
        std::size_t piece = data[0] == 0 ? size - 1 : data[0];
        ++data;
        --size;
        if (piece > size)
            piece = size;
        bool const accepted = CFHTTPMessageAppendBytes(message, data, static_cast<CFIndex>(piece));
        if (bad && accepted)
            fail("a bad message took more bytes");
        bad = bad || !accepted;
        data += piece;
        size -= piece;
    }
}

void readBack(CFHTTPMessageRef message)
{
    CFHTTPMessageIsHeaderComplete(message);
    CFHTTPMessageGetResponseStatusCode(message);
    zvCFHTTPMessageGetMissingBodyLength(message);
    zvCFRef const length(zvCFAssume, CFHTTPMessageCopyHeaderFieldValue(message, CFSTR("Content-Length")));
    zvCFRef const body(zvCFAssume, CFHTTPMessageCopyBody(message));
    if (body.get() != nullptr && CFDataGetLength(body.get()) > kZVHTTPMaxBodyBytes)
        fail("body above its cap");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    CFHTTPMessageRef const message = CFHTTPMessageCreateEmpty(nullptr, false);
    zvCFRef const owner(zvCFAssume, message);
    appendInPieces(message, data, size);
    readBack(message);
    return 0;
}
