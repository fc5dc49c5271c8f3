#pragma once
// The kernel's answer when asked through sock_diag for the socket at the
// far end of one loopback IPv4 connection, read apart from the asking so
// that tests and the fuzzer can hand it any bytes.
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// One connection as the far end's socket sees it; addresses and ports in
// network byte order.
struct ZVPipe_PeerTuple
{
    std::uint32_t peerAddress = 0; // the far end's own address
    std::uint16_t peerPort = 0;
    std::uint32_t localAddress = 0; // ours, which the far end is connected to
    std::uint16_t localPort = 0;
};

// Which end the far end is. A client's socket is held by a process as long
// as it is open; a server's may still wait in its listener's queue, held
// by no process yet, and then carries the listener's owner.
enum class ZVPipe_FarEnd
{
    Client,
    Server,
};

// Sets owner when the answer describes an established socket on exactly
// that tuple (IPv4, or a dual-stack socket with the tuple's addresses
// v4-mapped) that a process still holds, or for a server's end, that waits
// in its listener's queue. False for an error answer, any other socket or
// state, and bytes that do not hold a whole answer.
bool zvPipeReadPeerAnswer(void const* answer, std::size_t length, ZVPipe_PeerTuple const& tuple, ZVPipe_FarEnd end,
                          uid_t& owner);
