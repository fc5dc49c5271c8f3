#include "ZVSchedulerLink.h"

#include "ZVConnect.h"
#include "ZVFdIO.h"
#include "ZVSignalWait.h"
#include "ZVWireText.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr unsigned short kIppPort = 631;

class SchedulerAttempts final : public ZVConnectAttemptsIf
{
public:
    explicit SchedulerAttempts(std::chrono::milliseconds limit) : m_limit(limit) {}
    std::chrono::milliseconds waitLimit() override { return m_limit; }
    bool prepare(int, addrinfo const&) override { return true; }
    void failed(addrinfo const&, ZVConnectStep, int error) override { m_error = error; }
    // Why the last address did not connect (ETIMEDOUT when it ran out of time).
    int lastError() const { return m_error; }

private:
    std::chrono::milliseconds m_limit;
    int m_error = 0;
};

// The time limit is set before the connection: a scheduler too busy to
// take it keeps a local connect waiting.
ZVScopedFd connectLocal(std::string const& path, std::chrono::milliseconds limit)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return ZVScopedFd();
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ZVScopedFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket || !zvSetSocketWait(socket.get(), limit, ZVSocketWait::kReceiveAndSend) ||
        ::connect(socket.get(), reinterpret_cast<sockaddr const*>(&address), sizeof address) != 0)
        return ZVScopedFd();
    return socket;
}

// "host" or "host:port" (a bracketed IPv6 address keeps its colons).
ZVScopedFd connectNetwork(std::string const& server, std::chrono::milliseconds limit)
{
    std::size_t const colon = server.rfind(':');
    bool const hasPort = colon != std::string::npos && server.find(']', colon) == std::string::npos;
    std::string host = hasPort ? server.substr(0, colon) : server;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    std::uint64_t port = kIppPort;
    if (hasPort && !zvReadDecimalLength(std::string_view(server).substr(colon + 1), 65535, port))
        return ZVScopedFd();
    ZVAddressList addresses;
    if (zvResolveStream(host.c_str(), static_cast<unsigned short>(port), AF_UNSPEC, IPPROTO_TCP, 0, addresses) != 0)
        return ZVScopedFd();
    SchedulerAttempts attempts(limit);
    ZVConnectOutcome outcome = zvConnectEach(addresses.get(), attempts, ZVOnTimeOut::kNextAddress);
    errno = attempts.lastError();
    if (!outcome.socket || !zvSetBlocking(outcome.socket.get()) ||
        !zvSetSocketWait(outcome.socket.get(), limit, ZVSocketWait::kReceiveAndSend))
        return ZVScopedFd();
    return std::move(outcome.socket);
}

// A scheduler that closes early must not end the asking program with
// SIGPIPE, which not every program that asks ignores.
bool sendAll(int socket, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t const sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Each read of the answer waits here for what is left of the attempt's
// time; a cancel ends the wait at once.
std::optional<ZVReadEnd> waitForAnswer(int socket, ZVSchedulerLink::Clock::time_point deadline)
{
    auto const left = std::chrono::ceil<std::chrono::milliseconds>(deadline - ZVSchedulerLink::Clock::now());
    if (left.count() <= 0)
        return ZVReadEnd::kTimedOut;
    switch (zvWaitForDescriptor(socket, ZVWaitFor::kReadable, left)) {
    case ZVWaitResult::kReady:
        return std::nullopt;
    case ZVWaitResult::kTimedOut:
        return ZVReadEnd::kTimedOut;
    case ZVWaitResult::kSignalled:
        return ZVReadEnd::kSignalled;
    case ZVWaitResult::kFailed:
        break;
    }
    return ZVReadEnd::kFailed;
}

// One read of what has come, after the wait for it: kFilled when count
// bytes came (as many as one read gave), else how the stream ended.
ZVReadResult readPiece(int socket, ZVSchedulerLink::Clock::time_point deadline, char* buffer, std::size_t length)
{
    for (;;) {
        if (std::optional<ZVReadEnd> const stop = waitForAnswer(socket, deadline))
            return {*stop, 0};
        ssize_t const got = ::read(socket, buffer, length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return {ZVReadEnd::kFailed, 0};
        return {got == 0 ? ZVReadEnd::kEndOfStream : ZVReadEnd::kFilled, static_cast<std::size_t>(got)};
    }
}

// The answer, by the deadline, read until its frame says it is whole, or
// to the close of the connection when its header gives no length. One of
// a frame that cannot end it is read no further: its reader says why it
// names nothing. No end when it ended by its frame; kFilled when it is
// longer than any answer may be.
std::optional<ZVReadEnd> readAnswer(int socket, ZVSchedulerLink::Clock::time_point deadline, std::string& answer,
                                    ZVAnswerFrame& frame)
{
    char chunk[4096];
    for (;;) {
        ZVReadResult const piece = readPiece(socket, deadline, chunk, sizeof chunk);
        if (piece.end != ZVReadEnd::kFilled)
            return piece.end;
        if (answer.size() + piece.count > kZVMaxPolicyAnswerBytes)
            return ZVReadEnd::kFilled;
        answer.append(chunk, piece.count);
        if (frame.framing == ZVAnswerFraming::kHeaderPending)
            frame = zvSchedulerAnswerFrame(answer);
        if (frame.framing == ZVAnswerFraming::kMalformed || frame.framing == ZVAnswerFraming::kTransferCoded ||
            (frame.framing == ZVAnswerFraming::kSized && frame.Whole(answer.size())))
            return std::nullopt;
    }
}

std::string errnoText(char const* what, int error)
{
    return error != 0 ? std::string(what) + ": " + std::strerror(error) : std::string(what);
}

// What an answer that did not come to its end says.
ZVSchedulerFault unfinished(ZVReadEnd end, int error)
{
    switch (end) {
    case ZVReadEnd::kSignalled:
        return {ZVPolicyReply::kCancelled, {}};
    case ZVReadEnd::kTimedOut:
        return ZVSchedulerFault::NoAnswer("no whole answer in time");
    case ZVReadEnd::kFilled:
        return ZVSchedulerFault::NoPolicy("the answer is longer than any answer to the question");
    default:
        return ZVSchedulerFault::NoAnswer(errnoText("the connection failed", error));
    }
}

} // namespace

std::string zvSchedulerName()
{
    char const* named = std::getenv("CUPS_SERVER");
    return named != nullptr && *named != '\0' ? named : kZVSchedulerSocket;
}

std::optional<ZVSchedulerFault> ZVSchedulerLink::Exchange(std::string const& request, std::string& answer)
{
    if (m_socket) {
        std::optional<ZVSchedulerFault> failed = Ask(request, answer);
        if (!m_unheard)
            return failed;
    }
    if (std::optional<ZVSchedulerFault> failed = Connect())
        return failed;
    return Ask(request, answer);
}

std::optional<ZVSchedulerFault> ZVSchedulerLink::Connect()
{
    auto const limit = std::chrono::ceil<std::chrono::milliseconds>(m_deadline - Clock::now());
    if (limit.count() <= 0)
        return ZVSchedulerFault::NoAnswer("no whole answer in time");
    errno = 0;
    m_socket = m_server.front() == '/' ? connectLocal(m_server, limit) : connectNetwork(m_server, limit);
    if (!m_socket)
        return ZVSchedulerFault::NoAnswer(errnoText(("cannot connect to " + m_server).c_str(), errno));
    return std::nullopt;
}

std::optional<ZVSchedulerFault> ZVSchedulerLink::Ask(std::string const& request, std::string& answer)
{
    ZVAnswerFrame frame;
    bool const sent = sendAll(m_socket.get(), request);
    std::optional<ZVReadEnd> const end =
        sent ? readAnswer(m_socket.get(), m_deadline, answer, frame) : ZVReadEnd::kFailed;
    int const error = errno;
    m_unheard = answer.empty() && (end == ZVReadEnd::kEndOfStream || end == ZVReadEnd::kFailed);
    if (end || !frame.keepsConnection || answer.size() - frame.headerLength != frame.bodyLength)
        m_socket.reset();
    if (!sent)
        return ZVSchedulerFault::NoAnswer(errnoText("the question could not be sent", error));
    if (end && *end != ZVReadEnd::kEndOfStream)
        return unfinished(*end, error);
    return std::nullopt;
}
