#include "ZVQueueOpPolicy.h"

#include "ZVBackendTrace.h"
#include "ZVConnect.h"
#include "ZVFdIO.h"
#include "ZVHttpHeaderParser.h"
#include "ZVScopedFd.h"
#include "ZVStringConv.h"
#include "ZVTraceFunction.h"
#include "ZVWireText.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace {

constexpr unsigned short kIppPort = 631;
constexpr char kPolicyName[] = "printer-op-policy";
// IPP's delimiter and value tags that the question and its answer use.
constexpr std::uint8_t kOperationGroup = 0x01;
constexpr std::uint8_t kEndOfAttributes = 0x03;
constexpr std::uint8_t kFirstValueTag = 0x10;
constexpr std::uint8_t kNameWithoutLanguage = 0x42;
constexpr std::uint8_t kKeyword = 0x44;
constexpr std::uint8_t kUri = 0x45;
constexpr std::uint8_t kCharset = 0x47;
constexpr std::uint8_t kNaturalLanguage = 0x48;
constexpr std::uint16_t kGetPrinterAttributes = 0x000B;
constexpr std::uint16_t kLastSuccessfulStatus = 0x00FF;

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

void appendAttribute(std::string& out, std::uint8_t tag, std::string_view name, std::string_view value)
{
    out.push_back(static_cast<char>(tag));
    appendTwoBytes(out, name.size());
    out.append(name);
    appendTwoBytes(out, value.size());
    out.append(value);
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

// The first value of the named attribute in the body's attribute groups,
// when it has the name syntax.
bool findPolicy(IppCursor& body, std::string& policy, char const*& reason)
{
    for (;;) {
        std::uint8_t tag = 0;
        if (!body.takeByte(tag)) {
            reason = "the IPP answer ends before its end tag";
            return false;
        }
        if (tag == kEndOfAttributes) {
            reason = "the IPP answer names no printer-op-policy";
            return false;
        }
        if (tag < kFirstValueTag)
            continue; // the start of another group
        std::string_view name;
        std::string_view value;
        if (!body.takeText(name) || !body.takeText(value)) {
            reason = "an attribute of the IPP answer is cut short";
            return false;
        }
        if (name == kPolicyName) {
            if (tag != kNameWithoutLanguage || value.empty()) {
                reason = "the printer-op-policy is not a name";
                return false;
            }
            policy.assign(value);
            return true;
        }
    }
}

// The IPP body of an HTTP answer whose status is 200, its header read by
// the HTTP engine's own parser.
bool ippBody(std::string_view answer, std::string_view& body, char const*& reason)
{
    ZVHttpHeaderParser header(ZVHttpHeaderParser::eResponseHeader);
    if (header.Parse(answer.data(), static_cast<unsigned long>(answer.size())) != 0) {
        reason = "the scheduler's answer has no whole HTTP header";
        return false;
    }
    if (header.GetResponseCode() != 200) {
        reason = "the scheduler did not answer with 200";
        return false;
    }
    body = answer.substr(header.GetHeaderLength());
    return true;
}

// The policy from the IPP message: version, status, request id, groups.
bool policyOfIppMessage(std::string_view message, std::string& policy, char const*& reason)
{
    IppCursor body(message);
    std::string_view version;
    std::uint16_t status = 0;
    std::string_view requestId;
    if (!body.take(2, version) || !body.takeTwoBytes(status) || !body.take(4, requestId)) {
        reason = "the IPP answer is cut short";
        return false;
    }
    if (status > kLastSuccessfulStatus) {
        reason = "the scheduler refused the question";
        return false;
    }
    return findPolicy(body, policy, reason);
}

class SchedulerAttempts final : public ZVConnectAttemptsIf
{
public:
    std::chrono::milliseconds waitLimit() override { return std::chrono::milliseconds(kZVQueuePolicyTimeoutMs); }
    bool prepare(int, addrinfo const&) override { return true; }
    void failed(addrinfo const&, ZVConnectStep, int) override {}
};

ZVScopedFd connectLocal(std::string const& path)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return ZVScopedFd();
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ZVScopedFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket || ::connect(socket.get(), reinterpret_cast<sockaddr const*>(&address), sizeof address) != 0)
        return ZVScopedFd();
    return socket;
}

// "host" or "host:port" (a bracketed IPv6 address keeps its colons).
ZVScopedFd connectNetwork(std::string const& server)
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
    SchedulerAttempts attempts;
    ZVConnectOutcome outcome = zvConnectEach(addresses.get(), attempts, ZVOnTimeOut::kNextAddress);
    if (!outcome.socket || !zvSetBlocking(outcome.socket.get()))
        return ZVScopedFd();
    return std::move(outcome.socket);
}

ZVScopedFd connectToScheduler(std::string const& server)
{
    ZVScopedFd socket = server.front() == '/' ? connectLocal(server) : connectNetwork(server);
    if (!socket)
        return socket;
    zvSetSocketWait(socket.get(), std::chrono::milliseconds(kZVQueuePolicyTimeoutMs), ZVSocketWait::kReceiveAndSend);
    return socket;
}

// The question is asked before the backend's signal handlers are set: a
// scheduler that closes early must not end the job with SIGPIPE.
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

std::string schedulerName()
{
    char const* named = std::getenv("CUPS_SERVER");
    return named != nullptr && *named != '\0' ? named : kZVSchedulerSocket;
}

} // namespace

std::string zvQueuePolicyRequest(std::string_view queue, ZVDestinationKind kind)
{
    std::string_view const folder = kind == ZVDestinationKind::kClass ? "classes/" : "printers/";
    std::string ipp = {'\x02', '\x00'};
    appendTwoBytes(ipp, kGetPrinterAttributes);
    ipp.append({'\x00', '\x00', '\x00', '\x01'}); // request id
    ipp.push_back(static_cast<char>(kOperationGroup));
    appendAttribute(ipp, kCharset, "attributes-charset", "utf-8");
    appendAttribute(ipp, kNaturalLanguage, "attributes-natural-language", "en");
    appendAttribute(ipp, kUri, "printer-uri", "ipp://localhost/" + std::string(folder) + escapedForURI(queue));
    appendAttribute(ipp, kKeyword, "requested-attributes", kPolicyName);
    ipp.push_back(static_cast<char>(kEndOfAttributes));
    return "POST / HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/ipp\r\nContent-Length: " +
           std::to_string(ipp.size()) + "\r\nConnection: close\r\n\r\n" + ipp;
}

std::string zvQueuePolicyFromAnswer(std::string_view answer, char const** reason)
{
    char const* why = nullptr;
    std::string_view body;
    std::string policy;
    if (!ippBody(answer, body, why) || !policyOfIppMessage(body, policy, why))
        policy.clear();
    if (reason != nullptr)
        *reason = why;
    return policy;
}

std::string zvAskQueueOpPolicy(char const* queue, ZVDestinationKind kind)
{
    ZVTraceFunction tracer(L"zvAskQueueOpPolicy", eFuncRetVoid, nullptr, true);
    if (queue == nullptr || *queue == '\0') {
        zvTraceRecord(tracer, L"No queue name to ask the scheduler about.");
        return {};
    }
    std::string const server = schedulerName();
    ZVScopedFd const socket = connectToScheduler(server);
    std::string answer;
    if (!socket || !sendAll(socket.get(), zvQueuePolicyRequest(queue, kind)) ||
        !zvReadToEnd(socket.get(), kZVMaxPolicyAnswerBytes, answer)) {
        zvTraceRecord(tracer, L"The scheduler at '", A2Wstring(server), L"' did not answer: errno=", errno);
        return {};
    }
    char const* reason = nullptr;
    std::string policy = zvQueuePolicyFromAnswer(answer, &reason);
    if (reason != nullptr)
        zvTraceRecord(tracer, L"No policy from the scheduler: ", A2Wstring(reason));
    zvTraceRecord(tracer, L"Queue '", A2Wstring(queue), L"' has the operation policy '", A2Wstring(policy), L"'.");
    return policy;
}
