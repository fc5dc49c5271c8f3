#pragma once
// The IPP messages of the questions to cupsd as they go on the wire: a
// request written as an HTTP POST of its IPP body, and an answer read with
// suspicion, its HTTP frame by the HTTP engine's own parser, then its IPP
// status and the attributes of one group, every length it gives checked
// against what came. What the messages ask and what their attributes mean
// is the questions' (ZVSchedulerQuestions.h); how they travel is the link's
// (ZVSchedulerLink.h).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

// IPP's delimiter and value tags that the questions and their answers use.
inline constexpr std::uint8_t kZVIppJobGroup = 0x02;
inline constexpr std::uint8_t kZVIppPrinterGroup = 0x04;
inline constexpr std::uint8_t kZVIppInteger = 0x21;
inline constexpr std::uint8_t kZVIppEnum = 0x23;
inline constexpr std::uint8_t kZVIppNameWithoutLanguage = 0x42;
inline constexpr std::uint8_t kZVIppKeyword = 0x44;
inline constexpr std::uint8_t kZVIppUri = 0x45;
// IPP's operations the questions ask, and the status of an unknown object.
inline constexpr std::uint16_t kZVIppGetJobAttributes = 0x0009;
inline constexpr std::uint16_t kZVIppGetPrinterAttributes = 0x000B;
inline constexpr std::uint16_t kZVIppNotFound = 0x0406;

// Of the job's question alone, kPolicy is cupsd telling all it was asked
// and kNoPolicy an answer without some of it.
enum class ZVPolicyReply
{
    kPolicy,    // cupsd named the policy
    kNoPolicy,  // cupsd answered without one
    kNoAnswer,  // cupsd did not answer (after a wait: not before its limit)
    kCancelled, // a SIGTERM ended the question
};

// Why an exchange with cupsd tells nothing: any reply but kPolicy, and
// what happened, in one line for the job's status.
struct ZVSchedulerFault
{
    ZVPolicyReply reply = ZVPolicyReply::kNoAnswer;
    std::string text;

    static ZVSchedulerFault NoPolicy(std::string why) { return {ZVPolicyReply::kNoPolicy, std::move(why)}; }
    static ZVSchedulerFault NoAnswer(std::string why) { return {ZVPolicyReply::kNoAnswer, std::move(why)}; }
};

// The start of a request: IPP/2.0, the operation, request id 1 and the
// operation group's charset and language.
std::string zvIppRequestStart(std::uint16_t operation);
// One attribute with one value; an empty name adds a value to the
// attribute before.
void zvAppendIppAttribute(std::string& ipp, std::uint8_t tag, std::string_view name, std::string_view value);
// IPP's integer: four bytes, most significant first, of value's low 32 bits.
std::string zvIppIntegerBytes(unsigned long value);

// How a request leaves its connection: open for another, or closed once
// answered.
enum class ZVAfterAnswer
{
    kKeepOpen,
    kClose,
};

// The IPP request, its end tag added, as HTTP/1.1 posts it. HTTP/1.1 keeps
// the connection open unless the request says otherwise.
std::string zvIppHttpPost(std::string ipp, ZVAfterAnswer after);

// How an answer's bytes, as far as they came, are framed.
enum class ZVAnswerFraming
{
    kHeaderPending, // the header has not ended yet
    kMalformed,     // a header the HTTP parser refuses, or a length and a transfer coding at once
    kTransferCoded, // a transfer coding (chunked): its end is not read here
    kSized,         // a Content-Length: the answer ends after that many bytes of body
    kToTheClose,    // neither: the answer runs to the close of its connection
};

struct ZVAnswerFrame
{
    ZVAnswerFraming framing = ZVAnswerFraming::kHeaderPending;
    unsigned long status = 0;     // the HTTP status, once the header parsed
    std::size_t headerLength = 0; // the header's bytes, its empty line included
    std::uint64_t bodyLength = 0; // kSized: the Content-Length
    bool keepsConnection = false; // kSized: the header leaves the connection open

    // kSized: whether size bytes of answer hold all of it.
    bool Whole(std::size_t size) const { return size >= headerLength && size - headerLength >= bodyLength; }
};

// The frame of an answer read so far, its header read by the HTTP
// engine's own parser.
ZVAnswerFrame zvSchedulerAnswerFrame(std::string_view answer);

// Why the HTTP answer has no IPP body to read (kNoAnswer when it ends
// before its header does or before the length its header gives, or when
// cupsd says it is busy); nothing when it has one (status 200), which body
// is then set to, cut to the length the header gives.
std::optional<ZVSchedulerFault> zvTakeIppBody(std::string_view answer, std::string_view& body);

struct ZVIppValue
{
    std::uint8_t tag = 0;
    std::string_view value;
};

// The first value of each attribute of one group, by name, and the names
// given more than once.
struct ZVIppValues
{
    std::map<std::string_view, ZVIppValue, std::less<>> first;
    std::set<std::string_view, std::less<>> repeated;

    auto find(std::string_view name) const { return first.find(name); }
    auto end() const { return first.end(); }

    // The attribute as IPP's integer (and enum, by its tag): four bytes,
    // two's complement, most significant first.
    std::optional<std::int64_t> IntegerOf(std::string_view name, std::uint8_t tag = kZVIppInteger) const;
    // A non-empty value of the syntax cupsd gives the attribute.
    std::optional<std::string> TextOf(std::string_view name, std::uint8_t syntax) const;
    // Why no copy of an asked attribute can be told for cupsd's: one named
    // twice, or in another letter case; nothing when none is.
    std::optional<std::string> Ambiguity(std::initializer_list<std::string_view> asked) const;
};

// The group's attributes of an IPP message (version, status, request id,
// groups) of a successful status; else why there are none (kNoAnswer when
// cupsd says it is busy).
std::optional<ZVSchedulerFault> zvReadIppMessage(std::string_view message, std::uint8_t group, ZVIppValues& values);
// The status of an IPP message, once its head came.
std::optional<std::uint16_t> zvIppStatusOf(std::string_view message);
