// The queue's operation policy and the job's admission asked of a scripted
// scheduler on a loopback port or a local socket (CUPS_SERVER names it, as
// cupsd names its socket to a backend): the requests' bytes, the answers
// read, what is no policy and what is no answer, and the wait while the
// scheduler does not answer.
#include "ZVSchedulerQuestions.h"

#include "CapturedStream.h"
#include "LoopbackListener.h"
#include "ScopedEnv.h"
#include "ScopedSignalHandler.h"
#include "TempDir.h"
#include "ZVCupsSignals.h"
#include "ZVFdIO.h"
#include "ZVSignalWait.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using zvtest::ListenerStep;
using zvtest::LoopbackListener;

std::string twoBytes(std::uint16_t value)
{
    return {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

// One attribute of an IPP message: tag, name, one value.
// The job's request as this process asks it.
std::string jobRequest(unsigned long cupsJobId)
{
    return zvJobAdmissionRequest(cupsJobId, ::geteuid() == 0);
}

std::string attribute(char tag, std::string const& name, std::string const& value)
{
    return tag + twoBytes(static_cast<std::uint16_t>(name.size())) + name +
           twoBytes(static_cast<std::uint16_t>(value.size())) + value;
}

// An IPP/2.0 message with the status, the operation group and, when
// group is not empty, a group of that tag (the printer's by default) that
// holds it.
std::string ippMessage(std::uint16_t status, std::string const& group, char groupTag = '\x04')
{
    std::string body = std::string("\x02\x00", 2) + twoBytes(status) + std::string("\x00\x00\x00\x01", 4) + "\x01" +
                       attribute('\x47', "attributes-charset", "utf-8") +
                       attribute('\x48', "attributes-natural-language", "en");
    if (!group.empty())
        body += groupTag + group;
    return body + "\x03";
}

// fields: any further header lines, each with its line end.
std::string httpAnswer(std::string const& body, char const* statusLine = "HTTP/1.1 200 OK",
                       std::string const& fields = "")
{
    return std::string(statusLine) +
           "\r\nContent-Type: application/ipp\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + fields +
           "\r\n" + body;
}

std::string policyAttribute(std::string const& policy)
{
    return attribute('\x42', "printer-op-policy", policy); // nameWithoutLanguage
}

// IPP's integer: four bytes, most significant first.
std::string integerAttribute(std::string const& name, std::uint32_t value)
{
    return attribute('\x21', name,
                     twoBytes(static_cast<std::uint16_t>(value >> 16)) +
                         twoBytes(static_cast<std::uint16_t>(value & 0xFFFF)));
}

std::string uriAttribute(std::string const& name, std::string const& uri)
{
    return attribute('\x45', name, uri);
}

std::string userAttribute(std::string const& name, std::string const& user)
{
    return attribute('\x42', name, user); // nameWithoutLanguage
}

// The job group cupsd gives a job of jdoe's sent to Floor_2 at 1797414394.
std::string const kJobGroup = integerAttribute("time-at-creation", 1797414394) +
                              uriAttribute("printer-uri", "ipp://localhost/printers/Floor_2") +
                              uriAttribute("job-printer-uri", "ipp://localhost/printers/Floor_2") +
                              userAttribute("job-originating-user-name", "jdoe");

std::string jobAnswer(std::string const& group = kJobGroup, std::uint16_t status = 0)
{
    return httpAnswer(ippMessage(status, group, '\x02'));
}

// The end of each request: its last requested attribute, then the end tag.
constexpr char kPolicyAsked[] = "printer-config-change-time\x03";
constexpr char kJobAsked[] = "all\x03";

// A class has a policy of its own, asked under the classes' resource. The
// connection stays open for the job's question.
TEST(QueueOpPolicy, TheRequestAsksForTheOnePolicyOfTheQueueOrClass)
{
    struct Case
    {
        ZVDestinationKind kind;
        char const* uri;
    } const cases[] = {
        {ZVDestinationKind::kPrinter, "ipp://localhost/printers/Floor%203%2Fa_b"},
        {ZVDestinationKind::kClass, "ipp://localhost/classes/Floor%203%2Fa_b"},
    };
    for (Case const& c : cases) {
        std::string const ipp =
            std::string("\x02\x00\x00\x0b\x00\x00\x00\x01\x01", 9) + attribute('\x47', "attributes-charset", "utf-8") +
            attribute('\x48', "attributes-natural-language", "en") + attribute('\x45', "printer-uri", c.uri) +
            attribute('\x44', "requested-attributes", "printer-op-policy") +
            attribute('\x44', "", "printer-config-change-time") + "\x03";
        EXPECT_EQ(zvQueuePolicyRequest("Floor 3/a_b", c.kind),
                  "POST / HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/ipp\r\nContent-Length: " +
                      std::to_string(ipp.size()) + "\r\n\r\n" + ipp)
            << c.uri;
    }
}

// cupsd reads the job's id as a four-byte integer and answers an attribute
// its owner respelt in another letter case only when asked for all. The
// job's question is the last of its connection; root's names root.
TEST(QueueOpPolicy, TheJobsRequestAsksWhenWhereAndForWhomTheJobWasAccepted)
{
    for (bool const asRoot : {false, true}) {
        for (unsigned long const id : {7UL, 70000UL}) {
            std::string const ipp = std::string("\x02\x00\x00\x09\x00\x00\x00\x01\x01", 9) +
                                    attribute('\x47', "attributes-charset", "utf-8") +
                                    attribute('\x48', "attributes-natural-language", "en") +
                                    attribute('\x45', "printer-uri", "ipp://localhost/") +
                                    integerAttribute("job-id", static_cast<std::uint32_t>(id)) +
                                    (asRoot ? attribute('\x42', "requesting-user-name", "root") : "") +
                                    attribute('\x44', "requested-attributes", "all") + "\x03";
            EXPECT_EQ(zvJobAdmissionRequest(id, asRoot),
                      "POST / HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/ipp\r\nContent-Length: " +
                          std::to_string(ipp.size()) + "\r\nConnection: close\r\n\r\n" + ipp)
                << id << (asRoot ? " as root" : "");
        }
    }
}

// Only a whole successful answer names a policy. Whatever else cupsd
// answers names none, which the rules take for a submitter nobody checked;
// an answer that never came whole, or a scheduler that says it is busy,
// is no answer at all.
TEST(QueueOpPolicy, AnAnswerNamesAPolicyNamesNoneOrIsNoAnswer)
{
    std::string const good = ippMessage(0, attribute('\x41', "printer-name", "Floor_2") +
                                               attribute('\x42', "printer-name", "") + // a second value
                                               policyAttribute("authenticated"));
    char size[8];
    std::snprintf(size, sizeof size, "%zx", good.size());
    std::string const chunked =
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(size) + "\r\n" + good + "\r\n0\r\n\r\n";
    constexpr ZVPolicyReply kPolicy = ZVPolicyReply::kPolicy;
    constexpr ZVPolicyReply kNoPolicy = ZVPolicyReply::kNoPolicy;
    constexpr ZVPolicyReply kNoAnswer = ZVPolicyReply::kNoAnswer;
    struct Case
    {
        char const* what;
        std::string answer;
        ZVPolicyReply reply;
        std::string policy;
    } const cases[] = {
        {"a plain answer", httpAnswer(good), kPolicy, "authenticated"},
        {"another policy", httpAnswer(ippMessage(0, policyAttribute("default"))), kPolicy, "default"},
        {"a successful status with a note", httpAnswer(ippMessage(0x0001, policyAttribute("default"))), kPolicy,
         "default"},
        {"an HTTP/1.0 answer", httpAnswer(good, "HTTP/1.0 200 OK"), kPolicy, "authenticated"},
        {"bytes past the length the header gives", httpAnswer(good) + "trailing", kPolicy, "authenticated"},
        {"no such queue", httpAnswer(ippMessage(0x0406, "")), kNoPolicy, ""},
        {"a refusal with the attribute", httpAnswer(ippMessage(0x0400, policyAttribute("authenticated"))), kNoPolicy,
         ""},
        {"no such attribute", httpAnswer(ippMessage(0, attribute('\x42', "printer-name", "Floor_2"))), kNoPolicy, ""},
        {"an empty policy", httpAnswer(ippMessage(0, policyAttribute(""))), kNoPolicy, ""},
        {"the policy twice", httpAnswer(ippMessage(0, policyAttribute("authenticated") + policyAttribute("default"))),
         kNoPolicy, ""},
        {"a policy that is not a name", httpAnswer(ippMessage(0, attribute('\x44', "printer-op-policy", "x"))),
         kNoPolicy, ""},
        {"an IPP message cut short", httpAnswer(ippMessage(0, policyAttribute("authenticated")).substr(0, 50)),
         kNoPolicy, ""},
        {"no end tag", httpAnswer(ippMessage(0, "").substr(0, 62)), kNoPolicy, ""},
        {"an IPP header cut short", httpAnswer("\x02\x00\x00"), kNoPolicy, ""},
        {"an HTTP refusal", httpAnswer(good, "HTTP/1.1 403 Forbidden"), kNoPolicy, ""},
        {"an HTTP status that only starts like 200", httpAnswer(good, "HTTP/1.1 2000 OK"), kNoPolicy, ""},
        {"not HTTP", "hello\r\n\r\n" + good, kNoPolicy, ""},
        {"a chunked answer", chunked, kNoPolicy, ""},
        {"a length and a transfer coding",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n" + httpAnswer(good).substr(17), kNoPolicy, ""},
        {"a body shorter than its length", httpAnswer(good).substr(0, httpAnswer(good).size() - 1), kNoAnswer, ""},
        {"no header end", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n", kNoAnswer, ""},
        {"nothing", "", kNoAnswer, ""},
        {"an HTTP busy status", httpAnswer(good, "HTTP/1.1 503 Service Unavailable"), kNoAnswer, ""},
        {"an IPP busy status", httpAnswer(ippMessage(0x0507, "")), kNoAnswer, ""},
    };
    for (Case const& c : cases) {
        ZVQueuePolicyAnswer const read = zvQueuePolicyFromAnswer(c.answer);
        EXPECT_EQ(read.reply, c.reply) << c.what << ": " << read.text;
        EXPECT_EQ(read.policy, c.policy) << c.what;
        EXPECT_EQ(read.text.empty(), c.reply == kPolicy) << c.what;
    }
    EXPECT_EQ(zvQueuePolicyFromAnswer(httpAnswer(ippMessage(0x0406, ""))).text,
              "cupsd refused the question with IPP status 0x0406");
    EXPECT_EQ(zvQueuePolicyFromAnswer(chunked).text, "the scheduler's answer has a transfer coding, not a length");
}

// Where an answer ends, and whether the connection may carry the next
// question, as its bytes come.
TEST(QueueOpPolicy, AnAnswersHeaderTellsWhereItEndsAndWhetherTheConnectionStays)
{
    constexpr ZVAnswerFraming kSized = ZVAnswerFraming::kSized;
    std::string const ok = "HTTP/1.1 200 OK\r\n";
    struct Case
    {
        char const* what;
        std::string answer;
        ZVAnswerFraming framing;
        std::uint64_t bodyLength;
        bool keeps;
        bool whole;
    } const cases[] = {
        {"a header still coming", ok + "Content-Length: 3\r\n", ZVAnswerFraming::kHeaderPending, 0, false, false},
        {"nothing yet", "", ZVAnswerFraming::kHeaderPending, 0, false, false},
        {"a length, all of it", ok + "Content-Length: 3\r\n\r\nabc", kSized, 3, true, true},
        {"a length, part of it", ok + "Content-Length: 3\r\n\r\nab", kSized, 3, true, false},
        {"a length past anything", ok + "Content-Length: 18446744073709551615\r\n\r\nab", kSized,
         18446744073709551615ULL, true, false},
        {"an empty body", ok + "Content-Length: 0\r\n\r\n", kSized, 0, true, true},
        {"a close", ok + "Connection: Close\r\nContent-Length: 3\r\n\r\nabc", kSized, 3, false, true},
        {"HTTP/1.0", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc", kSized, 3, false, true},
        {"HTTP/1.0 kept alive", "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 3\r\n\r\nabc", kSized, 3,
         true, true},
        {"no length", ok + "\r\nabc", ZVAnswerFraming::kToTheClose, 0, false, false},
        {"chunked", ok + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", ZVAnswerFraming::kTransferCoded, 0,
         false, false},
        {"a length and a coding", ok + "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\nabc",
         ZVAnswerFraming::kMalformed, 0, false, false},
        {"two lengths", ok + "Content-Length: 3\r\nContent-Length: 4\r\n\r\nabc", ZVAnswerFraming::kMalformed, 0, false,
         false},
        {"a signed length", ok + "Content-Length: +3\r\n\r\nabc", ZVAnswerFraming::kMalformed, 0, false, false},
    };
    for (Case const& c : cases) {
        ZVAnswerFrame const frame = zvSchedulerAnswerFrame(c.answer);
        EXPECT_EQ(frame.framing, c.framing) << c.what;
        EXPECT_EQ(frame.bodyLength, c.bodyLength) << c.what;
        EXPECT_EQ(frame.keepsConnection, c.keeps) << c.what;
        EXPECT_EQ(frame.framing == kSized && frame.Whole(c.answer.size()), c.whole) << c.what;
        if (frame.framing == kSized) {
            EXPECT_EQ(frame.headerLength, c.answer.find("\r\n\r\n") + 4) << c.what;
        }
    }
}

// The time of the last change counts only as cupsd's integer in the
// printer group; without it the policy still stands.
TEST(QueueOpPolicy, ThePolicysAnswerSaysWhenTheDestinationLastChanged)
{
    std::string const policy = policyAttribute("authenticated");
    struct Case
    {
        char const* what;
        std::string answer;
        std::optional<std::int64_t> changed;
    } const cases[] = {
        {"a time", ippMessage(0, policy + integerAttribute("printer-config-change-time", 1797414396)), 1797414396},
        {"the first of two values",
         ippMessage(0, policy + integerAttribute("printer-config-change-time", 5) +
                           attribute('\x21', "", std::string("\x00\x00\x00\x09", 4))),
         5},
        {"a time before 1970", ippMessage(0, policy + integerAttribute("printer-config-change-time", 0xFFFFFFFF)), -1},
        {"none", ippMessage(0, policy), std::nullopt},
        {"a text", ippMessage(0, policy + attribute('\x41', "printer-config-change-time", "1797414396")), std::nullopt},
        {"an integer of three bytes",
         ippMessage(0, policy + attribute('\x21', "printer-config-change-time", std::string("\x00\x01\x02", 3))),
         std::nullopt},
        {"in the operation group only",
         ippMessage(0, integerAttribute("printer-config-change-time", 7) + "\x04" + policy, '\x01'), std::nullopt},
    };
    for (Case const& c : cases) {
        ZVQueuePolicyAnswer const read = zvQueuePolicyFromAnswer(httpAnswer(c.answer));
        EXPECT_EQ(read.reply, ZVPolicyReply::kPolicy) << c.what << ": " << read.text;
        EXPECT_EQ(read.changed, c.changed) << c.what;
    }
}

// All four of the job's attributes, each of its own syntax in the job
// group and named once in cupsd's own letter case, or the answer is one
// without them; cupsd's refusal (a job it does not know) names none, and a
// busy cupsd is no answer.
TEST(QueueOpPolicy, TheJobsAnswerSaysWhenWhereAndForWhomTheJobWasAccepted)
{
    std::string const created = integerAttribute("time-at-creation", 1797414394);
    std::string const submitted = uriAttribute("printer-uri", "ipp://localhost/classes/Floors");
    std::string const held = uriAttribute("job-printer-uri", "ipp://localhost/printers/Floor_2");
    std::string const user = userAttribute("job-originating-user-name", "jdoe");
    std::string const all = created + submitted + held + user;
    constexpr ZVPolicyReply kTold = ZVPolicyReply::kPolicy;
    constexpr ZVPolicyReply kUntold = ZVPolicyReply::kNoPolicy;
    struct Case
    {
        char const* what;
        std::string answer;
        ZVPolicyReply reply;
        std::string text;
    } const cases[] = {
        {"all four", jobAnswer(all), kTold, ""},
        {"in another order, beside others",
         jobAnswer(user + held + attribute('\x42', "job-name", "Report") + submitted + created), kTold, ""},
        {"no time", jobAnswer(submitted + held + user), kUntold, "the IPP answer names no time-at-creation"},
        {"no printer-uri", jobAnswer(created + held + user), kUntold, "the IPP answer names no printer-uri"},
        {"no job-printer-uri", jobAnswer(created + submitted + user), kUntold,
         "the IPP answer names no job-printer-uri"},
        {"no user", jobAnswer(created + submitted + held), kUntold,
         "the IPP answer names no job-originating-user-name"},
        {"a printer-uri that is not a URI",
         jobAnswer(created + attribute('\x42', "printer-uri", "ipp://localhost/classes/Floors") + held + user), kUntold,
         "the IPP answer names no printer-uri"},
        {"an empty job-printer-uri", jobAnswer(created + submitted + uriAttribute("job-printer-uri", "") + user),
         kUntold, "the IPP answer names no job-printer-uri"},
        {"a user that is not a name",
         jobAnswer(created + submitted + held + uriAttribute("job-originating-user-name", "jdoe")), kUntold,
         "the IPP answer names no job-originating-user-name"},
        {"the URIs in the operation group",
         httpAnswer(ippMessage(0, submitted + held + "\x02" + created + user, '\x01')), kUntold,
         "the IPP answer names no printer-uri"},
        {"a job cupsd does not know", jobAnswer("", 0x0406), kUntold,
         "cupsd refused the question with IPP status 0x0406"},
        {"an IPP message cut short", httpAnswer(ippMessage(0, all, '\x02').substr(0, 60)), kUntold,
         "an attribute of the IPP answer is cut short"},
        {"a busy cupsd", jobAnswer("", 0x0507), ZVPolicyReply::kNoAnswer, "cupsd is busy: IPP status 0x0507"},
        // A submitter's copies, which cupsd keeps beside its own: the first
        // (a time to come) before cupsd's, the second after.
        {"a time planted before cupsd's",
         jobAnswer(held + submitted + integerAttribute("time-at-creation", 2000000000) + created + user), kUntold,
         "cupsd's answer is ambiguous: it names time-at-creation more than once"},
        {"a printer-uri planted after cupsd's",
         jobAnswer(all + uriAttribute("printer-uri", "ipp://localhost/printers/Floor_2")), kUntold,
         "cupsd's answer is ambiguous: it names printer-uri more than once"},
        {"the same copy twice", jobAnswer(all + held), kUntold,
         "cupsd's answer is ambiguous: it names job-printer-uri more than once"},
        {"a second job group", jobAnswer(all + "\x02" + created), kUntold,
         "cupsd's answer is ambiguous: it names time-at-creation more than once"},
        {"the name twice in another group", httpAnswer(ippMessage(0, created + "\x02" + all, '\x04')), kTold, ""},
        // An owner's attribute of another letter case, which replaced
        // cupsd's own, or one beside it.
        {"the user in another case alone",
         jobAnswer(created + submitted + held + userAttribute("Job-Originating-User-Name", "mallory")), kUntold,
         "cupsd's answer is ambiguous: it names Job-Originating-User-Name in another letter case"},
        {"the user in another case beside cupsd's",
         jobAnswer(all + userAttribute("JOB-ORIGINATING-USER-NAME", "mallory")), kUntold,
         "cupsd's answer is ambiguous: it names JOB-ORIGINATING-USER-NAME in another letter case"},
        {"a time in another case", jobAnswer(all + integerAttribute("Time-at-creation", 5)), kUntold,
         "cupsd's answer is ambiguous: it names Time-at-creation in another letter case"},
        {"a name that differs by more than case", jobAnswer(all + userAttribute("job-originating-user-names", "x")),
         kTold, ""},
    };
    for (Case const& c : cases) {
        ZVJobAdmissionAnswer const read = zvJobAdmissionFromAnswer(c.answer);
        EXPECT_EQ(read.reply, c.reply) << c.what;
        EXPECT_EQ(read.text, c.text) << c.what;
        if (c.reply != kTold)
            continue;
        EXPECT_EQ(read.admission.created, 1797414394) << c.what;
        EXPECT_EQ(read.admission.submittedTo, "ipp://localhost/classes/Floors") << c.what;
        EXPECT_EQ(read.admission.heldBy, "ipp://localhost/printers/Floor_2") << c.what;
        EXPECT_EQ(read.admission.user, "jdoe") << c.what;
    }
}

// A job restarted on purpose keeps the time it last completed while it
// runs again; before its first end cupsd names none (IPP's no-value). A
// copy of a submitter's beside cupsd's, or one respelt, tells nothing.
TEST(QueueOpPolicy, TheJobsAnswerSaysWhenItLastCompleted)
{
    std::string const completed = integerAttribute("time-at-completed", 1797414500);
    std::string const noValue = attribute('\x13', "time-at-completed", "");
    struct Case
    {
        char const* what;
        std::string group;
        std::optional<std::int64_t> completed;
    } const cases[] = {
        {"completed once", kJobGroup + completed, 1797414500},
        {"never completed", kJobGroup + noValue, std::nullopt},
        {"not named", kJobGroup, std::nullopt},
        {"a copy beside cupsd's", kJobGroup + completed + integerAttribute("time-at-completed", 2000000000),
         std::nullopt},
        {"a copy beside cupsd's no-value", kJobGroup + noValue + completed, std::nullopt},
        {"respelt", kJobGroup + integerAttribute("Time-At-Completed", 1797414500), std::nullopt},
        {"not an integer", kJobGroup + attribute('\x42', "time-at-completed", "1797414500"), std::nullopt},
    };
    for (Case const& c : cases) {
        ZVJobAdmissionAnswer const read = zvJobAdmissionFromAnswer(jobAnswer(c.group));
        EXPECT_EQ(read.reply, ZVPolicyReply::kPolicy) << c.what << ": " << read.text;
        EXPECT_EQ(read.admission.completed, c.completed) << c.what;
    }
}

// The printer's answer is read as strictly: a policy named in another
// letter case is not cupsd's own.
TEST(QueueOpPolicy, APolicyNamedInAnotherCaseIsNoPolicy)
{
    ZVQueuePolicyAnswer const read = zvQueuePolicyFromAnswer(httpAnswer(
        ippMessage(0, policyAttribute("authenticated") + attribute('\x42', "Printer-Op-Policy", "default"))));
    EXPECT_EQ(read.reply, ZVPolicyReply::kNoPolicy);
    EXPECT_EQ(read.text, "cupsd's answer is ambiguous: it names Printer-Op-Policy in another letter case");
}

// Root asks each job's state and time on a connection that stays open for
// the next.
TEST(QueueOpPolicy, TheJobStatusRequestAsksRootsQuestionOnAConnectionKeptOpen)
{
    std::string const ipp =
        std::string("\x02\x00\x00\x09\x00\x00\x00\x01\x01", 9) + attribute('\x47', "attributes-charset", "utf-8") +
        attribute('\x48', "attributes-natural-language", "en") + attribute('\x45', "printer-uri", "ipp://localhost/") +
        integerAttribute("job-id", 70000) + attribute('\x42', "requesting-user-name", "root") +
        attribute('\x44', "requested-attributes", "job-state") + attribute('\x44', "", "time-at-creation") + "\x03";
    EXPECT_EQ(zvJobStatusRequest(70000),
              "POST / HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/ipp\r\nContent-Length: " +
                  std::to_string(ipp.size()) + "\r\n\r\n" + ipp);
}

std::string jobStateAttribute(std::uint32_t state, char tag = '\x23') // enum
{
    return attribute(tag, "job-state", twoBytes(0) + twoBytes(static_cast<std::uint16_t>(state)));
}

// A job that ended, or that cupsd no longer knows, runs no more; one that
// waits, is held or runs may run (again). Anything else tells nothing: the
// note's job is then asked about again by a later run.
TEST(QueueOpPolicy, AJobRunsNoMoreOnlyWhenCupsdSaysItEndedOrDoesNotKnowIt)
{
    constexpr ZVJobRunsAgain kMayRun = ZVJobRunsAgain::kMayRun;
    constexpr ZVJobRunsAgain kNoMore = ZVJobRunsAgain::kNoMore;
    constexpr ZVJobRunsAgain kUnknown = ZVJobRunsAgain::kUnknown;
    struct Case
    {
        char const* what;
        std::string answer;
        ZVJobRunsAgain runs;
    } const cases[] = {
        {"pending", jobAnswer(jobStateAttribute(3)), kMayRun},
        {"held", jobAnswer(jobStateAttribute(4)), kMayRun},
        {"processing", jobAnswer(jobStateAttribute(5)), kMayRun},
        {"stopped", jobAnswer(jobStateAttribute(6)), kMayRun},
        {"canceled", jobAnswer(jobStateAttribute(7)), kNoMore},
        {"aborted", jobAnswer(jobStateAttribute(8)), kNoMore},
        {"completed", jobAnswer(attribute('\x42', "job-name", "Report") + jobStateAttribute(9)), kNoMore},
        {"a job cupsd does not know", jobAnswer("", 0x0406), kNoMore},
        {"a state IPP does not have", jobAnswer(jobStateAttribute(10)), kUnknown},
        {"a state as an integer", jobAnswer(jobStateAttribute(9, '\x21')), kUnknown},
        {"no state", jobAnswer(attribute('\x42', "job-name", "Report")), kUnknown},
        {"the state in the printer group", httpAnswer(ippMessage(0, jobStateAttribute(9))), kUnknown},
        // A submitter's copy beside cupsd's, or one its owner respelt.
        {"the state twice", jobAnswer(jobStateAttribute(9) + jobStateAttribute(3)), kUnknown},
        {"the state in another case",
         jobAnswer(jobStateAttribute(3) + attribute('\x23', "Job-State", twoBytes(0) + twoBytes(9))), kUnknown},
        {"a refused question", jobAnswer("", 0x0400), kUnknown},
        {"a busy cupsd", jobAnswer("", 0x0507), kUnknown},
        {"an HTTP refusal", httpAnswer(ippMessage(0x0406, ""), "HTTP/1.1 403 Forbidden"), kUnknown},
        {"an answer cut short", jobAnswer(jobStateAttribute(9)).substr(0, 40), kUnknown},
    };
    for (Case const& c : cases)
        EXPECT_EQ(zvJobStatusFromAnswer(c.answer).RunsAgain(), c.runs) << c.what;
}

// Whether cupsd still keeps a job held once: by its id and its own time.
TEST(QueueOpPolicy, AJobsPresenceIsItsIdAtItsTime)
{
    std::string const created = integerAttribute("time-at-creation", 1797414394);
    struct Case
    {
        char const* what;
        std::string answer;
        ZVJobPresence presence;
    } const cases[] = {
        {"kept", jobAnswer(jobStateAttribute(4) + created), ZVJobPresence::kKept},
        {"its id given again", jobAnswer(integerAttribute("time-at-creation", 1797414395)), ZVJobPresence::kGone},
        {"no such job", jobAnswer("", 0x0406), ZVJobPresence::kGone},
        {"another refusal", jobAnswer("", 0x0401), ZVJobPresence::kUntold},
        {"no time", jobAnswer(jobStateAttribute(4)), ZVJobPresence::kUntold},
        {"a planted second time", jobAnswer(integerAttribute("time-at-creation", 5) + created), ZVJobPresence::kUntold},
        {"a time in another case", jobAnswer(integerAttribute("Time-At-Creation", 5)), ZVJobPresence::kUntold},
        {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 90\r\n\r\n\x02", ZVJobPresence::kUntold},
        {"refused by HTTP", httpAnswer("", "HTTP/1.1 403 Forbidden"), ZVJobPresence::kUntold},
    };
    for (Case const& c : cases)
        EXPECT_EQ(zvJobStatusFromAnswer(c.answer).PresenceOf(1797414394), c.presence) << c.what;
}

class QueueOpPolicyTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(zvSignalWakeOpen()); }
    void TearDown() override
    {
        gError = 0;
        zvSignalWakeClear();
    }

    // One question to a scheduler that plays the script; of job 0 (no job
    // question) unless cupsJobId says.
    ZVQueuePolicyAnswer askScripted(std::vector<ListenerStep> script, char const* queue = "Floor_2",
                                    ZVDestinationKind kind = ZVDestinationKind::kPrinter, unsigned long cupsJobId = 0)
    {
        LoopbackListener listener(std::move(script));
        zvtest::ScopedEnv const named("CUPS_SERVER", ("127.0.0.1:" + std::to_string(listener.port())).c_str());
        auto const start = std::chrono::steady_clock::now();
        ZVQueuePolicyAnswer answer = zvAskQueueOpPolicyOnce(queue, kind, cupsJobId, 200ms);
        m_took = std::chrono::steady_clock::now() - start;
        // A step still waiting for a connection or bytes that the question
        // did not send ends here: a stray client fails the test, not hangs it.
        listener.shutdown();
        m_request = listener.received();
        return answer;
    }

    // The question as a backend asks it, waiting for the scheduler in
    // milliseconds; the status lines go to m_status.
    ZVQueuePolicyAnswer askWaiting(std::chrono::milliseconds attempt, std::chrono::seconds limit = 10s)
    {
        ZVPolicyQuestionTiming timing;
        timing.attempt = attempt;
        timing.wait.firstDelay = 1ms;
        timing.wait.maxDelay = 2ms;
        timing.wait.limit = limit;
        return zvAskQueueOpPolicy("Floor_2", ZVDestinationKind::kPrinter, m_reporter, 42, timing);
    }

    static std::vector<ListenerStep> answering(std::string answer)
    {
        return {ListenerStep::accept(), ListenerStep::readUntil(kPolicyAsked), ListenerStep::write(std::move(answer)),
                ListenerStep::close()};
    }

    // The policy's question answered, then the job's on the same connection.
    static std::vector<ListenerStep> answeringBoth(std::string policy, std::string job)
    {
        return {ListenerStep::accept(),
                ListenerStep::readUntil(kPolicyAsked),
                ListenerStep::write(std::move(policy)),
                ListenerStep::readUntil(kJobAsked),
                ListenerStep::write(std::move(job)),
                ListenerStep::close()};
    }

    std::string m_request;
    std::chrono::steady_clock::duration m_took{};
    zvtest::CapturedStream m_status;
    ZVCupsReporter m_reporter{m_status.file()};
};

TEST_F(QueueOpPolicyTest, TheSchedulerNamedInTheEnvironmentIsAsked)
{
    EXPECT_EQ(askScripted(answering(httpAnswer(ippMessage(0, policyAttribute("authenticated"))))).policy,
              "authenticated");
    EXPECT_EQ(m_request, zvQueuePolicyRequest("Floor_2"));
    EXPECT_EQ(askScripted(answering(httpAnswer(ippMessage(0, policyAttribute("default")))), "Floors",
                          ZVDestinationKind::kClass)
                  .policy,
              "default");
    EXPECT_EQ(m_request, zvQueuePolicyRequest("Floors", ZVDestinationKind::kClass));
    // An answer in pieces is read whole.
    EXPECT_EQ(askScripted({ListenerStep::accept(), ListenerStep::readUntil(kPolicyAsked),
                           ListenerStep::write(httpAnswer(ippMessage(0, policyAttribute("default"))), 7,
                                               std::chrono::milliseconds(2)),
                           ListenerStep::close()})
                  .policy,
              "default");
}

// A connection that ends, resets or stays silent before the whole answer
// is no answer, to be asked again; one longer than any answer is cupsd's
// own and names no policy.
TEST_F(QueueOpPolicyTest, AConnectionCutShortIsNoAnswerAndAnOverlongOneNoPolicy)
{
    std::vector<ListenerStep> const asked = {ListenerStep::accept(), ListenerStep::readUntil(kPolicyAsked)};
    auto const then = [&asked](std::vector<ListenerStep> rest) {
        std::vector<ListenerStep> script = asked;
        script.insert(script.end(), rest.begin(), rest.end());
        return script;
    };
    struct Case
    {
        char const* what;
        std::vector<ListenerStep> script;
        ZVPolicyReply reply;
    } const cases[] = {
        {"closed", then({ListenerStep::close()}), ZVPolicyReply::kNoAnswer},
        {"reset", then({ListenerStep::write("HTTP/1.1 200 OK\r\n"), ListenerStep::reset()}), ZVPolicyReply::kNoAnswer},
        {"silent", then({ListenerStep::delay(400ms), ListenerStep::close()}), ZVPolicyReply::kNoAnswer},
        {"trickling past the limit",
         then({ListenerStep::write(httpAnswer(ippMessage(0, policyAttribute("default"))), 1, 20ms)}),
         ZVPolicyReply::kNoAnswer},
        {"overlong",
         then({ListenerStep::write(
             httpAnswer(ippMessage(0, policyAttribute("authenticated")) + std::string(kZVMaxPolicyAnswerBytes, 'x')))}),
         ZVPolicyReply::kNoPolicy},
    };
    for (Case const& c : cases) {
        ZVQueuePolicyAnswer const answer = askScripted(c.script);
        EXPECT_EQ(answer.reply, c.reply) << c.what << ": " << answer.text;
        EXPECT_EQ(answer.policy, "") << c.what;
        // The attempt's limit bounds the whole exchange.
        EXPECT_LT(m_took, 900ms) << c.what;
    }
}

// The job is asked about once the policy came; cupsd's answer without the
// job's attributes is cupsd's word on it, while one that does not come
// whole makes the whole attempt no answer (an answer begun is not asked for
// again on another connection).
TEST_F(QueueOpPolicyTest, TheJobIsAskedAboutOnceThePolicyCame)
{
    std::string const policy =
        httpAnswer(ippMessage(0, policyAttribute("authenticated") + integerAttribute("printer-config-change-time", 9)));
    ZVQueuePolicyAnswer const told =
        askScripted(answeringBoth(policy, jobAnswer()), "Floor_2", ZVDestinationKind::kPrinter, 42);
    EXPECT_EQ(m_request, zvQueuePolicyRequest("Floor_2") + jobRequest(42));
    EXPECT_EQ(told.reply, ZVPolicyReply::kPolicy) << told.text;
    EXPECT_EQ(told.changed, 9);
    EXPECT_EQ(told.job.reply, ZVPolicyReply::kPolicy) << told.job.text;
    EXPECT_EQ(told.job.admission.created, 1797414394);
    EXPECT_EQ(told.job.admission.heldBy, "ipp://localhost/printers/Floor_2");

    ZVQueuePolicyAnswer const unknown =
        askScripted(answeringBoth(policy, jobAnswer("", 0x0406)), "Floor_2", ZVDestinationKind::kPrinter, 42);
    EXPECT_EQ(unknown.reply, ZVPolicyReply::kPolicy);
    EXPECT_EQ(unknown.policy, "authenticated");
    EXPECT_EQ(unknown.job.reply, ZVPolicyReply::kNoPolicy);
    EXPECT_EQ(unknown.job.text, "cupsd refused the question with IPP status 0x0406");

    ZVQueuePolicyAnswer const cut =
        askScripted(answeringBoth(policy, "HTTP/1.1 200 OK\r\n"), "Floor_2", ZVDestinationKind::kPrinter, 42);
    EXPECT_EQ(cut.reply, ZVPolicyReply::kNoAnswer);
    EXPECT_EQ(cut.text, "the connection closed before the whole answer");
    EXPECT_EQ(cut.policy, "");
    EXPECT_EQ(m_request, zvQueuePolicyRequest("Floor_2") + jobRequest(42));
}

// The job's question follows the policy's on its connection while cupsd
// keeps it open. An answer that says the connection ends, or runs to its
// close, sends the job's question to a new connection, as does cupsd
// closing a connection it said it kept before it read the next question.
TEST_F(QueueOpPolicyTest, TheJobIsAskedOnThePolicysConnectionWhileCupsdKeepsIt)
{
    std::string const body = ippMessage(0, policyAttribute("authenticated"));
    std::string const kept = httpAnswer(body);
    std::vector<ListenerStep> const jobOnANewConnection = {ListenerStep::accept(), ListenerStep::readUntil(kJobAsked),
                                                           ListenerStep::write(jobAnswer()), ListenerStep::close()};
    // The policy's question answered with answer, then what cupsd does
    // with the connection, then the job's question on a new one.
    auto const apart = [&](std::string answer, std::vector<ListenerStep> then) {
        std::vector<ListenerStep> script = {ListenerStep::accept(), ListenerStep::readUntil(kPolicyAsked),
                                            ListenerStep::write(std::move(answer))};
        script.insert(script.end(), then.begin(), then.end());
        script.insert(script.end(), jobOnANewConnection.begin(), jobOnANewConnection.end());
        return script;
    };
    struct Case
    {
        char const* what;
        std::vector<ListenerStep> script;
    } const cases[] = {
        {"kept", answeringBoth(kept, jobAnswer())},
        {"kept by an HTTP/1.0 answer",
         answeringBoth(httpAnswer(body, "HTTP/1.0 200 OK", "Connection: Keep-Alive\r\n"), jobAnswer())},
        {"said to close", apart(httpAnswer(body, "HTTP/1.1 200 OK", "Connection: close\r\n"), {})},
        {"an HTTP/1.0 answer", apart(httpAnswer(body, "HTTP/1.0 200 OK"), {})},
        {"running to the close", apart("HTTP/1.1 200 OK\r\n\r\n" + body, {ListenerStep::close()})},
        {"closed after the answer", apart(kept, {ListenerStep::close()})},
        {"reset before the job's question was read", apart(kept, {ListenerStep::delay(50ms), ListenerStep::reset()})},
    };
    for (Case const& c : cases) {
        ZVQueuePolicyAnswer const answer = askScripted(c.script, "Floor_2", ZVDestinationKind::kPrinter, 42);
        EXPECT_EQ(answer.reply, ZVPolicyReply::kPolicy) << c.what << ": " << answer.text;
        EXPECT_EQ(answer.job.reply, ZVPolicyReply::kPolicy) << c.what << ": " << answer.job.text;
        EXPECT_EQ(m_request, zvQueuePolicyRequest("Floor_2") + jobRequest(42)) << c.what;
    }
}

std::vector<ZVJobRunsAgain> runsAgain(std::vector<ZVJobStatus> const& statuses)
{
    std::vector<ZVJobRunsAgain> runs;
    for (ZVJobStatus const& status : statuses)
        runs.push_back(status.RunsAgain());
    return runs;
}

// The jobs of the notes a later run finds are asked about in turn on one
// connection; without a scheduler none is told.
TEST_F(QueueOpPolicyTest, EachJobsStateIsAskedInTurnOnOneConnection)
{
    constexpr char kStateAsked[] = "time-at-creation\x03";
    LoopbackListener listener({ListenerStep::accept(), ListenerStep::readUntil(kStateAsked),
                               ListenerStep::write(jobAnswer("", 0x0406)), ListenerStep::readUntil(kStateAsked),
                               ListenerStep::write(jobAnswer(jobStateAttribute(4))), ListenerStep::close()});
    {
        zvtest::ScopedEnv const named("CUPS_SERVER", ("127.0.0.1:" + std::to_string(listener.port())).c_str());
        EXPECT_EQ(runsAgain(zvAskJobStatuses({7, 8}, 5s)),
                  (std::vector{ZVJobRunsAgain::kNoMore, ZVJobRunsAgain::kMayRun}));
    }
    listener.shutdown();
    EXPECT_EQ(listener.received(), zvJobStatusRequest(7) + zvJobStatusRequest(8));

    zvtest::TempDir const dir;
    zvtest::ScopedEnv const nowhere("CUPS_SERVER", dir.file("cups.sock").c_str());
    EXPECT_EQ(runsAgain(zvAskJobStatuses({7, 8}, 5s)),
              (std::vector{ZVJobRunsAgain::kUnknown, ZVJobRunsAgain::kUnknown}));
}

// An answer whose end cannot be found from its header is refused as it
// comes, not waited on until cupsd closes a connection it keeps (here past
// the attempt's limit).
TEST_F(QueueOpPolicyTest, AChunkedAnswerIsRefusedWithoutWaitingForTheClose)
{
    ZVQueuePolicyAnswer const answer =
        askScripted({ListenerStep::accept(), ListenerStep::readUntil(kPolicyAsked),
                     ListenerStep::write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"),
                     ListenerStep::delay(250ms), ListenerStep::close()});
    EXPECT_EQ(answer.reply, ZVPolicyReply::kNoPolicy) << answer.text;
    EXPECT_EQ(answer.text, "the scheduler's answer has a transfer coding, not a length");
}

// One wait covers both parts: a job's question left unanswered asks the
// policy again too.
TEST_F(QueueOpPolicyTest, AnUnansweredJobQuestionIsAskedAgainWithThePolicy)
{
    std::string const policy = httpAnswer(ippMessage(0, policyAttribute("authenticated")));
    std::vector<ListenerStep> script = answeringBoth(policy, httpAnswer(ippMessage(0x0507, "")));
    for (ListenerStep const& step : answeringBoth(policy, jobAnswer()))
        script.push_back(step);
    LoopbackListener listener(std::move(script));
    zvtest::ScopedEnv const named("CUPS_SERVER", ("127.0.0.1:" + std::to_string(listener.port())).c_str());
    ZVQueuePolicyAnswer const answer = askWaiting(1s);
    listener.shutdown();
    EXPECT_EQ(answer.reply, ZVPolicyReply::kPolicy) << answer.text;
    EXPECT_EQ(answer.job.reply, ZVPolicyReply::kPolicy) << answer.job.text;
    EXPECT_EQ(listener.received(),
              zvQueuePolicyRequest("Floor_2") + jobRequest(42) + zvQueuePolicyRequest("Floor_2") + jobRequest(42));
    EXPECT_EQ(m_status.text(), "STATE: +connecting-to-device\n"
                               "INFO: Waiting for the print scheduler (cupsd) (cupsd is busy: IPP status 0x0507); "
                               "next try in 1 s\n"
                               "STATE: -connecting-to-device\n");
}

TEST_F(QueueOpPolicyTest, WithoutAQueueThereIsNoPolicyAndWithoutAServerNoAnswer)
{
    zvtest::ScopedEnv const named("CUPS_SERVER", "/nonexistent/cups.sock");
    EXPECT_EQ(zvAskQueueOpPolicyOnce(nullptr, ZVDestinationKind::kPrinter, 7).reply, ZVPolicyReply::kNoPolicy);
    EXPECT_EQ(zvAskQueueOpPolicyOnce("", ZVDestinationKind::kPrinter, 7).reply, ZVPolicyReply::kNoPolicy);
    ZVQueuePolicyAnswer const noSocket = zvAskQueueOpPolicyOnce("Floor_2", ZVDestinationKind::kPrinter, 7);
    EXPECT_EQ(noSocket.reply, ZVPolicyReply::kNoAnswer);
    EXPECT_EQ(noSocket.text, "cannot connect to /nonexistent/cups.sock: No such file or directory");
    int closed = 0;
    ZVScopedFd const held = zvtest::holdClosedPort(closed);
    zvtest::ScopedEnv const refused("CUPS_SERVER", ("127.0.0.1:" + std::to_string(closed)).c_str());
    EXPECT_EQ(zvAskQueueOpPolicyOnce("Floor_2", ZVDestinationKind::kPrinter, 7).reply, ZVPolicyReply::kNoAnswer);
}

// A scheduler silent past one attempt's limit (then busy with the
// connection it let go) is asked again within the wait the job shows; the
// next attempt's answer counts.
TEST_F(QueueOpPolicyTest, ASchedulerSilentPastTheAttemptsLimitIsAskedAgain)
{
    std::vector<ListenerStep> script = {ListenerStep::accept(), ListenerStep::readUntil(kPolicyAsked),
                                        ListenerStep::delay(450ms)};
    for (ListenerStep const& step :
         answeringBoth(httpAnswer(ippMessage(0, policyAttribute("authenticated"))), jobAnswer()))
        script.push_back(step);
    LoopbackListener listener(std::move(script));
    zvtest::ScopedEnv const named("CUPS_SERVER", ("127.0.0.1:" + std::to_string(listener.port())).c_str());
    ZVQueuePolicyAnswer const answer = askWaiting(300ms);
    EXPECT_EQ(answer.reply, ZVPolicyReply::kPolicy) << answer.text;
    EXPECT_EQ(answer.policy, "authenticated");
    EXPECT_EQ(answer.job.reply, ZVPolicyReply::kPolicy) << answer.job.text;
    EXPECT_EQ(m_status.text(), "STATE: +connecting-to-device\n"
                               "INFO: Waiting for the print scheduler (cupsd) (no whole answer in time); next try in "
                               "1 s\n"
                               "STATE: -connecting-to-device\n");
}

// cupsd's socket is there before cupsd takes connections on it.
TEST_F(QueueOpPolicyTest, ASchedulerThatRefusesIsAskedUntilItAnswers)
{
    zvtest::TempDir const dir;
    std::string const path = dir.file("cups.sock");
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ZVScopedFd const socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(::bind(socket.get(), reinterpret_cast<sockaddr const*>(&address), sizeof address), 0);
    std::thread scheduler([&socket] {
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(::listen(socket.get(), 4), 0);
        for (std::string const& answer : {httpAnswer(ippMessage(0, policyAttribute("default"))), jobAnswer()}) {
            ZVScopedFd const connection(::accept(socket.get(), nullptr, nullptr));
            char request[4096];
            EXPECT_GT(::read(connection.get(), request, sizeof request), 0); // the question, in one piece
            EXPECT_TRUE(zvWriteAll(connection.get(), answer));
        }
    });
    zvtest::ScopedEnv const named("CUPS_SERVER", path.c_str());
    ZVQueuePolicyAnswer const answer = askWaiting(1s);
    scheduler.join();
    EXPECT_EQ(answer.reply, ZVPolicyReply::kPolicy) << answer.text;
    EXPECT_EQ(answer.policy, "default");
    EXPECT_NE(m_status.text().find("INFO: Waiting for the print scheduler (cupsd) (cannot connect to " + path +
                                   ": Connection refused); next try in 1 s\n"),
              std::string::npos)
        << m_status.text();
}

// An answer without a policy is cupsd's last word: no second question.
TEST_F(QueueOpPolicyTest, AnAnswerWithoutAPolicyIsNotAskedAgain)
{
    LoopbackListener listener(answering(httpAnswer(ippMessage(0x0406, ""))));
    zvtest::ScopedEnv const named("CUPS_SERVER", ("127.0.0.1:" + std::to_string(listener.port())).c_str());
    ZVQueuePolicyAnswer const answer = askWaiting(1s);
    EXPECT_EQ(answer.reply, ZVPolicyReply::kNoPolicy);
    EXPECT_EQ(answer.text, "cupsd refused the question with IPP status 0x0406");
    EXPECT_EQ(m_status.text(), "");
}

TEST_F(QueueOpPolicyTest, AtTheWaitsLimitTheAnswerIsTheWaitsHeldLine)
{
    zvtest::ScopedEnv const named("CUPS_SERVER", "/nonexistent/cups.sock");
    ZVQueuePolicyAnswer const answer = askWaiting(1s, 1s);
    EXPECT_EQ(answer.reply, ZVPolicyReply::kNoAnswer);
    EXPECT_EQ(answer.text, "the print scheduler (cupsd) did not answer for 1 s (cannot connect to "
                           "/nonexistent/cups.sock: No such file or directory). The job is held: start the service, "
                           "then release it with 'lp -i 42 -H resume' (or cancel it).");
    EXPECT_TRUE(m_status.text().ends_with("STATE: -connecting-to-device\n")) << m_status.text();
}

// As cupsd cancels: SIGTERM to the process while the scheduler is silent
// within an attempt; nothing more is said of the wait.
TEST_F(QueueOpPolicyTest, ACancelDuringAnAttemptEndsTheQuestionAtOnce)
{
    zvtest::ScopedSignalHandler const handler(SIGTERM, sigterm_handler);
    LoopbackListener listener({ListenerStep::accept(), ListenerStep::readUntil(kPolicyAsked),
                               ListenerStep::delay(500ms), ListenerStep::close()});
    zvtest::ScopedEnv const named("CUPS_SERVER", ("127.0.0.1:" + std::to_string(listener.port())).c_str());
    std::thread canceller([] {
        std::this_thread::sleep_for(100ms);
        ::kill(::getpid(), SIGTERM);
    });
    auto const start = std::chrono::steady_clock::now();
    ZVQueuePolicyAnswer const answer = askWaiting(30s);
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(answer.reply, ZVPolicyReply::kCancelled);
    EXPECT_EQ(m_status.text(), "");
}

} // namespace
