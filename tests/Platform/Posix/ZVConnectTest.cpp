/*
 * Tests zvConnectEach, which walks an addrinfo list and tries each address through a
 * ZVConnectAttemptsIf, along with zvResolveStream and zvSetSocketWait. NumericList builds a fixed
 * list of loopback addresses so the order of attempts is known. RecordingAttempts logs each
 * prepared socket and each failure with its step and error, and FullListener fills a listener's
 * queue so a later connect stays pending. Together they check that refused addresses are skipped,
 * that a refusing preparation skips its address, and how a pending connect ends: by its own limit,
 * by the thread's ZVIODeadlineScope, or by a signal wake.
 */
#include "ZVConnect.h"
#include "ZVIODeadline.h"

#include "LoopbackListener.h"
#include "ZVSignalWait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using zvtest::LoopbackListener;

// A list of loopback addresses made by hand, so that the order of the
// attempts does not depend on a resolver.
class NumericList
{
public:
    // Both vectors are sized once and never grow, so the pointers from each entry into
    // m_addresses, and to the next entry, stay valid.
    explicit NumericList(std::vector<int> const& ports) : m_addresses(ports.size()), m_entries(ports.size())
    {
        for (std::size_t i = 0; i < ports.size(); ++i) {
            m_addresses[i].sin_family = AF_INET;
            m_addresses[i].sin_port = htons(static_cast<std::uint16_t>(ports[i]));
            m_addresses[i].sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            m_entries[i].ai_family = AF_INET;
            m_entries[i].ai_socktype = SOCK_STREAM;
            m_entries[i].ai_addr = reinterpret_cast<sockaddr*>(&m_addresses[i]);
            m_entries[i].ai_addrlen = sizeof(sockaddr_in);
            // Links each entry to the next, the way getaddrinfo's results are chained; the last
            // entry ends the list.
            m_entries[i].ai_next = i + 1 < ports.size() ? &m_entries[i + 1] : nullptr;
        }
    }
    addrinfo const* get() const { return m_entries.data(); }
    // Returns a pointer into the list, which tests compare with the outcome's address pointer to
    // tell which entry was used.
    addrinfo const* at(std::size_t i) const { return &m_entries[i]; }

private:
    std::vector<sockaddr_in> m_addresses;
    std::vector<addrinfo> m_entries;
};

struct Failure
{
    addrinfo const* address;
    ZVConnectStep step;
    int error;
};

class RecordingAttempts : public ZVConnectAttemptsIf
{
public:
    explicit RecordingAttempts(std::chrono::milliseconds limit = 2s) : m_limit(limit) {}
    std::chrono::milliseconds waitLimit() override { return m_limit; }
    bool prepare(int socket, addrinfo const&) override
    {
        prepared.push_back(socket);
        // Returns true when refuseWith is 0. Otherwise it sets errno to refuseWith and returns
        // false, which the tests expect to see recorded as a kPrepare failure with that error.
        return refuseWith == 0 || (errno = refuseWith, false);
    }
    void failed(addrinfo const& address, ZVConnectStep step, int error) override
    {
        // Keeps the address pointer, not a copy, so tests can compare it with NumericList::at.
        failures.push_back({&address, step, error});
    }

    std::vector<int> prepared;
    std::vector<Failure> failures;
    int refuseWith = 0;

private:
    std::chrono::milliseconds m_limit;
};

// A listener whose one-place queue is taken: connects to it stay pending.
struct FullListener
{
    LoopbackListener listener{0, 0};
    ZVScopedFd queued;
    FullListener()
    {
        NumericList const list({listener.port()});
        RecordingAttempts attempts;
        // The first connect takes the queue's one place. Keeping its socket in queued holds that
        // place for the listener's lifetime, so later connects to it stay pending.
        queued = zvConnectEach(list.get(), attempts, ZVOnTimeOut::kNextAddress).socket;
    }
};

TEST(ZVConnect, TriesEachAddressInTurnUntilOneConnects)
{
    LoopbackListener listener;
    int closed = 0;
    // Nothing accepts on the port returned through closed, so the first address is refused; the
    // kRefused failure with ECONNREFUSED below checks this.
    ZVScopedFd const held = zvtest::holdClosedPort(closed);
    NumericList const list({closed, listener.port()});
    RecordingAttempts attempts;
    ZVConnectOutcome const outcome = zvConnectEach(list.get(), attempts, ZVOnTimeOut::kNextAddress);
    ASSERT_TRUE(outcome.socket);
    EXPECT_EQ(outcome.address, list.at(1));
    EXPECT_FALSE(outcome.connecting);
    ASSERT_EQ(attempts.failures.size(), 1U);
    EXPECT_EQ(attempts.failures[0].address, list.at(0));
    EXPECT_EQ(attempts.failures[0].step, ZVConnectStep::kRefused);
    EXPECT_EQ(attempts.failures[0].error, ECONNREFUSED);
    // Both addresses were prepared: the preparation runs before every attempt, including the
    // refused one.
    EXPECT_EQ(attempts.prepared.size(), 2U);
    // The returned socket is left non-blocking and close-on-exec.
    int const flags = ::fcntl(outcome.socket.get(), F_GETFL);
    EXPECT_NE(flags & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(outcome.socket.get(), F_GETFD) & FD_CLOEXEC, 0);
    // The connection really reached the listener.
    EXPECT_TRUE(listener.accept());
}

TEST(ZVConnect, APreparationThatRefusesSkipsTheAddressWithItsError)
{
    LoopbackListener listener;
    NumericList const list({listener.port()});
    RecordingAttempts attempts;
    attempts.refuseWith = EADDRNOTAVAIL;
    // The only address is skipped, so no socket comes back.
    EXPECT_FALSE(zvConnectEach(list.get(), attempts, ZVOnTimeOut::kNextAddress).socket);
    ASSERT_EQ(attempts.failures.size(), 1U);
    EXPECT_EQ(attempts.failures[0].step, ZVConnectStep::kPrepare);
    EXPECT_EQ(attempts.failures[0].error, EADDRNOTAVAIL);
}

// A connect that is still pending when its wait runs out either fails the
// address (and the next one is tried) or ends the search still connecting.
TEST(ZVConnect, ATimeOutGoesOnOrKeepsTheConnectingSocket)
{
    FullListener full;
    ASSERT_TRUE(full.queued);
    LoopbackListener open;
    NumericList const list({full.listener.port(), open.port()});

    // The wait limit is 100 ms, and the connect to the full listener is still pending when it runs
    // out.
    RecordingAttempts goOn(100ms);
    ZVConnectOutcome const next = zvConnectEach(list.get(), goOn, ZVOnTimeOut::kNextAddress);
    EXPECT_EQ(next.address, list.at(1));
    ASSERT_EQ(goOn.failures.size(), 1U);
    EXPECT_EQ(goOn.failures[0].step, ZVConnectStep::kWait);
    EXPECT_EQ(goOn.failures[0].error, ETIMEDOUT);

    RecordingAttempts keep(100ms);
    // kKeepConnecting ends the search at the first address with its connect still pending, and
    // records no failure.
    ZVConnectOutcome const kept = zvConnectEach(list.get(), keep, ZVOnTimeOut::kKeepConnecting);
    EXPECT_TRUE(kept.socket);
    EXPECT_TRUE(kept.connecting);
    EXPECT_EQ(kept.address, list.at(0));
    EXPECT_TRUE(keep.failures.empty());
}

// The attempt's own limit is ten seconds; the thread's deadline, a tenth of
// that, ends it as a time-out that moves on to the next address.
TEST(ZVConnect, TheThreadsDeadlineCutsAPendingConnectShort)
{
    FullListener full;
    ASSERT_TRUE(full.queued);
    NumericList const list({full.listener.port()});
    RecordingAttempts attempts(10s);
    ZVIODeadlineScope const deadline(1s);
    ZVConnectOutcome const outcome = zvConnectEach(list.get(), attempts, ZVOnTimeOut::kNextAddress);
    EXPECT_FALSE(outcome.socket);
    ASSERT_EQ(attempts.failures.size(), 1U);
    EXPECT_EQ(attempts.failures[0].step, ZVConnectStep::kWait);
    EXPECT_EQ(attempts.failures[0].error, ETIMEDOUT);
    // The deadline stays marked as passed after the call returns.
    EXPECT_TRUE(zvIODeadlinePassed());
}

TEST(ZVConnect, ACancelEndsAPendingConnect)
{
    ASSERT_TRUE(zvSignalWakeOpen());
    FullListener full;
    NumericList const list({full.listener.port()});
    // The wake is notified before the call, so the pending connect's wait ends with ECANCELED. It
    // is cleared right after the call.
    RecordingAttempts attempts(-1ms);
    zvSignalWakeNotify();
    ZVConnectOutcome const outcome = zvConnectEach(list.get(), attempts, ZVOnTimeOut::kNextAddress);
    zvSignalWakeClear();
    EXPECT_FALSE(outcome.socket);
    ASSERT_EQ(attempts.failures.size(), 1U);
    EXPECT_EQ(attempts.failures[0].step, ZVConnectStep::kWait);
    EXPECT_EQ(attempts.failures[0].error, ECANCELED);
}

TEST(ZVConnect, ResolvesNumericHostsAndReportsResolverErrors)
{
    ZVAddressList list;
    // AI_NUMERICHOST takes the address as written, with no lookup; the port comes back in network
    // order.
    ASSERT_EQ(zvResolveStream("127.0.0.1", 4940, AF_INET, IPPROTO_TCP, AI_NUMERICHOST, list), 0);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->ai_socktype, SOCK_STREAM);
    EXPECT_EQ(ntohs(reinterpret_cast<sockaddr_in const*>(list->ai_addr)->sin_port), 4940);
    // A failed resolve returns the resolver's error code and leaves the list empty, even though it
    // held the earlier result.
    EXPECT_EQ(zvResolveStream("not a number", 1, AF_INET, 0, AI_NUMERICHOST, list), EAI_NONAME);
    EXPECT_FALSE(list);
}

// The limit reaches the kernel whole (which keeps it in clock ticks, rounded
// up), the send limit only where asked for.
TEST(ZVConnect, SetsTheSocketWaitsItIsAskedFor)
{
    // Reads a socket's timeout option back as a duration.
    auto const waitOf = [](int socket, int option) {
        timeval set{};
        socklen_t length = sizeof set;
        EXPECT_EQ(::getsockopt(socket, SOL_SOCKET, option, &set, &length), 0);
        return std::chrono::seconds(set.tv_sec) + std::chrono::microseconds(set.tv_usec);
    };
    for (auto const& [wait, which] :
         {std::pair{1500ms, ZVSocketWait::kReceiveAndSend}, std::pair{250ms, ZVSocketWait::kReceive},
          std::pair{30000ms, ZVSocketWait::kReceiveAndSend}}) {
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        ZVScopedFd const one(pair[0]), other(pair[1]);
        ASSERT_TRUE(zvSetSocketWait(one.get(), wait, which));
        // The check allows up to 10 ms more than was asked, to cover the kernel rounding the limit
        // up to whole clock ticks.
        auto const tick = 10ms;
        auto const receive = waitOf(one.get(), SO_RCVTIMEO);
        EXPECT_GE(receive, wait);
        EXPECT_LT(receive, wait + tick);
        auto const send = waitOf(one.get(), SO_SNDTIMEO);
        if (which == ZVSocketWait::kReceive) {
            // With kReceive only, the send timeout is left at zero.
            EXPECT_EQ(send, 0ms) << wait.count() << " ms";
        } else {
            EXPECT_GE(send, wait);
            EXPECT_LT(send, wait + tick);
        }
    }
    // A descriptor of -1 makes the call fail.
    EXPECT_FALSE(zvSetSocketWait(-1, 10ms, ZVSocketWait::kReceive));
}

} // namespace
