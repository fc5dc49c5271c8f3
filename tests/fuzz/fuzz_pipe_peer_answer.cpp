// The kernel's answer to the look-up of a pipe connection's far end, read
// against a fixed connection.
#include "Internal/ZVPipe_PeerAnswer.h"

#include <arpa/inet.h>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    ZVPipe_PeerTuple const tuple = {.peerAddress = htonl(0x7f000001),
                                    .peerPort = htons(40000),
                                    .localAddress = htonl(0x7f000001),
                                    .localPort = htons(1950)};
    uid_t owner = 0;
    zvPipeReadPeerAnswer(data, size, tuple, ZVPipe_FarEnd::Client, owner);
    zvPipeReadPeerAnswer(data, size, tuple, ZVPipe_FarEnd::Server, owner);
    return 0;
}
