// One pipe message as the peer's bytes on the socket: length, then body.
#include "ZVFdIO.h"
#include "ZVPipe_Frame.h"
#include "ZVScopedFd.h"
#include "zvCFRef.h"

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>

namespace {

// Written before the reader starts, so it must fit the socket's buffer.
constexpr std::size_t kMaxInput = 64 * 1024;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    ZVFdPair ends;
    if (size > kMaxInput || !zvMakeSocketPair(ends, AF_UNIX, SOCK_STREAM))
        return 0;
    if (zvWriteAll(ends.first.get(), data, size) && ::shutdown(ends.first.get(), SHUT_WR) == 0) {
        CFDictionaryRef message = nullptr;
        zvPipeReadMessage(ends.second.get(), message);
        zvCFRef const owner(zvCFAssume, message);
    }
    return 0;
}
