// The owner of a loopback socket, asked of the kernel through sock_diag.
// A listener's: a dump of the listening TCP sockets, per address family, of
// which a predicate picks the ones that count. A connection's far end: the
// kernel's exact look-up of its four addresses and ports, which costs the
// same however many connections the host holds, where a dump would walk
// every one of them.
#include "Internal/ZVPipe_PeerAnswer.h"
#include "ZVPipe_PeerCheck.h"

#include "ZVScopedFd.h"
#include "zvErrorLog.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t kTcpEstablishedState = 1; // the kernel's TCP state numbering
constexpr std::uint32_t kTcpListenState = 10;

using SocketMatch = std::function<bool(nlmsghdr const*, inet_diag_msg const*)>;

// The owners of every listener that could take a connection to
// 127.0.0.1 on the port.
struct ListenerOwners
{
    bool any = false;
    bool mixed = false;
    uid_t owner = 0;

    void add(uid_t uid)
    {
        mixed = mixed || (any && uid != owner);
        owner = uid;
        any = true;
    }
};

bool isMappedV4(std::uint32_t const* address, std::uint32_t v4)
{
    return address[0] == 0 && address[1] == 0 && address[2] == htonl(0xffff) && address[3] == v4;
}

bool isV6Only(nlmsghdr const* header, inet_diag_msg const* message)
{
    int length = static_cast<int>(header->nlmsg_len) - static_cast<int>(NLMSG_LENGTH(sizeof *message));
    auto* attribute = reinterpret_cast<rtattr*>(const_cast<inet_diag_msg*>(message) + 1);
    for (; RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length))
        if (attribute->rta_type == INET_DIAG_SKV6ONLY && RTA_PAYLOAD(attribute) >= 1)
            return *static_cast<std::uint8_t const*>(RTA_DATA(attribute)) != 0;
    return false;
}

// Bound to 127.0.0.1 or the wildcard, or, for a dual-stack IPv6 socket, to
// "::" or "::ffff:127.0.0.1".
bool takesLoopbackConnections(nlmsghdr const* header, inet_diag_msg const* message)
{
    std::uint32_t const* address = message->id.idiag_src;
    if (message->idiag_family == AF_INET)
        return address[0] == htonl(INADDR_LOOPBACK) || address[0] == htonl(INADDR_ANY);
    if (message->idiag_family != AF_INET6 || isV6Only(header, message) || address[0] != 0 || address[1] != 0)
        return false;
    bool const wildcard = address[2] == 0 && address[3] == 0;
    return wildcard || isMappedV4(address, htonl(INADDR_LOOPBACK));
}

struct DiagRequest
{
    nlmsghdr header;
    inet_diag_req_v2 body;
};

DiagRequest diagRequest(int family, std::uint32_t state, std::uint16_t flags)
{
    DiagRequest request = {};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = flags;
    request.body.sdiag_family = static_cast<std::uint8_t>(family);
    request.body.sdiag_protocol = IPPROTO_TCP;
    request.body.idiag_states = 1u << state;
    request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    return request;
}

// Without NLM_F_DUMP the kernel looks the socket up in its connection hash
// and answers with that one socket, or with an error (ENOENT when none).
// The IPv4 look-up also finds a dual-stack socket connected v4-mapped.
DiagRequest exactRequest(ZVPipe_PeerTuple const& tuple)
{
    DiagRequest request = diagRequest(AF_INET, kTcpEstablishedState, NLM_F_REQUEST);
    request.body.id.idiag_src[0] = tuple.peerAddress;
    request.body.id.idiag_sport = tuple.peerPort;
    request.body.id.idiag_dst[0] = tuple.localAddress;
    request.body.id.idiag_dport = tuple.localPort;
    return request;
}

bool sendRequest(int fd, DiagRequest const& request)
{
    sockaddr_nl kernel = {};
    kernel.nl_family = AF_NETLINK;
    return ::sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
           static_cast<ssize_t>(sizeof request);
}

ZVScopedFd openDiagSocket()
{
    ZVScopedFd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!fd)
        zvErrorLog().LogPrintf("sock_diag socket failed with error: %d / %s", errno, std::strerror(errno));
    return fd;
}

void takeSocket(nlmsghdr const* header, SocketMatch const& match, ListenerOwners& owners)
{
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return;
    auto const* message = static_cast<inet_diag_msg const*>(NLMSG_DATA(header));
    if (match(header, message))
        owners.add(message->idiag_uid);
}

// Reads the dump to its end; false on an error message or a failed read.
bool readDump(int fd, SocketMatch const& match, ListenerOwners& owners)
{
    alignas(nlmsghdr) char buffer[32768];
    for (;;) {
        ssize_t const got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        // Wider than nlmsg_len, so that NLMSG_OK compares without a sign change.
        long length = got;
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, length);
             header = NLMSG_NEXT(header, length)) {
            if (header->nlmsg_type == NLMSG_DONE)
                return true;
            if (header->nlmsg_type == NLMSG_ERROR)
                return false;
            takeSocket(header, match, owners);
        }
    }
}

bool collectSockets(int family, std::uint32_t state, SocketMatch const& match, ListenerOwners& owners)
{
    ZVScopedFd const fd = openDiagSocket();
    if (!fd)
        return false;
    bool const done = sendRequest(fd.get(), diagRequest(family, state, NLM_F_REQUEST | NLM_F_DUMP)) &&
                      readDump(fd.get(), match, owners);
    if (!done)
        zvErrorLog().LogPrintf("sock_diag dump of family %d failed.", family);
    return done;
}

bool singleOwner(ListenerOwners const& owners, uid_t& owner)
{
    if (!owners.any || owners.mixed)
        return false;
    owner = owners.owner;
    return true;
}

bool sameAddress(std::uint8_t family, std::uint32_t const* address, std::uint32_t v4)
{
    return family == AF_INET ? address[0] == v4 : family == AF_INET6 && isMappedV4(address, v4);
}

// The far end's socket: its source is our peer address, its destination
// our local one.
bool isPeerEnd(inet_diag_msg const& message, ZVPipe_PeerTuple const& tuple)
{
    return message.id.idiag_sport == tuple.peerPort && message.id.idiag_dport == tuple.localPort &&
           sameAddress(message.idiag_family, message.id.idiag_src, tuple.peerAddress) &&
           sameAddress(message.idiag_family, message.id.idiag_dst, tuple.localAddress);
}

// The peer's address is asked of the socket unless the caller knows it,
// having just connected to it.
bool connectionOf(int socket, sockaddr const* knownPeer, ZVPipe_PeerTuple& tuple)
{
    sockaddr_in local = {};
    sockaddr_in peer = {};
    socklen_t localLength = sizeof local;
    socklen_t peerLength = sizeof peer;
    if (knownPeer != nullptr && knownPeer->sa_family == AF_INET)
        std::memcpy(&peer, knownPeer, sizeof peer);
    else if (knownPeer != nullptr || ::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
        return false;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 || peer.sin_family != AF_INET)
        return false;
    tuple = {.peerAddress = peer.sin_addr.s_addr,
             .peerPort = peer.sin_port,
             .localAddress = local.sin_addr.s_addr,
             .localPort = local.sin_port};
    return true;
}

// The kernel answers an exact request at once, from within the send.
bool readPeerAnswer(int fd, ZVPipe_PeerTuple const& tuple, ZVPipe_FarEnd end, uid_t& owner)
{
    alignas(nlmsghdr) char buffer[8192];
    ssize_t got = 0;
    do
        got = ::recv(fd, buffer, sizeof buffer, 0);
    while (got < 0 && errno == EINTR);
    return got > 0 && zvPipeReadPeerAnswer(buffer, static_cast<std::size_t>(got), tuple, end, owner);
}

} // namespace

bool zvPipeFindListenerOwner(unsigned port, uid_t& owner)
{
    SocketMatch const listener = [port](nlmsghdr const* header, inet_diag_msg const* message) {
        return message->idiag_state == kTcpListenState && ntohs(message->id.idiag_sport) == port &&
               takesLoopbackConnections(header, message);
    };
    ListenerOwners owners;
    return collectSockets(AF_INET, kTcpListenState, listener, owners) &&
           collectSockets(AF_INET6, kTcpListenState, listener, owners) && singleOwner(owners, owner);
}

// An answer for another socket, a closing or time-wait one (which the
// kernel reports as owned by root) or a client's that no process holds any
// more is refused, as the peer is then not the one that connected, or gone.
// A server's end that waits in its listener's queue has no process yet but
// the listener's owner, which the kernel copied into it.
bool zvPipeReadPeerAnswer(void const* answer, std::size_t length, ZVPipe_PeerTuple const& tuple, ZVPipe_FarEnd end,
                          uid_t& owner)
{
    nlmsghdr header;
    inet_diag_msg message;
    if (length < NLMSG_LENGTH(sizeof message))
        return false;
    std::memcpy(&header, answer, sizeof header);
    if (header.nlmsg_type != SOCK_DIAG_BY_FAMILY || header.nlmsg_len < NLMSG_LENGTH(sizeof message) ||
        header.nlmsg_len > length)
        return false;
    std::memcpy(&message, static_cast<char const*>(answer) + NLMSG_HDRLEN, sizeof message);
    bool const held = message.idiag_inode != 0 || end == ZVPipe_FarEnd::Server;
    if (message.idiag_state != kTcpEstablishedState || !held || !isPeerEnd(message, tuple))
        return false;
    owner = message.idiag_uid;
    return true;
}

namespace {

// The exact look-ups run once per connection, so on a backend's road once
// per request: each thread keeps its socket for them. Every request reads
// its one answer, so none is left over for the next; after a failure the
// socket is made anew all the same.
ZVScopedFd& lookUpSocket()
{
    thread_local ZVScopedFd fd;
    if (!fd)
        fd = openDiagSocket();
    return fd;
}

bool findFarEndOwner(int socket, sockaddr const* peer, ZVPipe_FarEnd end, uid_t& owner)
{
    ZVPipe_PeerTuple tuple;
    if (!connectionOf(socket, peer, tuple))
        return false;
    ZVScopedFd& fd = lookUpSocket();
    if (!fd)
        return false;
    if (!sendRequest(fd.get(), exactRequest(tuple))) {
        zvErrorLog().LogPrintf("sock_diag look-up of a loopback peer failed.");
        fd.reset();
        return false;
    }
    bool const found = readPeerAnswer(fd.get(), tuple, end, owner);
    if (!found)
        fd.reset();
    return found;
}

} // namespace

bool zvPipeFindPeerOwner(int socket, uid_t& owner)
{
    return findFarEndOwner(socket, nullptr, ZVPipe_FarEnd::Client, owner);
}

bool zvPipeFindServerOwner(int socket, sockaddr const* server, uid_t& owner)
{
    return findFarEndOwner(socket, server, ZVPipe_FarEnd::Server, owner);
}
