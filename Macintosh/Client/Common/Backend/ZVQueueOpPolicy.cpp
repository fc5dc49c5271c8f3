#include "ZVQueueOpPolicy.h"

#include "ZVBackendTrace.h"
#include "ZVConnect.h"
#include "ZVFdIO.h"
#include "ZVHttpHeaderParser.h"
#include "ZVScopedFd.h"
#include "ZVSignalWait.h"
#include "ZVStringConv.h"
#include "ZVTraceFunction.h"
#include "ZVWireText.h"
#include "zvTextUtils.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <netdb.h>
#include <optional>
#include <set>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr unsigned short kIppPort = 631;
constexpr char kPolicyName[] = "printer-op-policy";
constexpr char kChangedName[] = "printer-config-change-time";
constexpr char kCreatedName[] = "time-at-creation";
constexpr char kCompletedName[] = "time-at-completed";
constexpr char kSubmittedToName[] = "printer-uri";
constexpr char kHeldByName[] = "job-printer-uri";
constexpr char kUserName[] = "job-originating-user-name";
constexpr char kJobStateName[] = "job-state";
// IPP's delimiter and value tags that the questions and their answers use.
constexpr std::uint8_t kOperationGroup = 0x01;
constexpr std::uint8_t kJobGroup = 0x02;
constexpr std::uint8_t kEndOfAttributes = 0x03;
constexpr std::uint8_t kPrinterGroup = 0x04;
constexpr std::uint8_t kFirstValueTag = 0x10;
constexpr std::uint8_t kInteger = 0x21;
constexpr std::uint8_t kEnum = 0x23;
constexpr std::uint8_t kNameWithoutLanguage = 0x42;
constexpr std::uint8_t kKeyword = 0x44;
constexpr std::uint8_t kUri = 0x45;
constexpr std::uint8_t kCharset = 0x47;
constexpr std::uint8_t kNaturalLanguage = 0x48;
constexpr std::uint16_t kGetJobAttributes = 0x0009;
constexpr std::uint16_t kGetPrinterAttributes = 0x000B;
constexpr std::uint16_t kLastSuccessfulStatus = 0x00FF;
constexpr std::uint16_t kNotFound = 0x0406;
// IPP's job states: those a job waits or runs in, and those it ended in.
constexpr std::int64_t kJobPending = 3;
constexpr std::int64_t kJobStopped = 6;
constexpr std::int64_t kJobCanceled = 7;
constexpr std::int64_t kJobCompleted = 9;
// The IPP and HTTP statuses of a scheduler that cannot answer just now.
constexpr std::uint16_t kServiceUnavailable = 0x0502;
constexpr std::uint16_t kBusy = 0x0507;
constexpr unsigned long kHttpOK = 200;
constexpr unsigned long kHttpServiceUnavailable = 503;
// What the job waits for while the scheduler does not answer.
constexpr char kSchedulerService[] = "the print scheduler (cupsd)";

using Clock = std::chrono::steady_clock;

void appendTwoBytes(std::string& out, std::size_t value)
{
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
    out.push_back(static_cast<char>(value & 0xFF));
}

// Percent-encoded but for RFC 3986's unreserved characters.
std::string escapedForURI(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char const c : text) {
        auto const byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        }
    }
    return out;
}

// An empty name adds a value to the attribute before.
void appendAttribute(std::string& out, std::uint8_t tag, std::string_view name, std::string_view value)
{
    out.push_back(static_cast<char>(tag));
    appendTwoBytes(out, name.size());
    out.append(name);
    appendTwoBytes(out, value.size());
    out.append(value);
}

// IPP/2.0, the operation, request id 1 and the operation group's charset
// and language.
std::string ippRequestStart(std::uint16_t operation)
{
    std::string ipp = {'\x02', '\x00'};
    appendTwoBytes(ipp, operation);
    ipp.append({'\x00', '\x00', '\x00', '\x01'});
    ipp.push_back(static_cast<char>(kOperationGroup));
    appendAttribute(ipp, kCharset, "attributes-charset", "utf-8");
    appendAttribute(ipp, kNaturalLanguage, "attributes-natural-language", "en");
    return ipp;
}

// How a request leaves its connection: open for another, or closed once
// answered.
enum class AfterAnswer
{
    kKeepOpen,
    kClose,
};

// The IPP request, its end tag added. HTTP/1.1 keeps the connection open
// unless the request says otherwise.
std::string httpPost(std::string ipp, AfterAnswer after)
{
    ipp.push_back(static_cast<char>(kEndOfAttributes));
    return "POST / HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/ipp\r\nContent-Length: " +
           std::to_string(ipp.size()) + (after == AfterAnswer::kClose ? "\r\nConnection: close" : "") + "\r\n\r\n" +
           ipp;
}

// Reads an IPP message front to back; every read checks what is left.
class IppCursor
{
public:
    explicit IppCursor(std::string_view bytes) : m_bytes(bytes) {}

    bool take(std::size_t count, std::string_view& out)
    {
        if (count > m_bytes.size() - m_at)
            return false;
        out = m_bytes.substr(m_at, count);
        m_at += count;
        return true;
    }
    bool takeByte(std::uint8_t& out)
    {
        std::string_view byte;
        if (!take(1, byte))
            return false;
        out = static_cast<std::uint8_t>(byte[0]);
        return true;
    }
    bool takeTwoBytes(std::uint16_t& out)
    {
        std::string_view two;
        if (!take(2, two))
            return false;
        out = static_cast<std::uint16_t>((static_cast<std::uint8_t>(two[0]) << 8) | static_cast<std::uint8_t>(two[1]));
        return true;
    }
    // A length-prefixed text (a name or a value).
    bool takeText(std::string_view& out)
    {
        std::uint16_t length = 0;
        return takeTwoBytes(length) && take(length, out);
    }

private:
    std::string_view m_bytes;
    std::size_t m_at = 0;
};

ZVQueuePolicyAnswer noPolicy(std::string why)
{
    return {ZVPolicyReply::kNoPolicy, {}, std::move(why)};
}

ZVQueuePolicyAnswer noAnswer(std::string why)
{
    return {ZVPolicyReply::kNoAnswer, {}, std::move(why)};
}

constexpr char kCutShort[] = "the connection closed before the whole answer";

struct IppValue
{
    std::uint8_t tag = 0;
    std::string_view value;
};
// The first value of each attribute of one group, by name, and the names
// given more than once.
struct IppValues
{
    std::map<std::string_view, IppValue, std::less<>> first;
    std::set<std::string_view, std::less<>> repeated;

    auto find(std::string_view name) const { return first.find(name); }
    auto end() const { return first.end(); }
};

// The attributes of the group asked for, read to the end tag; why not when
// the message breaks off first.
std::optional<std::string> readGroup(IppCursor& body, std::uint8_t group, IppValues& values)
{
    std::uint8_t current = 0;
    for (;;) {
        std::uint8_t tag = 0;
        if (!body.takeByte(tag))
            return "the IPP answer ends before its end tag";
        if (tag == kEndOfAttributes)
            return std::nullopt;
        if (tag < kFirstValueTag) {
            current = tag; // the start of another group
            continue;
        }
        std::string_view name;
        std::string_view value;
        if (!body.takeText(name) || !body.takeText(value))
            return "an attribute of the IPP answer is cut short";
        // An empty name adds a value to the attribute before: only the first counts.
        if (current == group && !name.empty() && !values.first.try_emplace(name, IppValue{tag, value}).second)
            values.repeated.insert(name);
    }
}

// cupsd keeps a second copy of a read-only attribute that a submitter put
// in its request and lists it beside its own, so of an attribute named
// twice no copy can be told for cupsd's. Its read-only check compares names
// with their letter case and its look-up does not: a job's owner can have
// cupsd replace its own attribute with one named in another case, which
// cupsd reads back as its own once it starts without its job cache.
std::optional<std::string> ambiguity(IppValues const& values, std::initializer_list<std::string_view> asked)
{
    for (std::string_view const name : asked) {
        if (values.repeated.contains(name))
            return "cupsd's answer is ambiguous: it names " + std::string(name) + " more than once";
        for (auto const& [named, value] : values.first) {
            if (named != name && zvCompareNoCase(named, name) == 0)
                return "cupsd's answer is ambiguous: it names " + std::string(named) + " in another letter case";
        }
    }
    return std::nullopt;
}

std::string ippStatusText(std::uint16_t status)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(status));
    return text;
}

// The group's attributes of an IPP message (version, status, request id,
// groups) of a successful status; else why there are none.
std::optional<ZVQueuePolicyAnswer> readIppMessage(std::string_view message, std::uint8_t group, IppValues& values)
{
    IppCursor body(message);
    std::string_view version;
    std::uint16_t status = 0;
    std::string_view requestId;
    if (!body.take(2, version) || !body.takeTwoBytes(status) || !body.take(4, requestId))
        return noPolicy("the IPP answer is cut short");
    if (status == kServiceUnavailable || status == kBusy)
        return noAnswer("cupsd is busy: IPP status " + ippStatusText(status));
    if (status > kLastSuccessfulStatus)
        return noPolicy("cupsd refused the question with IPP status " + ippStatusText(status));
    if (std::optional<std::string> broken = readGroup(body, group, values))
        return noPolicy(std::move(*broken));
    return std::nullopt;
}

// IPP's integer (and enum): four bytes, two's complement, most significant
// first.
std::optional<std::int64_t> integerOf(IppValues const& values, std::string_view name, std::uint8_t tag = kInteger)
{
    auto const found = values.find(name);
    if (found == values.end() || found->second.tag != tag || found->second.value.size() != 4)
        return std::nullopt;
    std::uint32_t bits = 0;
    for (char const byte : found->second.value)
        bits = (bits << 8) | static_cast<std::uint8_t>(byte);
    return static_cast<std::int32_t>(bits);
}

// A non-empty value of the syntax cupsd gives the attribute.
std::optional<std::string> textOf(IppValues const& values, std::string_view name, std::uint8_t syntax)
{
    auto const found = values.find(name);
    if (found == values.end() || found->second.tag != syntax || found->second.value.empty())
        return std::nullopt;
    return std::string(found->second.value);
}

ZVQueuePolicyAnswer policyOf(IppValues const& values)
{
    if (std::optional<std::string> twice = ambiguity(values, {kPolicyName, kChangedName}))
        return noPolicy(std::move(*twice));
    auto const policy = values.find(kPolicyName);
    if (policy == values.end())
        return noPolicy("the IPP answer names no printer-op-policy");
    if (policy->second.tag != kNameWithoutLanguage || policy->second.value.empty())
        return noPolicy("the printer-op-policy is not a name");
    ZVQueuePolicyAnswer answer{ZVPolicyReply::kPolicy, std::string(policy->second.value), {}};
    answer.changed = integerOf(values, kChangedName);
    return answer;
}

ZVJobAdmissionAnswer untold(char const* missing)
{
    return {ZVPolicyReply::kNoPolicy, {}, std::string("the IPP answer names no ") + missing};
}

ZVJobAdmissionAnswer admissionOf(IppValues const& values)
{
    if (std::optional<std::string> twice = ambiguity(values, {kCreatedName, kSubmittedToName, kHeldByName, kUserName}))
        return {ZVPolicyReply::kNoPolicy, {}, std::move(*twice)};
    std::optional<std::int64_t> const created = integerOf(values, kCreatedName);
    std::optional<std::string> submittedTo = textOf(values, kSubmittedToName, kUri);
    std::optional<std::string> heldBy = textOf(values, kHeldByName, kUri);
    std::optional<std::string> user = textOf(values, kUserName, kNameWithoutLanguage);
    if (!created)
        return untold(kCreatedName);
    if (!submittedTo)
        return untold(kSubmittedToName);
    if (!heldBy)
        return untold(kHeldByName);
    if (!user)
        return untold(kUserName);
    // A completion named twice or respelt is none: the run then takes the
    // job for one that never completed.
    std::optional<std::int64_t> const completed =
        ambiguity(values, {kCompletedName}) ? std::nullopt : integerOf(values, kCompletedName);
    return {ZVPolicyReply::kPolicy,
            {*created, std::move(*submittedTo), std::move(*heldBy), std::move(*user), completed},
            {}};
}

// Why the HTTP answer has no IPP body to read; nothing when it has one
// (status 200), which body is then set to, cut to the length the header
// gives.
std::optional<ZVQueuePolicyAnswer> takeIppBody(std::string_view answer, std::string_view& body)
{
    ZVAnswerFrame const frame = zvSchedulerAnswerFrame(answer);
    if (frame.framing == ZVAnswerFraming::kHeaderPending)
        return noAnswer(kCutShort);
    if (frame.framing == ZVAnswerFraming::kMalformed)
        return noPolicy("the scheduler's answer has no valid HTTP header");
    if (frame.status == kHttpServiceUnavailable)
        return noAnswer("cupsd is busy: HTTP status 503");
    if (frame.status != kHttpOK)
        return noPolicy("cupsd refused the question with HTTP status " + std::to_string(frame.status));
    if (frame.framing == ZVAnswerFraming::kTransferCoded)
        return noPolicy("the scheduler's answer has a transfer coding, not a length");
    body = answer.substr(frame.headerLength);
    if (frame.framing == ZVAnswerFraming::kSized && !frame.Whole(answer.size()))
        return noAnswer(kCutShort);
    if (frame.framing == ZVAnswerFraming::kSized)
        body = body.substr(0, static_cast<std::size_t>(frame.bodyLength));
    return std::nullopt;
}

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
std::optional<ZVReadEnd> waitForAnswer(int socket, Clock::time_point deadline)
{
    auto const left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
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
ZVReadResult readPiece(int socket, Clock::time_point deadline, char* buffer, std::size_t length)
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
std::optional<ZVReadEnd> readAnswer(int socket, Clock::time_point deadline, std::string& answer, ZVAnswerFrame& frame)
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
ZVQueuePolicyAnswer unfinished(ZVReadEnd end, int error)
{
    switch (end) {
    case ZVReadEnd::kSignalled:
        return {ZVPolicyReply::kCancelled, {}, {}};
    case ZVReadEnd::kTimedOut:
        return noAnswer("no whole answer in time");
    case ZVReadEnd::kFilled:
        return noPolicy("the answer is longer than any answer to the question");
    default:
        return noAnswer(errnoText("the connection failed", error));
    }
}

// The connection an attempt's requests go on, by the attempt's deadline:
// opened for the first, kept for the next while the answers leave it open.
class SchedulerLink
{
public:
    SchedulerLink(std::string const& server, Clock::time_point deadline) : m_server(server), m_deadline(deadline) {}

    // One request, answered to its end; why not when it was not. cupsd may
    // close a kept connection before it reads the next request: a request
    // on one that broke before any byte of its answer came goes again on a
    // new connection (the read-only question may be asked twice).
    std::optional<ZVQueuePolicyAnswer> Exchange(std::string const& request, std::string& answer)
    {
        if (m_socket) {
            std::optional<ZVQueuePolicyAnswer> failed = Ask(request, answer);
            if (!m_unheard)
                return failed;
        }
        if (std::optional<ZVQueuePolicyAnswer> failed = Connect())
            return failed;
        return Ask(request, answer);
    }

private:
    std::optional<ZVQueuePolicyAnswer> Connect()
    {
        auto const limit = std::chrono::ceil<std::chrono::milliseconds>(m_deadline - Clock::now());
        if (limit.count() <= 0)
            return noAnswer("no whole answer in time");
        errno = 0;
        m_socket = m_server.front() == '/' ? connectLocal(m_server, limit) : connectNetwork(m_server, limit);
        if (!m_socket)
            return noAnswer(errnoText(("cannot connect to " + m_server).c_str(), errno));
        return std::nullopt;
    }

    // The request on the open connection, which stays open only when the
    // answer ended by its length, exactly, and its header keeps it.
    std::optional<ZVQueuePolicyAnswer> Ask(std::string const& request, std::string& answer)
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
            return noAnswer(errnoText("the question could not be sent", error));
        if (end && *end != ZVReadEnd::kEndOfStream)
            return unfinished(*end, error);
        return std::nullopt;
    }

    std::string const& m_server;
    Clock::time_point m_deadline;
    ZVScopedFd m_socket;
    bool m_unheard = false; // the last request's connection broke before any byte of its answer
};

// The job's part of the question, once cupsd named the policy.
ZVJobAdmissionAnswer askJob(SchedulerLink& link, unsigned long cupsJobId)
{
    if (cupsJobId == 0)
        return {ZVPolicyReply::kNoPolicy, {}, "cupsd named no job"};
    std::string answer;
    if (std::optional<ZVQueuePolicyAnswer> failed =
            link.Exchange(zvJobAdmissionRequest(cupsJobId, ::geteuid() == 0), answer))
        return {failed->reply, {}, std::move(failed->text)};
    return zvJobAdmissionFromAnswer(answer);
}

// Both parts of one attempt, on one connection while cupsd keeps it; an
// attempt whose job part was not answered was not answered at all.
ZVQueuePolicyAnswer askServer(std::string const& server, std::string const& request, unsigned long cupsJobId,
                              std::chrono::milliseconds limit)
{
    SchedulerLink link(server, Clock::now() + limit);
    std::string text;
    if (std::optional<ZVQueuePolicyAnswer> failed = link.Exchange(request, text))
        return std::move(*failed);
    ZVQueuePolicyAnswer answer = zvQueuePolicyFromAnswer(text);
    if (answer.reply != ZVPolicyReply::kPolicy)
        return answer;
    answer.job = askJob(link, cupsJobId);
    if (answer.job.reply == ZVPolicyReply::kNoAnswer || answer.job.reply == ZVPolicyReply::kCancelled)
        return {answer.job.reply, {}, std::move(answer.job.text)};
    return answer;
}

std::string schedulerName()
{
    char const* named = std::getenv("CUPS_SERVER");
    return named != nullptr && *named != '\0' ? named : kZVSchedulerSocket;
}

void traceLine(std::string const& line)
{
    ZVTrace tracer(true);
    zvTraceRecord(tracer, A2Wstring(line));
}

void traceAdmission(ZVTraceFunction& tracer, unsigned long cupsJobId, ZVJobAdmissionAnswer const& job)
{
    if (job.reply != ZVPolicyReply::kPolicy) {
        zvTraceRecord(tracer, L"Nothing of job ", std::to_wstring(cupsJobId), L": ", A2Wstring(job.text));
        return;
    }
    ZVJobAdmission const& admission = job.admission;
    zvTraceRecord(tracer, L"Job ", std::to_wstring(cupsJobId), L" was created at ", std::to_wstring(admission.created),
                  L" for '", A2Wstring(admission.submittedTo), L"' and is held by '", A2Wstring(admission.heldBy),
                  L"' for '", A2Wstring(admission.user), L"'; it last completed at ",
                  admission.completed ? std::to_wstring(*admission.completed) : std::wstring(L"(never)"), L".");
}

// Get-Job-Attributes of the job, up to the attributes it asks for.
std::string jobRequestStart(unsigned long cupsJobId, bool asRoot)
{
    std::string ipp = ippRequestStart(kGetJobAttributes);
    appendAttribute(ipp, kUri, "printer-uri", "ipp://localhost/");
    std::string id;
    appendTwoBytes(id, (cupsJobId >> 16) & 0xFFFF);
    appendTwoBytes(id, cupsJobId & 0xFFFF);
    appendAttribute(ipp, kInteger, "job-id", id);
    // cupsd answers root's question without first looking up who else may
    // see the job's private values: 0.4 ms of each job's start-up. What it
    // answers here is public either way.
    if (asRoot)
        appendAttribute(ipp, kNameWithoutLanguage, "requesting-user-name", "root");
    return ipp;
}

// The status of an IPP message, once its head came.
std::optional<std::uint16_t> ippStatusOf(std::string_view message)
{
    IppCursor body(message);
    std::string_view version;
    std::uint16_t status = 0;
    if (!body.take(2, version) || !body.takeTwoBytes(status))
        return std::nullopt;
    return status;
}

} // namespace

std::string zvQueuePolicyRequest(std::string_view queue, ZVDestinationKind kind)
{
    std::string_view const folder = kind == ZVDestinationKind::kClass ? "classes/" : "printers/";
    std::string ipp = ippRequestStart(kGetPrinterAttributes);
    appendAttribute(ipp, kUri, "printer-uri", "ipp://localhost/" + std::string(folder) + escapedForURI(queue));
    appendAttribute(ipp, kKeyword, "requested-attributes", kPolicyName);
    appendAttribute(ipp, kKeyword, "", kChangedName);
    return httpPost(ipp, AfterAnswer::kKeepOpen);
}

std::string zvJobAdmissionRequest(unsigned long cupsJobId, bool asRoot)
{
    std::string ipp = jobRequestStart(cupsJobId, asRoot);
    // cupsd answers only the names asked as they are spelt, but takes an
    // attribute of another letter case for its own when it reads the job
    // back: only the whole job shows a name its owner respelt.
    appendAttribute(ipp, kKeyword, "requested-attributes", "all");
    return httpPost(ipp, AfterAnswer::kClose);
}

ZVAnswerFrame zvSchedulerAnswerFrame(std::string_view answer)
{
    ZVAnswerFrame frame;
    if (answer.find("\r\n\r\n") == std::string_view::npos)
        return frame;
    frame.framing = ZVAnswerFraming::kMalformed;
    ZVHttpHeaderParser header(ZVHttpHeaderParser::eResponseHeader);
    std::optional<std::uint64_t> length;
    if (header.Parse(answer.data(), static_cast<unsigned long>(answer.size())) != 0 ||
        header.GetContentLength(length) != 0)
        return frame;
    frame.status = header.GetResponseCode();
    frame.headerLength = header.GetHeaderLength();
    // With both, which one ends the answer would be a guess.
    if (header.GetFieldValue("Transfer-Encoding") != nullptr) {
        frame.framing = length ? ZVAnswerFraming::kMalformed : ZVAnswerFraming::kTransferCoded;
        return frame;
    }
    frame.framing = length ? ZVAnswerFraming::kSized : ZVAnswerFraming::kToTheClose;
    frame.bodyLength = length.value_or(0);
    frame.keepsConnection = length && !header.ClosesConnection();
    return frame;
}

ZVQueuePolicyAnswer zvQueuePolicyFromAnswer(std::string_view answer)
{
    std::string_view body;
    IppValues values;
    if (std::optional<ZVQueuePolicyAnswer> failed = takeIppBody(answer, body))
        return std::move(*failed);
    if (std::optional<ZVQueuePolicyAnswer> failed = readIppMessage(body, kPrinterGroup, values))
        return std::move(*failed);
    return policyOf(values);
}

ZVJobAdmissionAnswer zvJobAdmissionFromAnswer(std::string_view answer)
{
    std::string_view body;
    IppValues values;
    std::optional<ZVQueuePolicyAnswer> failed = takeIppBody(answer, body);
    if (!failed)
        failed = readIppMessage(body, kJobGroup, values);
    if (failed)
        return {failed->reply, {}, std::move(failed->text)};
    return admissionOf(values);
}

ZVJobRunsAgain ZVJobStatus::RunsAgain() const
{
    if (gone)
        return ZVJobRunsAgain::kNoMore;
    if (state && *state >= kJobPending && *state <= kJobStopped)
        return ZVJobRunsAgain::kMayRun;
    if (state && *state >= kJobCanceled && *state <= kJobCompleted)
        return ZVJobRunsAgain::kNoMore;
    return ZVJobRunsAgain::kUnknown;
}

ZVJobPresence ZVJobStatus::PresenceOf(std::int64_t at) const
{
    if (gone)
        return ZVJobPresence::kGone;
    if (!created)
        return ZVJobPresence::kUntold;
    return *created == at ? ZVJobPresence::kKept : ZVJobPresence::kGone;
}

std::string zvJobStatusRequest(unsigned long cupsJobId)
{
    std::string ipp = jobRequestStart(cupsJobId, true);
    appendAttribute(ipp, kKeyword, "requested-attributes", kJobStateName);
    appendAttribute(ipp, kKeyword, "", kCreatedName);
    return httpPost(ipp, AfterAnswer::kKeepOpen);
}

ZVJobStatus zvJobStatusFromAnswer(std::string_view answer)
{
    std::string_view body;
    IppValues values;
    if (takeIppBody(answer, body))
        return {};
    if (ippStatusOf(body) == kNotFound)
        return {true, std::nullopt, std::nullopt};
    if (readIppMessage(body, kJobGroup, values) || ambiguity(values, {kJobStateName, kCreatedName}))
        return {};
    return {false, integerOf(values, kJobStateName, kEnum), integerOf(values, kCreatedName)};
}

std::vector<ZVJobStatus> zvAskJobStatuses(std::vector<unsigned long> const& cupsJobIds, std::chrono::milliseconds limit)
{
    std::string const server = schedulerName();
    SchedulerLink link(server, Clock::now() + limit);
    std::vector<ZVJobStatus> statuses(cupsJobIds.size());
    for (std::size_t i = 0; i < cupsJobIds.size(); ++i) {
        std::string answer;
        if (link.Exchange(zvJobStatusRequest(cupsJobIds[i]), answer))
            break;
        statuses[i] = zvJobStatusFromAnswer(answer);
    }
    return statuses;
}

ZVQueuePolicyAnswer zvAskQueueOpPolicyOnce(char const* queue, ZVDestinationKind kind, unsigned long cupsJobId,
                                           std::chrono::milliseconds limit)
{
    ZVTraceFunction tracer(L"zvAskQueueOpPolicyOnce", eFuncRetVoid, nullptr, true);
    if (queue == nullptr || *queue == '\0') {
        zvTraceRecord(tracer, L"No queue name to ask the scheduler about.");
        return noPolicy("cupsd named no destination");
    }
    std::string const server = schedulerName();
    ZVQueuePolicyAnswer answer = askServer(server, zvQueuePolicyRequest(queue, kind), cupsJobId, limit);
    if (answer.reply == ZVPolicyReply::kPolicy) {
        zvTraceRecord(tracer, L"Queue '", A2Wstring(queue), L"' has the operation policy '", A2Wstring(answer.policy),
                      L"', changed at ", answer.changed ? std::to_wstring(*answer.changed) : L"(not said)", L".");
        traceAdmission(tracer, cupsJobId, answer.job);
    } else if (answer.reply != ZVPolicyReply::kCancelled)
        zvTraceRecord(tracer, L"No policy from the scheduler at '", A2Wstring(server), L"': ", A2Wstring(answer.text));
    return answer;
}

ZVPolicyQuestionTiming zvPolicyQuestionTiming()
{
    return {kZVQueuePolicyAttemptLimit, zvServiceWaitTiming()};
}

ZVQueuePolicyAnswer zvAskQueueOpPolicy(char const* queue, ZVDestinationKind kind, ZVCupsReporter const& reporter,
                                       unsigned long cupsJobId, ZVPolicyQuestionTiming const& timing)
{
    ZVQueuePolicyAnswer answer;
    ZVServiceWait wait(reporter, kSchedulerService, traceLine, timing.wait);
    ZVServiceWaitEnd const end = wait.Until([&](std::string& cause) {
        answer = zvAskQueueOpPolicyOnce(queue, kind, cupsJobId, timing.attempt);
        cause = answer.text;
        return answer.reply == ZVPolicyReply::kPolicy || answer.reply == ZVPolicyReply::kNoPolicy;
    });
    if (end == ZVServiceWaitEnd::kCancelled || answer.reply == ZVPolicyReply::kCancelled)
        return {ZVPolicyReply::kCancelled, {}, {}};
    if (end == ZVServiceWaitEnd::kGaveUp)
        return noAnswer(wait.HeldLine(cupsJobId));
    return answer;
}
