// One pipe message as the peer's bytes on the socket: length, then body,
// read as either end reads it (the controller's limit, and a backend's
// answer limit with its deadline).
#include "ZVFdIO.h"
#include "ZVPipeConstants.h"
#include "ZVPipe_Frame.h"
#include "ZVScopedFd.h"
#include "zvCFRef.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <sys/socket.h>

namespace {

// Written before the reader starts, so it must fit the socket's buffer.
constexpr std::size_t kMaxInput = 64 * 1024;

// The bytes on a socket whose writer has ended: no read waits.
bool endedStream(std::uint8_t const* data, std::size_t size, ZVFdPair& ends)
{
    return zvMakeSocketPair(ends, AF_UNIX, SOCK_STREAM) && zvWriteAll(ends.first.get(), data, size) &&
           ::shutdown(ends.first.get(), SHUT_WR) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size > kMaxInput)
        return 0;
    ZVFdPair ends;
    if (endedStream(data, size, ends)) {
        CFDictionaryRef message = nullptr;
        zvPipeReadMessage(ends.second.get(), message);
        zvCFRef const owner(zvCFAssume, message);
    }
    ZVFdPair answer;
    if (endedStream(data, size, answer)) {
        CFDictionaryRef message = nullptr;
        zvPipeReadMessageBy(answer.second.get(), message, kPipe_MaxAnswerLength,
                            std::chrono::steady_clock::now() + std::chrono::seconds(10));
        zvCFRef const owner(zvCFAssume, message);
    }
    return 0;
}
