/*
 * Writes cupsd questions as IPP requests inside HTTP POSTs and reads cupsd's answers back.
 * zvIppRequestStart and zvAppendIppAttribute build the IPP body, and zvIppHttpPost adds the end
 * tag and the HTTP header. On the way back, zvSchedulerAnswerFrame reads the HTTP frame,
 * zvTakeIppBody turns it into an IPP body or a fault, and zvReadIppMessage checks the IPP status
 * and fills ZVIppValues through IppCursor and readGroup. Those values are views into the answer's
 * bytes, so the answer must outlive them.
 */
#include "ZVIppMessage.h"

#include "ZVHttpHeaderParser.h"
#include "zvTextUtils.h"

#include <cstdio>

namespace {

constexpr std::uint8_t kOperationGroup = 0x01;
constexpr std::uint8_t kEndOfAttributes = 0x03;
// Tags below this are delimiters that start a group or end the attributes; tags at or above it are
// value tags.
constexpr std::uint8_t kFirstValueTag = 0x10;
constexpr std::uint8_t kCharset = 0x47;
constexpr std::uint8_t kNaturalLanguage = 0x48;
// IPP's successful statuses run from zero to here; any higher status is a refusal.
constexpr std::uint16_t kLastSuccessfulStatus = 0x00FF;
// The IPP and HTTP statuses of a scheduler that cannot answer just now.
constexpr std::uint16_t kServiceUnavailable = 0x0502;
constexpr std::uint16_t kBusy = 0x0507;
constexpr unsigned long kHttpOK = 200;
constexpr unsigned long kHttpServiceUnavailable = 503;

constexpr char kCutShort[] = "the connection closed before the whole answer";

// Most significant byte first, keeping only the low 16 bits: 300 gives 0x01 0x2C.
void appendTwoBytes(std::string& out, std::size_t value)
{
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
    out.push_back(static_cast<char>(value & 0xFF));
}

// Reads an IPP message front to back; every read checks what is left.
class IppCursor
{
public:
    explicit IppCursor(std::string_view bytes) : m_bytes(bytes) {}

    bool take(std::size_t count, std::string_view& out)
    {
        // m_at never passes the size, so this subtraction cannot wrap, and it avoids the overflow
        // that m_at + count could cause.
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
        // A length of zero gives an empty view and still succeeds.
        return takeTwoBytes(length) && take(length, out);
    }

private:
    std::string_view m_bytes;
    std::size_t m_at = 0;
};

// The attributes of the group asked for, read to the end tag; why not when
// the message breaks off first.
std::optional<std::string> readGroup(IppCursor& body, std::uint8_t group, ZVIppValues& values)
{
    // Zero is no group tag, so attributes before the first group tag are never taken.
    std::uint8_t current = 0;
    for (;;) {
        std::uint8_t tag = 0;
        if (!body.takeByte(tag))
            return "the IPP answer ends before its end tag";
        if (tag == kEndOfAttributes)
            return std::nullopt;
        // A delimiter switches the current group; attributes of the other groups are still read
        // past, only not kept.
        if (tag < kFirstValueTag) {
            current = tag; // the start of another group
            continue;
        }
        std::string_view name;
        std::string_view value;
        if (!body.takeText(name) || !body.takeText(value))
            return "an attribute of the IPP answer is cut short";
        // An empty name adds a value to the attribute before: only the first counts.
        if (current == group && !name.empty() && !values.first.try_emplace(name, ZVIppValue{tag, value}).second)
            values.repeated.insert(name);
    }
}

std::string ippStatusText(std::uint16_t status)
{
    // Sized for "0x", four hex digits and the terminating NUL.
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(status));
    return text;
}

} // namespace

std::string zvIppRequestStart(std::uint16_t operation)
{
    // IPP version 2.0.
    std::string ipp = {'\x02', '\x00'};
    appendTwoBytes(ipp, operation);
    // The request id is always 1.
    ipp.append({'\x00', '\x00', '\x00', '\x01'});
    ipp.push_back(static_cast<char>(kOperationGroup));
    zvAppendIppAttribute(ipp, kCharset, "attributes-charset", "utf-8");
    zvAppendIppAttribute(ipp, kNaturalLanguage, "attributes-natural-language", "en");
    return ipp;
}

void zvAppendIppAttribute(std::string& ipp, std::uint8_t tag, std::string_view name, std::string_view value)
{
    ipp.push_back(static_cast<char>(tag));
    appendTwoBytes(ipp, name.size());
    ipp.append(name);
    appendTwoBytes(ipp, value.size());
    ipp.append(value);
}

std::string zvIppIntegerBytes(unsigned long value)
{
    std::string bytes;
    // For example, 70000 (0x00011170) becomes 00 01 11 70.
    appendTwoBytes(bytes, (value >> 16) & 0xFFFF);
    appendTwoBytes(bytes, value & 0xFFFF);
    return bytes;
}

std::string zvIppHttpPost(std::string ipp, ZVAfterAnswer after)
{
    // The end tag is added here, so every attribute must be appended before the request is posted.
    ipp.push_back(static_cast<char>(kEndOfAttributes));
    return "POST / HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/ipp\r\nContent-Length: " +
           std::to_string(ipp.size()) + (after == ZVAfterAnswer::kClose ? "\r\nConnection: close" : "") + "\r\n\r\n" +
           ipp;
}

ZVAnswerFrame zvSchedulerAnswerFrame(std::string_view answer)
{
    ZVAnswerFrame frame;
    // Without the empty line the header has not ended, and the frame keeps its default
    // kHeaderPending.
    if (answer.find("\r\n\r\n") == std::string_view::npos)
        return frame;
    // Set before parsing, so any parser failure returns a malformed frame.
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
    // An answer with no length and no coding ends at the close, so only a sized answer can keep
    // the connection open.
    frame.framing = length ? ZVAnswerFraming::kSized : ZVAnswerFraming::kToTheClose;
    frame.bodyLength = length.value_or(0);
    frame.keepsConnection = length && !header.ClosesConnection();
    return frame;
}

std::optional<ZVSchedulerFault> zvTakeIppBody(std::string_view answer, std::string_view& body)
{
    ZVAnswerFrame const frame = zvSchedulerAnswerFrame(answer);
    // The frame is checked before the status, because the status exists only once the header has
    // parsed.
    if (frame.framing == ZVAnswerFraming::kHeaderPending)
        return ZVSchedulerFault::NoAnswer(kCutShort);
    if (frame.framing == ZVAnswerFraming::kMalformed)
        return ZVSchedulerFault::NoPolicy("the scheduler's answer has no valid HTTP header");
    // Busy counts as no answer, like a cut-short answer, not as a refusal.
    if (frame.status == kHttpServiceUnavailable)
        return ZVSchedulerFault::NoAnswer("cupsd is busy: HTTP status 503");
    if (frame.status != kHttpOK)
        return ZVSchedulerFault::NoPolicy("cupsd refused the question with HTTP status " +
                                          std::to_string(frame.status));
    if (frame.framing == ZVAnswerFraming::kTransferCoded)
        return ZVSchedulerFault::NoPolicy("the scheduler's answer has a transfer coding, not a length");
    // A kToTheClose answer takes every byte after the header as its body.
    body = answer.substr(frame.headerLength);
    // For example, a 100-byte header, a length of 50 and only 120 bytes received is not whole, so
    // the answer counts as cut short.
    if (frame.framing == ZVAnswerFraming::kSized && !frame.Whole(answer.size()))
        return ZVSchedulerFault::NoAnswer(kCutShort);
    // Bytes past the length are dropped, such as the start of another answer on a connection kept
    // open.
    if (frame.framing == ZVAnswerFraming::kSized)
        body = body.substr(0, static_cast<std::size_t>(frame.bodyLength));
    return std::nullopt;
}

std::optional<std::int64_t> ZVIppValues::IntegerOf(std::string_view name, std::uint8_t tag) const
{
    auto const found = find(name);
    // Anything other than exactly four bytes under the expected tag is treated as absent.
    if (found == end() || found->second.tag != tag || found->second.value.size() != 4)
        return std::nullopt;
    std::uint32_t bits = 0;
    for (char const byte : found->second.value)
        bits = (bits << 8) | static_cast<std::uint8_t>(byte);
    // Converting through int32 gives two's complement, so FF FF FF FF reads as -1.
    return static_cast<std::int32_t>(bits);
}

std::optional<std::string> ZVIppValues::TextOf(std::string_view name, std::uint8_t syntax) const
{
    auto const found = find(name);
    // An empty value counts as absent.
    if (found == end() || found->second.tag != syntax || found->second.value.empty())
        return std::nullopt;
    return std::string(found->second.value);
}

// cupsd keeps a second copy of a read-only attribute that a submitter put
// in its request and lists it beside its own, so of an attribute named
// twice no copy can be told for cupsd's. Its read-only check compares names
// with their letter case and its look-up does not: a job's owner can have
// cupsd replace its own attribute with one named in another case, which
// cupsd reads back as its own once it starts without its job cache.
std::optional<std::string> ZVIppValues::Ambiguity(std::initializer_list<std::string_view> asked) const
{
    for (std::string_view const name : asked) {
        if (repeated.contains(name))
            return "cupsd's answer is ambiguous: it names " + std::string(name) + " more than once";
        for (auto const& [named, value] : first) {
            // An exact match is already counted in repeated; here only a name that differs in
            // letter case alone makes the answer ambiguous.
            if (named != name && zvCompareNoCase(named, name) == 0)
                return "cupsd's answer is ambiguous: it names " + std::string(named) + " in another letter case";
        }
    }
    return std::nullopt;
}

std::optional<ZVSchedulerFault> zvReadIppMessage(std::string_view message, std::uint8_t group, ZVIppValues& values)
{
    IppCursor body(message);
    std::string_view version;
    std::uint16_t status = 0;
    std::string_view requestId;
    // The version and the request id are read past but not checked.
    if (!body.take(2, version) || !body.takeTwoBytes(status) || !body.take(4, requestId))
        return ZVSchedulerFault::NoPolicy("the IPP answer is cut short");
    // Both busy statuses are above the successful range, so they are checked before the refusal
    // test.
    if (status == kServiceUnavailable || status == kBusy)
        return ZVSchedulerFault::NoAnswer("cupsd is busy: IPP status " + ippStatusText(status));
    if (status > kLastSuccessfulStatus)
        return ZVSchedulerFault::NoPolicy("cupsd refused the question with IPP status " + ippStatusText(status));
    // When the group breaks off, values may already hold some attributes.
    if (std::optional<std::string> broken = readGroup(body, group, values))
        return ZVSchedulerFault::NoPolicy(std::move(*broken));
    return std::nullopt;
}

std::optional<std::uint16_t> zvIppStatusOf(std::string_view message)
{
    IppCursor body(message);
    std::string_view version;
    std::uint16_t status = 0;
    if (!body.take(2, version) || !body.takeTwoBytes(status))
        return std::nullopt;
    return status;
}
