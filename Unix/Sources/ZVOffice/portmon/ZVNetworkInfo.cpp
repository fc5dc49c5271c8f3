/*
 * Keeps one TCP connection to the printer and the process-wide timing that paces it.
 * ConnectSocket, or the thread from ConnectSocketAsync, runs connectLoop. That loop repeats
 * connectOnce, one connect through zvStartConnect and PrinterAttempt, with pauses until success, a
 * give-up error, the attempt limit or gError. Each public call first joins that thread through
 * settleAsync, so the socket has one user at a time. Sends go through sendLoop, which waits for
 * writability only when the socket is full; GetInput waits, then reads once.
 */
#include "ZVNetworkInfo.h"

#include "ZVConnect.h"
#include "ZVCupsSignals.h"
#include "ZVSignalWait.h"
#include "ZVTraceFunction.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

namespace {

// Read and replaced whole by the accessor and setter below, with no lock.
ZVPortMonitorTiming g_timing;

// Measured from the loop's start, so the first "cannot obtain" line appears only after 300 s
// without a connection.
constexpr std::chrono::seconds kReportInterval{300};
// sendfile moves at most about 2 GiB a call; a larger job takes several.
constexpr long long kSendFileStep = 1LL << 30;

// The connect attempts of one ConnectSocket: prepares the fresh socket the
// way the printer connection needs it and keeps why the connect failed.
class PrinterAttempt final : public ZVConnectAttemptsIf
{
public:
    PrinterAttempt(ZVTrace& scope, unsigned short localPort) : m_scope(scope), m_localPort(localPort) {}

    std::chrono::milliseconds waitLimit() override { return std::chrono::milliseconds(-1); }
    bool prepare(int socket, addrinfo const&) override;
    // Keeps only the last failure; connectOnce reads step() and error() afterwards to choose
    // between giving up and retrying.
    void failed(addrinfo const&, ZVConnectStep step, int error) override
    {
        m_step = step;
        m_error = error;
    }

    ZVConnectStep step() const { return m_step; }
    int error() const { return m_error; }

private:
    ZVTrace& m_scope;
    unsigned short m_localPort;
    ZVConnectStep m_step = ZVConnectStep::kConnect;
    int m_error = 0;
};

bool PrinterAttempt::prepare(int socket, addrinfo const&)
{
    int const on = 1;
    // SO_REUSEADDR lets a source port still held by an earlier connection's close be bound again;
    // failing to set it is only logged.
    if (::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        m_scope.log(L"setsockopt failed. Continue anyway");
    // Local port 0 means no bind, so the kernel picks the source port.
    if (m_localPort == 0)
        return true;
    m_scope.log(L"binding to local port ", m_localPort);
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_port = htons(m_localPort);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0)
        return true;
    // errno is saved before the trace calls and put back, so it still holds the bind's error on
    // return.
    int const error = errno;
    m_scope << eZVSeverityFatal;
    m_scope.log(L"bind() failed for local port", m_localPort, L", error ", error);
    errno = error;
    return false;
}

// Linux names a local port whose connection to this printer already exists
// EADDRNOTAVAIL where the bind of a taken port gives EADDRINUSE.
bool givesUpAtOnce(ZVConnectStep step, int error)
{
    // Only a failed socket(), a failed prepare, a taken local port or a cancel stop the loop at
    // once. Any other error, e.g. ECONNREFUSED from a printer that is off, is retried.
    return step == ZVConnectStep::kSocket || step == ZVConnectStep::kPrepare || error == EADDRINUSE ||
           error == EADDRNOTAVAIL || error == ECANCELED;
}

// The lines of a send that did not go smoothly; a send that did writes none,
// so that a large job costs no trace work per piece.
template <typename... Parts>
void traceSend(Parts const&... parts)
{
    ZVTraceFunction scope(L"ZVNetworkInfo::PrinterSend", eFuncRetVoid, nullptr, true);
    scope << eZVSeverityError;
    scope.log(parts...);
}

void traceSendFailure(int error)
{
    // A reset gets its own line, then the errno line as well.
    if (error == ECONNRESET)
        traceSend(L"Connection reset by remote end.");
    traceSend(L"send failed, lasterror = ", error);
}

bool wouldBlock(int error)
{
    // EINTR counts with these, so an interrupted call is tried again rather than failing the send
    // or read.
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

} // namespace

ZVPortMonitorTiming const& zvPortMonitorTiming()
{
    return g_timing;
}

void zvPortMonitorSetTiming(ZVPortMonitorTiming const& timing)
{
    g_timing = timing;
}

void zvPortMonitorSleep(std::chrono::milliseconds time)
{
    if (g_timing.sleep != nullptr)
        g_timing.sleep(time);
    else
        zvSignalAwareSleep(time);
}

ZVNetworkInfo::~ZVNetworkInfo()
{
    CloseSocket();
}

void ZVNetworkInfo::SetSocketAddress(unsigned long address, unsigned short port, unsigned short localPort)
{
    // Joins a running background connect first, so the address cannot change under it.
    settleAsync();
    if (address != 0)
        m_address = address;
    if (port != 0)
        m_port = port;
    if (localPort != 0)
        m_localPort = localPort == 0xFFFF ? 0 : localPort;
}

bool ZVNetworkInfo::ConnectSocket()
{
    settleAsync();
    return connectLoop();
}

bool ZVNetworkInfo::connectLoop()
{
    bool result = false;
    ZVTraceFunction scope(L"ZVNetworkInfo::ConnectSocket", eFuncRetBoolAlpha, &result, true);
    // A socket from an earlier connect, such as the hold-port-open thread's, is reused, not
    // replaced.
    if (connected()) {
        scope.log(L"Socket already open");
        return result = true;
    }
    auto lastReport = std::chrono::steady_clock::now();
    // With the defaults, 20 attempts 15 s apart: the last one starts at least 19 × 15 = 285 s
    // after the first.
    for (unsigned attempt = 1;; ++attempt) {
        Attempt const outcome = connectOnce();
        if (outcome != Attempt::kRetry)
            return result = outcome == Attempt::kConnected;
        // A cancel or the last allowed attempt ends the loop with false; m_lastError keeps the
        // last attempt's errno.
        if (gError != 0 || attempt >= g_timing.connectAttempts) {
            scope << eZVSeverityError;
            scope.log(L"Giving up the connection after ", attempt, L" attempts, error ", m_lastError);
            return result;
        }
        auto const now = std::chrono::steady_clock::now();
        if (now - lastReport >= kReportInterval) {
            scope << eZVSeverityError;
            scope.log(L"Cannot obtain connection ", m_lastError);
            lastReport = now;
        }
        zvPortMonitorSleep(g_timing.connectRetryPause);
    }
}

ZVNetworkInfo::Attempt ZVNetworkInfo::connectOnce()
{
    ZVTraceFunction scope(L"ZVNetworkInfo::connectOnce", eFuncRetVoid, nullptr, true);
    // m_address is stored in network byte order and goes in as it is, while the port is converted
    // with htons.
    sockaddr_in printer = {};
    printer.sin_family = AF_INET;
    printer.sin_port = htons(m_port);
    printer.sin_addr.s_addr = static_cast<in_addr_t>(m_address);
    addrinfo address = {};
    address.ai_family = AF_INET;
    address.ai_socktype = SOCK_STREAM;
    address.ai_protocol = IPPROTO_TCP;
    address.ai_addrlen = sizeof printer;
    address.ai_addr = reinterpret_cast<sockaddr*>(&printer);

    PrinterAttempt attempt(scope, m_localPort);
    ZVConnectOutcome outcome = zvStartConnect(address, attempt);
    int error = attempt.error();
    if (outcome.socket && outcome.connecting) {
        // The connect in progress is awaited without limit; any result other than kConnected drops
        // the socket, so the failure path below handles it.
        ZVConnectWait const wait = zvAwaitConnect(outcome.socket.get(), std::chrono::milliseconds(-1), error);
        if (wait != ZVConnectWait::kConnected)
            outcome.socket.reset();
    }
    if (!outcome.socket) {
        m_lastError = error;
        if (attempt.step() == ZVConnectStep::kSocket) {
            scope << eZVSeverityFatal;
            scope.log(L"socket() failed, lasterror = ", error);
        }
        return givesUpAtOnce(attempt.step(), error) ? Attempt::kGiveUp : Attempt::kRetry;
    }
    scope.log(L"Obtained successful connection!");
    // The only place m_disconnected becomes false, which makes connected() true.
    m_socket = std::move(outcome.socket);
    m_disconnected = false;
    return Attempt::kConnected;
}

bool ZVNetworkInfo::CloseSocket()
{
    settleAsync();
    bool closed = true;
    if (connected()) {
        // Marked first so connected() is false from here. shutdown gives the printer an orderly
        // end of the connection before the descriptor closes.
        m_disconnected = true;
        ::shutdown(m_socket.get(), SHUT_RDWR);
    }
    if (m_socket)
        closed = m_socket.close();
    return closed;
}

void ZVNetworkInfo::ResetSocket()
{
    settleAsync();
    if (!m_socket)
        return;
    // Linger on with time 0 makes close send a reset and discard unsent data instead of a normal
    // close.
    linger const reset = {1, 0};
    ::setsockopt(m_socket.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    m_disconnected = true;
    m_socket.close();
}

bool ZVNetworkInfo::ConnectSocketAsync()
{
    settleAsync();
    // Cleared before the thread starts, so the wait below cannot see an earlier run's true.
    m_holdFinished = false;
    try {
        m_holdThread = std::thread(&ZVNetworkInfo::holdPortOpen, this);
    } catch (std::system_error const&) {
        // Thread creation failed, so no connect was started.
        return false;
    }
    std::unique_lock lock(m_holdLock);
    // Waits at most asyncConnectWait (5 s by default) and returns true whether or not the connect
    // finished; the thread keeps trying, and the next call joins it.
    m_holdDone.wait_for(lock, g_timing.asyncConnectWait, [this] { return m_holdFinished; });
    return true;
}

void ZVNetworkInfo::holdPortOpen()
{
    connectLoop();
    std::lock_guard lock(m_holdLock);
    // Set under the lock so the waiter's predicate sees it; the notify ends that wait early.
    m_holdFinished = true;
    m_holdDone.notify_all();
}

void ZVNetworkInfo::settleAsync()
{
    // May block for the whole retry loop of a background connect.
    if (m_holdThread.joinable())
        m_holdThread.join();
}

std::chrono::milliseconds ZVNetworkInfo::waitFor(unsigned long timeout) const
{
    return timeout == kNoTimeout ? std::chrono::milliseconds(-1) : g_timing.ioWait;
}

int ZVNetworkInfo::PrinterSend(char const* data, int length, unsigned long timeout)
{
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of SIGPIPE.
    auto const sendSome = [this, data](long long from, long long count) {
        return ::send(m_socket.get(), data + from, static_cast<std::size_t>(count), MSG_NOSIGNAL);
    };
    // length is an int, so the count returned always fits back.
    return static_cast<int>(sendLoop(length, timeout, sendSome));
}

long long ZVNetworkInfo::PrinterSendFile(int file, long long length, unsigned long timeout)
{
    // The kernel moves the file's pages to the socket: no copy through this
    // process and no buffer of its own, whatever the job's size.
    auto const sendSome = [this, file](long long, long long count) {
        // A null offset makes sendfile read from the file's own offset and advance it, so each
        // call continues where the last ended. A 3.5 GiB job takes at least four calls of at most
        // 1 GiB.
        return ::sendfile(m_socket.get(), file, nullptr, static_cast<std::size_t>(std::min(count, kSendFileStep)));
    };
    return sendLoop(length, timeout, sendSome);
}

template <typename SendSome>
long long ZVNetworkInfo::sendLoop(long long length, unsigned long timeout, SendSome const& sendSome)
{
    settleAsync();
    // No socket: nothing is sent and 0 is returned without a trace.
    if (!m_socket)
        return 0;
    long long sent = 0;
    while (sent < length && gError == 0) {
        // Sending first and waiting only when the socket is full keeps a
        // large job at one system call per piece.
        ssize_t const n = sendSome(sent, length - sent);
        // errno is read at once, before any trace call can change it.
        int const error = n < 0 ? errno : 0;
        if (n > 0)
            sent += n;
        else if (n == 0) {
            traceSend(L"the data ended early");
            break;
        } else if (!wouldBlock(error)) {
            traceSendFailure(error);
            break;
        } else if (!awaitWritable(timeout))
            break;
    }
    if (sent < length)
        traceSend(L"only managed to send ", sent, L" of ", length, L" bytes");
    return sent;
}

bool ZVNetworkInfo::PrinterSendNow(char const* data, int length)
{
    settleAsync();
    if (!connected())
        return false;
    // MSG_DONTWAIT returns at once if the socket buffer is full. There is no loop and no gError
    // check, so this still goes out after a cancel.
    ssize_t const sent = ::send(m_socket.get(), data, static_cast<std::size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
    // A partial send counts as a failure; the rest is not retried.
    if (sent == length)
        return true;
    traceSend(L"the last word to the printer did not go, error ", sent < 0 ? errno : 0);
    return false;
}

bool ZVNetworkInfo::awaitWritable(unsigned long timeout)
{
    // A timeout only logs and waits again, so a send waits in ioWait steps without an overall
    // limit. Only readiness, an error or a signal ends the loop.
    for (;;) {
        ZVWaitResult const wait = zvWaitForDescriptor(m_socket.get(), ZVWaitFor::kWritable, waitFor(timeout));
        if (wait == ZVWaitResult::kReady)
            return true;
        if (wait != ZVWaitResult::kTimedOut) {
            // A wait ended by the signal is reported as ECANCELED.
            traceSend(L"Got socket error ", wait == ZVWaitResult::kSignalled ? ECANCELED : errno,
                      L" on select() for write.");
            return false;
        }
        traceSend(L"Select timed-out waiting to write");
    }
}

bool ZVNetworkInfo::GetInput(char* buffer, int size, int& received, unsigned long timeout)
{
    settleAsync();
    ZVTraceFunction scope(L"ZVNetworkInfo::GetInput", eFuncRetVoid, nullptr, true);
    received = 0;
    if (!m_socket) {
        scope.log(L"the socket is in an error state");
        return false;
    }
    auto const start = std::chrono::steady_clock::now();
    for (;;) {
        ZVWaitResult const wait = zvWaitForDescriptor(m_socket.get(), ZVWaitFor::kReadable, waitFor(timeout));
        if (wait == ZVWaitResult::kReady) {
            ssize_t const n = ::recv(m_socket.get(), buffer, static_cast<std::size_t>(size), 0);
            // A would-block or interrupted recv after readiness goes back to waiting.
            if (n < 0 && wouldBlock(errno))
                continue;
            // 0 means the printer closed the connection; that and an error both set received to
            // -1.
            if (n < 1) {
                scope.log(L"recv() returned '", n, L"', error '", n < 0 ? errno : 0, L"'");
                received = -1;
                return false;
            }
            received = static_cast<int>(n);
            return true;
        }
        if (wait != ZVWaitResult::kTimedOut) {
            scope.log(L"got socket error '", wait == ZVWaitResult::kSignalled ? ECANCELED : errno,
                      L"' on select() for read");
            return false;
        }
        scope << eZVSeverityWarning;
        scope.log(L"select timed out waiting to read");
        // Reached only with a finite timeout, since kNoTimeout waits without limit. With the
        // defaults the check first passes after the eighth timed-out wait: 8 × 30 s plus 7 × 1 s
        // pauses ≈ 247 s ≥ 241 s.
        if (std::chrono::steady_clock::now() - start >= g_timing.readGiveUp || gError != 0) {
            scope << eZVSeverityError;
            scope.log(L"giving up...");
            return false;
        }
        zvPortMonitorSleep(g_timing.shortPause);
    }
}
