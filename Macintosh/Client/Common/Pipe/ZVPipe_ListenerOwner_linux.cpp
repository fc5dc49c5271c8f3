// The owner of a loopback socket, asked of the kernel through sock_diag: a
// dump of the TCP sockets in the states sought, per address family, of
// which a predicate picks the ones that count.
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
    bool const mappedLoopback = address[2] == htonl(0xffff) && address[3] == htonl(INADDR_LOOPBACK);
    return wildcard || mappedLoopback;
}

bool sendDumpRequest(int fd, int family, std::uint32_t state)
{
    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 body;
    } request = {};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.body.sdiag_family = static_cast<std::uint8_t>(family);
    request.body.sdiag_protocol = IPPROTO_TCP;
    request.body.idiag_states = 1u << state;
    request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel = {};
    kernel.nl_family = AF_NETLINK;
    return ::sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
           static_cast<ssize_t>(sizeof request);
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
    ZVScopedFd const fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!fd) {
        zvErrorLog().LogPrintf("sock_diag socket failed with error: %d / %s", errno, std::strerror(errno));
        return false;
    }
    bool const done = sendDumpRequest(fd.get(), family, state) && readDump(fd.get(), match, owners);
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

bool zvPipeFindPeerOwner(int socket, uid_t& owner)
{
    sockaddr_in local = {};
    sockaddr_in peer = {};
    socklen_t localLength = sizeof local;
    socklen_t peerLength = sizeof peer;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
        ::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 || peer.sin_family != AF_INET)
        return false;
    // The peer's own socket: its source is our peer address, its
    // destination our local one.
    SocketMatch const peerEnd = [&](nlmsghdr const*, inet_diag_msg const* message) {
        return message->idiag_family == AF_INET && message->id.idiag_sport == peer.sin_port &&
               message->id.idiag_dport == local.sin_port && message->id.idiag_src[0] == peer.sin_addr.s_addr &&
               message->id.idiag_dst[0] == local.sin_addr.s_addr;
    };
    ListenerOwners owners;
    return collectSockets(AF_INET, kTcpEstablishedState, peerEnd, owners) && singleOwner(owners, owner);
}
