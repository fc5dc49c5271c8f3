/*
 * Runs the server-message reader on one thread. serve loops: it connects with retries, waits on
 * the socket and the wake-up pair with no time limit, and reads one framed message each time the
 * socket is ready. A lost stream is dropped, and failurePause passes before the next connection.
 * m_running, which zvTerminate clears, ends every loop, and so does the thread's stopping state.
 */
#include "ZVMsgClientTCPThread.h"

#include "ZVConnect.h"
#include "ZVFdIO.h"
#include "ZVLastJobAccount.h"
#include "ZVMessageClientIf.h"
#include "ZVServerMessage.h"
#include "zvCFunctionTracer.h"
#include "zvErrorLog.h"

#include <cerrno>
#include <cstdint>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <vector>

namespace {

// The connection policy for the stream: each address gets connectWait, sockets need no
// preparation, and failed attempts are not reported.
class StreamAttempts : public ZVConnectAttemptsIf
{
public:
    explicit StreamAttempts(std::chrono::milliseconds limit) : m_limit(limit) {}
    std::chrono::milliseconds waitLimit() override { return m_limit; }
    bool prepare(int, addrinfo const&) override { return true; }
    void failed(addrinfo const&, ZVConnectStep, int) override {}

private:
    std::chrono::milliseconds m_limit;
};

// A short read counts as a failure, whether the stream ended, the readWait ran out or the read
// failed.
bool readWhole(int socket, void* buffer, std::size_t length)
{
    return zvReadAll(socket, buffer, length).end == ZVReadEnd::kFilled;
}

} // namespace

ZVMsgClientTCPThread::ZVMsgClientTCPThread(ZVMessageClientIf& messages, ZVMessageClientTiming timing)
    : ZVSocketPThread("ZVMsgClientThread"), m_messages(messages), m_timing(std::move(timing))
{
}

ZVMsgClientTCPThread::~ZVMsgClientTCPThread()
{
    zvTerminate();
}

int ZVMsgClientTCPThread::zvInitialize()
{
    return zvStartTraced("ZVMsgClientTCPThread::zvInitialize");
}

int ZVMsgClientTCPThread::zvTerminate()
{
    // Cleared before the base class stops the thread, so the loops in serve and
    // zvSetupSharedEngineSocket end. The stream is dropped only after that.
    m_running = false;
    ZVSocketPThread::zvTerminate();
    dropStream();
    return 0;
}

long ZVMsgClientTCPThread::zvThreadRun()
{
    zvCFunctionTracer tracer("ZVMsgClientTCPThread::zvThreadRun", nullptr, zvCFunctionTracer::eZVRetNone);
    zvServeTraced(tracer, [this] { serve(); });
    zvBroadcastShutdown();
    return 0;
}

void ZVMsgClientTCPThread::serve()
{
    m_running = true;
    while (m_running) {
        zvSetupSharedEngineSocket();
        ZVSocketPThreadWait const wait =
            zvWaitForSockets(m_iSharedEngineSocket.get(), POLLIN, std::chrono::milliseconds(-1));
        // This check comes before any read, so a stop never leads to reading from the socket.
        if (!m_running || zvThreadState() == kThreadStopping)
            break;
        // EINTR only restarts the wait. Any other poll failure drops the stream and pauses before
        // the next connection.
        if (wait.result < 0 && errno != EINTR) {
            zvErrorLog().LogPrintf("poll() failed. Will close socket, wait and continue. errno = %d", errno);
            dropStream();
            zvSleepUnlessWoken(m_timing.failurePause);
        } else if (wait.socketEvents != 0 && zvHandleVOKMsg() == MessageEnd::kStreamLost) {
            zvErrorLog().LogPrintf("Server-message stream lost - will reconnect.");
            dropStream();
            zvSleepUnlessWoken(m_timing.failurePause);
        }
        // The wake-up is drained in each round it fired, so a stale wake-up does not end the next
        // wait.
        if (wait.wokenUp)
            zvDrainWakeup();
    }
    zvErrorLog().LogPrintf("Shutdown signal detected - exiting.");
}

void ZVMsgClientTCPThread::zvSetupSharedEngineSocket()
{
    while (!m_iSharedEngineSocket && m_running && zvThreadState() != kThreadStopping) {
        if (connectOnce())
            return;
        zvErrorLog().LogPrintf("Can't connect to Shared Engine. Will sleep and try again.");
        zvSleepUnlessWoken(m_timing.connectRetry);
    }
}

bool ZVMsgClientTCPThread::connectOnce()
{
    ZVAddressList addresses;
    // With AI_NUMERICHOST the host must be a numeric IPv4 address, and no name lookup is made.
    if (zvResolveStream(m_timing.host.c_str(), m_timing.port, AF_INET, IPPROTO_TCP, AI_NUMERICHOST, addresses) != 0)
        return false;
    StreamAttempts attempts(m_timing.connectWait);
    ZVConnectOutcome outcome = zvConnectEach(addresses.get(), attempts, ZVOnTimeOut::kNextAddress);
    // A socket that cannot be made blocking counts as a failed attempt, so the caller retries
    // after connectRetry.
    if (!outcome.socket || !zvSetBlocking(outcome.socket.get()))
        return false;
    // The receive wait bounds a pause inside a message: a stalled read ends short, and the stream
    // counts as lost.
    zvSetSocketWait(outcome.socket.get(), m_timing.readWait, ZVSocketWait::kReceive);
    m_iSharedEngineSocket = std::move(outcome.socket);
    return true;
}

void ZVMsgClientTCPThread::dropStream()
{
    if (m_iSharedEngineSocket)
        ::shutdown(m_iSharedEngineSocket.get(), SHUT_RDWR);
    m_iSharedEngineSocket.reset();
}

ZVMsgClientTCPThread::MessageEnd ZVMsgClientTCPThread::zvHandleVOKMsg()
{
    std::uint32_t length = 0;
    if (!readWhole(m_iSharedEngineSocket.get(), &length, sizeof length))
        return MessageEnd::kStreamLost;
    // The body is never read past the limit, because the framing cannot be recovered. A length of
    // 65536 is taken, and 65537 ends the stream.
    if (length > kZVMaxServerMessageLength) {
        zvErrorLog().LogPrintf("Server message length above the limit: %u", length);
        return MessageEnd::kStreamLost;
    }
    std::string body(length, '\0');
    if (!readWhole(m_iSharedEngineSocket.get(), body.data(), length))
        return MessageEnd::kStreamLost;
    std::string text;
    if (acceptedText(body, text))
        m_messages.zvAddMsg(text.data(), static_cast<long>(text.size()));
    // An unreadable message, or one for another account, is dropped, but its framing was whole, so
    // the stream goes on.
    return MessageEnd::kHandled;
}

bool ZVMsgClientTCPThread::acceptedText(std::string const& body, std::string& text)
{
    // The account is read again for every message, so the accepted messages follow the account of
    // the latest job.
    zvCFRef const account = zvCopyLastJobAccountName();
    switch (zvReadServerMessage(body, account.get(), text)) {
    case ZVServerMessageResult::kForAccount:
        return true;
    case ZVServerMessageResult::kOtherAccount:
        zvErrorLog().LogPrintf("Account name does not match - ignore message.");
        return false;
    case ZVServerMessageResult::kUnreadable:
        zvErrorLog().LogPrintf("Can't read the server message.");
        return false;
    case ZVServerMessageResult::kEmpty:
        zvErrorLog().LogPrintf("VOK message is empty.");
        return false;
    }
    // Reached only for a result outside the listed cases.
    return false;
}
