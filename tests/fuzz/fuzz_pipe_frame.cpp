// One pipe message as the peer's bytes on the socket: length, then body.
#include "ZVPipe_Frame.h"
#include "zvCCFAutoRef.h"

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Written before the reader starts, so it must fit the socket's buffer.
constexpr std::size_t kMaxInput = 64 * 1024;

bool sendAll(int socket, std::uint8_t const* data, std::size_t size)
{
    while (size > 0) {
        ssize_t const sent = ::write(socket, data, size);
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    int ends[2];
    if (size > kMaxInput || ::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
        return 0;
    if (sendAll(ends[0], data, size) && ::shutdown(ends[0], SHUT_WR) == 0) {
        CFDictionaryRef message = nullptr;
        zvPipeReadMessage(ends[1], message);
        zvCCFAutoRef const owner(message);
    }
    ::close(ends[0]);
    ::close(ends[1]);
    return 0;
}
