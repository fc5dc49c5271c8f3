// Who holds the far end of a loopback connection: the kernel's answer on
// real connections (ours, another user's, a dual-stack one, closed ones)
// and, read apart, on answers made by hand.
#include "Internal/ZVPipe_PeerAnswer.h"
#include "LoopbackListener.h"
#include "ZVPipe_PeerCheck.h"
#include "ZVScopedFd.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <functional>
#include <grp.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace zvtest;

// Sentinel preset into each out-parameter; the refusal tests check it survives, which shows that a
// refused answer leaves the owner unwritten.
constexpr uid_t kUntouched = 4242;

// Folds the look-up's success flag into the result, so a failure reads as nullopt and one
// EXPECT_EQ checks both the flag and the uid.
std::optional<uid_t> peerOwner(int socket)
{
    uid_t owner = kUntouched;
    if (!zvPipeFindPeerOwner(socket, owner))
        return std::nullopt;
    return owner;
}

TEST(ZVPipePeerOwnerTest, OurOwnConnectionsAreFoundAsOurs)
{
    LoopbackListener listener;
    for (bool const mapped : {false, true}) {
        SCOPED_TRACE(mapped ? "dual-stack client, v4-mapped" : "IPv4 client");
        ZVScopedFd const client = connectTo(listener.port(), mapped);
        // Only the mapped pass may skip, when the namespace lacks IPv6; a failed plain connect
        // fails at the next assert.
        if (!client && mapped)
            GTEST_SKIP() << "no IPv6 in this namespace";
        ASSERT_TRUE(client);
        ZVScopedFd const accepted = listener.accept();
        EXPECT_EQ(peerOwner(accepted.get()), ::getuid());
    }
}

// Connects as nobody from a child process that holds its socket until
// killed; its end is then found as nobody's.
TEST(ZVPipePeerOwnerTest, AnotherUsersConnectionIsFoundAsTheirs)
{
    passwd const* const nobody = ::getpwnam("nobody");
    if (::getuid() != 0 || nobody == nullptr)
        GTEST_SKIP() << "needs root and the user nobody";
    uid_t const nobodyUid = nobody->pw_uid;
    gid_t const nobodyGid = nobody->pw_gid;
    LoopbackListener listener;
    int const port = listener.port();
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Groups and gid are dropped before the uid, because once setuid gives up root the child
        // can no longer change them.
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobodyGid) != 0 || ::setuid(nobodyUid) != 0)
            ::_exit(1);
        // The child never closes this socket and waits in pause until killed, so when the parent
        // looks, the far end is still established and held by a process running as nobody.
        ZVScopedFd const held = connectTo(port, false);
        ::pause();
        ::_exit(held ? 0 : 1);
    }
    ZVScopedFd const accepted = listener.accept();
    EXPECT_EQ(peerOwner(accepted.get()), nobodyUid);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

// A client's look-up of the server it reached: a listener that never
// accepts still gives its owner to the connections waiting in its queue,
// so a squatter that only listens is found out as well as one that serves.
TEST(ZVPipePeerOwnerTest, AServersEndIsFoundAsItsListenersOwnerBeforeAndAfterTheAccept)
{
    passwd const* const nobody = ::getpwnam("nobody");
    if (::getuid() != 0 || nobody == nullptr)
        GTEST_SKIP() << "needs root and the user nobody";
    // The child makes its listener after fork under nobody, so the port it was given is passed
    // back through this pipe.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
            ::_exit(1);
        LoopbackListener const squatter;
        int const port = squatter.port();
        if (::write(ready[1], &port, sizeof port) != sizeof port)
            ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    int port = 0;
    // Blocks until the child has written, so the connect below only happens once the squatter
    // listens.
    ASSERT_EQ(::read(ready[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
    // The squatter never accepts, so this connection's server end waits in the listen queue with
    // no process holding it.
    ZVScopedFd const waiting = connectTo(port, false);
    uid_t owner = kUntouched;
    EXPECT_TRUE(waiting && zvPipeFindServerOwner(waiting.get(), nullptr, owner));
    EXPECT_EQ(owner, nobody->pw_uid);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);

    // The same look-up against our own listener, before and after the accept, shows the answer
    // does not change when the queued socket is taken by a process.
    LoopbackListener mine;
    ZVScopedFd const client = connectTo(mine.port(), false);
    owner = kUntouched;
    EXPECT_TRUE(client && zvPipeFindServerOwner(client.get(), nullptr, owner));
    EXPECT_EQ(owner, ::getuid()) << "not yet accepted";
    ZVScopedFd const accepted = mine.accept();
    owner = kUntouched;
    EXPECT_TRUE(zvPipeFindServerOwner(client.get(), nullptr, owner));
    EXPECT_EQ(owner, ::getuid()) << "accepted";
}

// A far end that closed is closing or gone: a closing socket no process
// holds is answered as owned by root, which must not pass for root's.
TEST(ZVPipePeerOwnerTest, AFarEndThatClosedIsNotFound)
{
    LoopbackListener listener;
    for (bool const reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "closed");
        ZVScopedFd client = connectTo(listener.port(), false);
        ASSERT_TRUE(client);
        ZVScopedFd const accepted = listener.accept();
        if (reset) {
            // A zero linger time makes close send a reset instead of an orderly shutdown, so both
            // ways of leaving are covered.
            linger const abort = {.l_onoff = 1, .l_linger = 0};
            ASSERT_EQ(::setsockopt(client.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort), 0);
        }
        client.reset();
        char byte = 0;
        // Once this end has seen the close, the far end has left the
        // established state.
        ASSERT_LE(::recv(accepted.get(), &byte, 1, 0), 0);
        EXPECT_EQ(peerOwner(accepted.get()), std::nullopt);
    }
}

TEST(ZVPipePeerOwnerTest, ASocketThatIsNotAConnectionHasNoPeer)
{
    // Never bound or connected, so the kernel has no connection to describe for it.
    ZVScopedFd const unconnected(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(unconnected);
    EXPECT_EQ(peerOwner(unconnected.get()), std::nullopt);
}

// The kernel's answer as it lays it out: a netlink header, then the
// socket's description (attributes would follow).
struct DiagAnswer
{
    nlmsghdr header;
    inet_diag_msg message;
};

constexpr std::uint32_t kPeerAddress = 0x0100007f;  // 127.0.0.1 in network order
constexpr std::uint32_t kLocalAddress = 0x0200007f; // 127.0.0.2

ZVPipe_PeerTuple const kTuple = {
    .peerAddress = kPeerAddress, .peerPort = htons(40000), .localAddress = kLocalAddress, .localPort = htons(1950)};

// Builds the one answer that must be accepted for kTuple as a client's end: established, held
// through a nonzero inode, owned by uid 1001. Each case below alters one field of it.
DiagAnswer establishedAnswer()
{
    DiagAnswer answer = {};
    answer.header.nlmsg_len = sizeof answer;
    answer.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    answer.message.idiag_family = AF_INET;
    // 1 is TCP_ESTABLISHED in the kernel's numbering of TCP states.
    answer.message.idiag_state = 1; // established
    answer.message.id.idiag_sport = kTuple.peerPort;
    answer.message.id.idiag_dport = kTuple.localPort;
    answer.message.id.idiag_src[0] = kPeerAddress;
    answer.message.id.idiag_dst[0] = kLocalAddress;
    answer.message.idiag_uid = 1001;
    // A nonzero inode means some file holds the socket; the cases set it to 0 to stand for an end
    // that no process holds.
    answer.message.idiag_inode = 777;
    return answer;
}

void mapAddress(std::uint32_t* address)
{
    address[3] = address[0];
    address[2] = htonl(0xffff);
    address[0] = 0;
}

// The struct's raw bytes, exactly sizeof answer long, as the reader would receive them from the
// netlink socket.
std::string bytesOf(DiagAnswer const& answer)
{
    return {reinterpret_cast<char const*>(&answer), sizeof answer};
}

// What the kernel sends when it has no such socket: an error that quotes
// the request.
std::string notFoundAnswer()
{
    // The layout of a netlink error: its header, the error record, then a copy of the request that
    // failed.
    struct
    {
        nlmsghdr header;
        nlmsgerr error;
        inet_diag_req_v2 request;
    } answer = {};
    answer.header.nlmsg_len = sizeof answer;
    answer.header.nlmsg_type = NLMSG_ERROR;
    // Netlink reports the error as a negative errno.
    answer.error.error = -ENOENT;
    return {reinterpret_cast<char const*>(&answer), sizeof answer};
}

struct DiagAnswerCase
{
    char const* name;
    std::function<void(DiagAnswer&)> change;
    // Empty when the reader must refuse the answer; otherwise, the uid it must report.
    std::optional<uid_t> owner;
};

TEST(ZVPipePeerOwnerTest, AnAnswerCountsOnlyForAnEstablishedHeldSocketOnTheExactConnection)
{
    DiagAnswerCase const cases[] = {
        {.name = "IPv4", .change = [](DiagAnswer&) {}, .owner = 1001},
        {.name = "dual-stack, v4-mapped",
         .change =
             [](DiagAnswer& a) {
                 a.message.idiag_family = AF_INET6;
                 mapAddress(a.message.id.idiag_src);
                 mapAddress(a.message.id.idiag_dst);
             },
         .owner = 1001},
        {.name = "time-wait, which the kernel reports as root's",
         .change =
             [](DiagAnswer& a) {
                 // 6 is TIME_WAIT. The kernel reports such sockets with uid 0 and inode 0, which
                 // must not be taken as root's.
                 a.message.idiag_state = 6;
                 a.message.idiag_uid = 0;
                 a.message.idiag_inode = 0;
             },
         .owner = std::nullopt},
        {.name = "closing, still held",
         .change = [](DiagAnswer& a) { a.message.idiag_state = 4; },
         .owner = std::nullopt},
        {.name = "held by no process",
         .change = [](DiagAnswer& a) { a.message.idiag_inode = 0; },
         .owner = std::nullopt},
        {.name = "another peer port",
         .change = [](DiagAnswer& a) { a.message.id.idiag_sport = htons(40001); },
         .owner = std::nullopt},
        {.name = "another local port",
         .change = [](DiagAnswer& a) { a.message.id.idiag_dport = htons(1951); },
         .owner = std::nullopt},
        {.name = "another peer address",
         .change = [](DiagAnswer& a) { a.message.id.idiag_src[0] = kLocalAddress; },
         .owner = std::nullopt},
        {.name = "another local address",
         .change = [](DiagAnswer& a) { a.message.id.idiag_dst[0] = kPeerAddress; },
         .owner = std::nullopt},
        {.name = "IPv6 addresses that are not v4-mapped",
         .change =
             [](DiagAnswer& a) {
                 a.message.idiag_family = AF_INET6;
                 // The addresses sit in word 3, but word 2 lacks the ffff marker, so they are not
                 // v4-mapped.
                 a.message.id.idiag_src[3] = kPeerAddress;
                 a.message.id.idiag_dst[3] = kLocalAddress;
             },
         .owner = std::nullopt},
        {.name = "another family",
         .change = [](DiagAnswer& a) { a.message.idiag_family = AF_UNIX; },
         .owner = std::nullopt},
        {.name = "another message type",
         .change = [](DiagAnswer& a) { a.header.nlmsg_type = NLMSG_DONE; },
         .owner = std::nullopt},
        {.name = "a length past the bytes",
         .change = [](DiagAnswer& a) { a.header.nlmsg_len = sizeof a + 1; },
         .owner = std::nullopt},
        {.name = "a length short of a description",
         .change = [](DiagAnswer& a) { a.header.nlmsg_len = sizeof a - 1; },
         .owner = std::nullopt},
    };
    for (auto const& diagCase : cases) {
        SCOPED_TRACE(diagCase.name);
        DiagAnswer answer = establishedAnswer();
        diagCase.change(answer);
        std::string const bytes = bytesOf(answer);
        uid_t owner = kUntouched;
        // Every case is read as a client's end, so an unheld socket is refused here.
        bool const found = zvPipeReadPeerAnswer(bytes.data(), bytes.size(), kTuple, ZVPipe_FarEnd::Client, owner);
        EXPECT_EQ(found, diagCase.owner.has_value());
        // A refused answer must leave the sentinel in place.
        EXPECT_EQ(owner, diagCase.owner.value_or(kUntouched));
    }
}

// Only a server's end may wait unheld in its listener's queue; a client's
// end without a process is a client that left.
TEST(ZVPipePeerOwnerTest, AnUnheldSocketCountsOnlyAsAServersEnd)
{
    DiagAnswer answer = establishedAnswer();
    // An inode of 0 stands for a connection that still waits, unaccepted, in a listener's queue.
    answer.message.idiag_inode = 0;
    std::string const bytes = bytesOf(answer);
    uid_t owner = kUntouched;
    EXPECT_FALSE(zvPipeReadPeerAnswer(bytes.data(), bytes.size(), kTuple, ZVPipe_FarEnd::Client, owner));
    // As a server's end the unheld socket counts, and its owner is taken from idiag_uid, which is
    // 1001 here.
    EXPECT_TRUE(zvPipeReadPeerAnswer(bytes.data(), bytes.size(), kTuple, ZVPipe_FarEnd::Server, owner));
    EXPECT_EQ(owner, 1001u);
}

TEST(ZVPipePeerOwnerTest, AnErrorOrATruncatedAnswerIsRefused)
{
    std::string const whole = bytesOf(establishedAnswer());
    // Three inputs: the kernel's not-found error, the valid answer cut one byte short, and an
    // empty buffer.
    for (std::string const& bytes : {notFoundAnswer(), whole.substr(0, whole.size() - 1), std::string()}) {
        uid_t owner = kUntouched;
        EXPECT_FALSE(zvPipeReadPeerAnswer(bytes.data(), bytes.size(), kTuple, ZVPipe_FarEnd::Client, owner))
            << bytes.size() << " bytes";
        EXPECT_EQ(owner, kUntouched);
    }
}

} // namespace
