// The job's conversation with the controller: frames, the job answer and
// the commands after it, and the faults of a controller.
#include "PipeTestSupport.h"
#include "zvCFRef.h"

namespace {

using namespace zvtest;

// Each test starts a controller peer; log(n) is that peer's record, numbered by start order within
// the test.
class ZVPipeMessageTest : public PipeTest
{
protected:
    // Sends job info with fixed texts; true only if it was sent to a controller.
    bool login() { return client()->SendJobInfo(CFSTR("127.0.0.1"), CFSTR("Printer"), CFSTR("App"), CFSTR("Doc")); }
};

// What GetLoginInfo handed out.
struct JobAnswer : ZVPipe_LoginAnswer
{
    // Fills this object through GetLoginInfo. Fields the answer leaves out may keep what they held
    // before; see the answer cases.
    bool read() { return ZVPipe_Transport::Instance()->GetLoginInfo(*this); }
};

// Null maps to "(null)" so tests can tell a missing text from an empty one. The buffer is zeroed,
// so a failed conversion yields "".
std::string text(CFStringRef string)
{
    if (string == nullptr)
        return "(null)";
    char buffer[256] = {};
    // Texts of 256 bytes or more do not fit this buffer.
    CFStringGetCString(string, buffer, sizeof buffer, kCFStringEncodingUTF8);
    return buffer;
}

// Looks up a string value by a C-string key; a missing key reads as "(null)".
std::string text(CFDictionaryRef dictionary, char const* key)
{
    zvCFRef const name(zvCFAssume, newString(key));
    return text(static_cast<CFStringRef>(CFDictionaryGetValue(dictionary, name.get())));
}

// The 4-byte length as the peer logged it, read as a little-endian number.
unsigned long loggedLength(std::string const& record)
{
    std::string const key = "\"frameHead\": \"";
    std::size_t const at = record.find(key);
    // Returns 0 when the record has no frame head, so the comparison in the test fails instead of
    // throwing.
    if (at == std::string::npos)
        return 0;
    unsigned long length = 0;
    // Byte 3 of the logged hex is the most significant. Example: "2a000000" gives
    // ((0·256+0)·256+0)·256+42 = 42.
    for (int byte = 3; byte >= 0; --byte)
        length = length * 256 + std::stoul(record.substr(at + key.size() + 2 * byte, 2), nullptr, 16);
    return length;
}

TEST_F(ZVPipeMessageTest, TheControllerFindsEachBodyLengthInHostOrderBeforeTheBody)
{
    auto const controller = startController(currentUserName());
    ASSERT_TRUE(login());
    JobAnswer answer;
    ASSERT_TRUE(answer.read());
    ASSERT_TRUE(client()->SendJobId(answer.jobKey, 1234));
    ASSERT_TRUE(client()->SendJobDone(answer.jobKey));
    ASSERT_EQ(log(0).awaitRequest("Command_JobDone").size(), 1u);

    std::vector<std::string> const requests = log(0).with({"\"event\": \"request\""});
    // Every request of this exchange must carry a body length for the loop below to check.
    ASSERT_EQ(requests.size(), 4u);
    for (std::string const& request : requests) {
        std::size_t const at = request.find("\"bodyLength\": ");
        ASSERT_NE(at, std::string::npos);
        // 14 is the length of "\"bodyLength\": ", so stoul reads the number that follows it.
        EXPECT_EQ(loggedLength(request), std::stoul(request.substr(at + 14))) << request;
    }
}

struct AnswerCase
{
    char const* name;
    std::vector<std::string> peerArguments;
    // The costPreview value put into the answer before reading, which shows whether a missing
    // CostPreview keeps it.
    bool costPreviewBefore;
    EPipe_CancelType cancelType;
    unsigned jobKey;
    char const* account;
    char const* releaseKey;
    char const* document;
    bool hasCombinedJobInfo;
    bool costPreview;
};

TEST_F(ZVPipeMessageTest, TheJobAnswerSetsWhatItCarriesAndLeavesTheRest)
{
    // Only "CostPreview=TRUE" in capitals turns the flag on; lower case clears it. An unknown
    // CancelType reads as an error. In the last case the numbers keep their primed values while
    // the texts become null.
    std::vector<AnswerCase> const cases = {
        {"full answer",
         {"--answer", "JobKey=77", "--answer", "Account=acc", "--answer", "ReleaseKey=rk", "--answer", "Document=Doc2",
          "--answer", R"(CombinedJobInfo={"Cost": "1.20", "Lines": {"a": ["b"]}})", "--answer", "CostPreview=TRUE"},
         false,
         ePipe_CancelType_Proceed,
         77,
         "acc",
         "rk",
         "Doc2",
         true,
         true},
        {"user cancelled",
         {"--answer", "CancelType=1", "--answer", "JobKey=3"},
         false,
         ePipe_CancelType_UserCancelled,
         3,
         "",
         "",
         "Doc",
         false,
         false},
        {"error", {"--answer", "CancelType=99"}, false, ePipe_CancelType_Error, 1, "", "", "Doc", false, false},
        {"unknown cancel type",
         {"--answer", "CancelType=5"},
         false,
         ePipe_CancelType_Error,
         1,
         "",
         "",
         "Doc",
         false,
         false},
        {"no cost preview keeps true",
         {"--omit", "CostPreview"},
         true,
         ePipe_CancelType_Proceed,
         1,
         "",
         "",
         "Doc",
         false,
         true},
        {"no cost preview keeps false",
         {"--omit", "CostPreview"},
         false,
         ePipe_CancelType_Proceed,
         1,
         "",
         "",
         "Doc",
         false,
         false},
        {"cost preview in lower case",
         {"--answer", "CostPreview=true"},
         true,
         ePipe_CancelType_Proceed,
         1,
         "",
         "",
         "Doc",
         false,
         false},
        {"no cancel type, key or texts",
         {"--omit", "CancelType", "--omit", "JobKey", "--omit", "Account", "--omit", "ReleaseKey", "--omit",
          "Document"},
         false,
         ePipe_CancelType_UserCancelled,
         4242,
         "(null)",
         "(null)",
         "(null)",
         false,
         false},
    };
    for (AnswerCase const& c : cases) {
        SCOPED_TRACE(c.name);
        // Ends the previous case's connection so that this login finds the controller just
        // started.
        client()->Disconnect();
        auto const controller = startController(currentUserName(), c.peerArguments);
        ASSERT_TRUE(login());
        JobAnswer answer;
        // Primes the answer with values no case sends, so fields the answer leaves out show what
        // read keeps and what it clears.
        answer.cancelType = ePipe_CancelType_UserCancelled;
        answer.jobKey = 4242;
        answer.account = zvCFRef(zvCFRetain, CFSTR("left over"));
        answer.costPreview = c.costPreviewBefore;
        ASSERT_TRUE(answer.read());
        EXPECT_EQ(answer.cancelType, c.cancelType);
        EXPECT_EQ(answer.jobKey, c.jobKey);
        EXPECT_EQ(text(answer.account.get()), c.account);
        EXPECT_EQ(text(answer.releaseKey.get()), c.releaseKey);
        EXPECT_EQ(text(answer.document.get()), c.document);
        EXPECT_EQ(answer.combinedJobInfo.get() != nullptr, c.hasCombinedJobInfo);
        EXPECT_EQ(answer.costPreview, c.costPreview);
        // CombinedJobInfo arrives as a dictionary whose nested object is a dictionary too.
        if (answer.combinedJobInfo) {
            EXPECT_EQ(text(answer.combinedJobInfo.get(), "Cost"), "1.20");
            auto const lines =
                static_cast<CFDictionaryRef>(CFDictionaryGetValue(answer.combinedJobInfo.get(), CFSTR("Lines")));
            ASSERT_NE(lines, nullptr);
            EXPECT_EQ(CFGetTypeID(lines), CFDictionaryGetTypeID());
        }
    }
}

TEST_F(ZVPipeMessageTest, SecretsOfTheAnswerNeverReachTheTrace)
{
    auto const controller = startController(
        currentUserName(), {"--answer", "ReleaseKey=RK-0815-secret", "--answer",
                            R"(CombinedJobInfo={"PIN": "pin-4711", "Credentials": {"Password": "pw-secret"}})"});
    ASSERT_TRUE(login());
    JobAnswer answer;
    ASSERT_TRUE(answer.read());
    ASSERT_EQ(text(answer.releaseKey.get()), "RK-0815-secret");
    ASSERT_EQ(text(answer.combinedJobInfo.get(), "PIN"), "pin-4711");
    ASSERT_TRUE(client()->SendJobId(answer.jobKey, 9));
    ASSERT_TRUE(client()->SendJobDone(answer.jobKey));

    // The full trace file is checked, not only messages with one prefix.
    std::string const trace = readAll(path);
    // Without this a trace that recorded nothing would pass the checks below.
    EXPECT_NE(trace.find("GetLoginInfo"), std::string::npos) << "nothing was traced at all";
    for (char const* secret : {"RK-0815-secret", "pin-4711", "pw-secret"})
        EXPECT_EQ(trace.find(secret), std::string::npos) << secret;
}

// The controller names a held job by cupsd's id, which the request gives
// when the backend knows it; its reason for holding comes with the answer.
TEST_F(ZVPipeMessageTest, TheRequestNamesTheCupsJobAndAHeldAnswerCarriesItsReason)
{
    // CancelType 3 reads as a held job, and the Message field becomes the answer's reason.
    auto held = startController(currentUserName(),
                                {"--answer", "CancelType=3", "--answer", "Message=Your home folder is full."});
    // The trailing 4242 is the CUPS job id that the request passes on to the controller.
    ASSERT_TRUE(client()->SendJobInfo(CFSTR("127.0.0.1"), CFSTR("Printer"), CFSTR("App"), CFSTR("Doc"), 4242));
    JobAnswer answer;
    ASSERT_TRUE(answer.read());
    EXPECT_EQ(answer.cancelType, ePipe_CancelType_Held);
    EXPECT_EQ(text(answer.reason.get()), "Your home folder is full.");
    std::vector<std::string> const named = log(0).awaitRequest("Command_Login");
    ASSERT_EQ(named.size(), 1u);
    EXPECT_NE(named[0].find(field("CupsJobID", "4242")), std::string::npos) << named[0];
    // Stops the first controller so the second login reaches the new one, logged as log(1).
    held.reset();

    client()->Disconnect();
    auto const plain = startController(currentUserName());
    ASSERT_TRUE(login());
    JobAnswer proceed;
    ASSERT_TRUE(proceed.read());
    EXPECT_EQ(proceed.reason.get(), nullptr);
    std::vector<std::string> const unnamed = log(1).awaitRequest("Command_Login");
    ASSERT_EQ(unnamed.size(), 1u);
    // A request made without a CUPS job id has no CupsJobID field at all.
    EXPECT_EQ(unnamed[0].find("CupsJobID"), std::string::npos) << "no id, no key: " << unnamed[0];
}

TEST_F(ZVPipeMessageTest, TheJobsCommandsCarryTheirKeysAsDecimalTexts)
{
    auto controller = startController(currentUserName(), {"--answer", "JobKey=77"});
    ASSERT_TRUE(login());
    JobAnswer answer;
    ASSERT_TRUE(answer.read());
    // 4000000000 is above 2147483647, so a signed 32-bit conversion would turn it negative; it
    // must arrive as the same decimal text.
    ASSERT_TRUE(client()->SendJobId(answer.jobKey, 4000000000u));
    ASSERT_TRUE(client()->SendJobDone(answer.jobKey));
    std::vector<std::string> const ids = log(0).awaitRequest("Command_JobID");
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_NE(ids[0].find(field("JobKey", "77")), std::string::npos);
    EXPECT_NE(ids[0].find(field("JobID", "4000000000")), std::string::npos);
    std::vector<std::string> const dones = log(0).awaitRequest("Command_JobDone");
    ASSERT_EQ(dones.size(), 1u);
    EXPECT_NE(dones[0].find(field("JobKey", "77")), std::string::npos);
    controller.reset();

    struct
    {
        CFStringRef message;
        char const* sent;
    } const cancels[] = {{CFSTR("Printer on fire"), "Printer on fire"}, {nullptr, ""}};
    for (auto const& cancel : cancels) {
        client()->Disconnect();
        // log(0) was the first controller, so the cancels use log(1) and log(2).
        int const index = static_cast<int>(&cancel - cancels) + 1;
        auto const next = startController(currentUserName());
        ASSERT_TRUE(client()->SendJobCancel(5, 17, cancel.message));
        std::vector<std::string> const logged = log(index).awaitRequest("Command_JobCancel");
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_NE(logged[0].find(field("JobKey", "5")), std::string::npos);
        EXPECT_NE(logged[0].find(field("ErrorCode", "17")), std::string::npos);
        EXPECT_NE(logged[0].find(field("Message", cancel.sent)), std::string::npos);
    }
}

TEST_F(ZVPipeMessageTest, LoginNeedsFourTextsAndSendsNothingWithout)
{
    // A null printer text makes the login fail before any search.
    EXPECT_FALSE(client()->SendJobInfo(CFSTR("127.0.0.1"), nullptr, CFSTR("App"), CFSTR("Doc")));
    EXPECT_TRUE(tracedStartingWith("[1] uiNumConnAttempts").empty()) << "it looked for a controller";
}

struct FaultCase
{
    char const* name;
    std::vector<std::string> peerArguments;
    char const* trace;  // a trace message that must start with this
    // Only the oversize case needs the client to close; in the others the peer has already ended
    // the connection or the read failed.
    bool clientEnds;    // the client must end the connection itself
    char const* reason; // FailureReason() after it
};

TEST_F(ZVPipeMessageTest, AControllerThatFailsTheAnswerEndsTheWaitWithAnError)
{
    std::vector<FaultCase> const cases = {
        {"closes while the client waits",
         {"--on-login", "close"},
         "[ZVPipe_Transport::GetLoginInfo] function exit with return value = false",
         false,
         ""},
        {"cuts the answer short", {"--on-login", "truncate"}, "Connection read failed with error: 0", false, ""},
        {"answers with another command",
         {"--on-login", "wrong"},
         "[ZVPipe_Transport::GetLoginInfo] Unexpected command:",
         false,
         ""},
        {"announces a body above the limit",
         {"--on-login", "oversize"},
         "Message length above the limit: 1048577",
         true,
         "its answer was refused as longer than the 65536 bytes an answer may have"},
    };
    for (FaultCase const& c : cases) {
        SCOPED_TRACE(c.name);
        client()->Disconnect();
        // Each case starts one controller, so the case's position is its log number.
        int const index = static_cast<int>(&c - cases.data());
        auto const controller = startController(currentUserName(), c.peerArguments);
        ASSERT_TRUE(login());
        JobAnswer answer;
        // A failed read returns false, and each fault leaves its own trace.
        EXPECT_FALSE(answer.read());
        EXPECT_FALSE(tracedStartingWith(c.trace).empty());
        // Only the oversize refusal sets a reason; the other faults leave it empty.
        EXPECT_EQ(client()->FailureReason(), c.reason);
        if (c.clientEnds) {
            // The client must close a connection whose announced length it refused.
            EXPECT_EQ(log(index).awaitWith({"\"event\": \"closed\""}).size(), 1u) << "the connection was left open";
        }
    }
}

TEST_F(ZVPipeMessageTest, WritesToAControllerThatHasGoneFailAndTheClientDoesNotLookAgain)
{
    auto const controller = startController(currentUserName(), {"--on-login", "close"});
    ASSERT_TRUE(login());
    JobAnswer answer;
    ASSERT_FALSE(answer.read());
    // A write to a closed peer can still be accepted locally once, so at least one of the two
    // writes has to fail, not both.
    bool const first = client()->SendJobDone(1);
    bool const second = client()->SendJobDone(1);
    EXPECT_FALSE(first && second);
    EXPECT_FALSE(tracedStartingWith("Connection write failed with error: -1").empty());
    // A single connection means that failed writes never trigger a new scan.
    EXPECT_EQ(log(0).with({"\"event\": \"connected\""}).size(), 1u) << "a failed write must not start a new scan";
}

TEST_F(ZVPipeMessageTest, TheClientWaitsAsLongAsTheUserTakes)
{
    // A 0.3 s delay is well within the default answer limit, so the read waits it out.
    auto const controller = startController(currentUserName(), {"--delay", "0.3", "--answer", "JobKey=8"});
    ASSERT_TRUE(login());
    JobAnswer answer;
    ASSERT_TRUE(answer.read());
    EXPECT_EQ(answer.jobKey, 8u);
}

// A prompt that nobody answers holds its own job only: past the shared
// preferences' limit the wait ends, says why, and the connection is over
// without a new search.
TEST_F(ZVPipeMessageTest, AnAnswerThatDoesNotComeWithinTheLimitEndsTheWaitAndSaysWhy)
{
    // Shortens the answer limit to 1 s so that a 20 s delay runs it out.
    ZVPipe_Timing timing = zvPipeTiming();
    timing.userAnswerLimit = std::chrono::seconds(1);
    zvPipeSetTiming(timing);
    auto const controller = startController(currentUserName(), {"--delay", "20", "--answer", "JobKey=8"});
    ASSERT_TRUE(login());
    JobAnswer answer;
    EXPECT_FALSE(answer.read());
    EXPECT_EQ(client()->FailureReason(), "the print prompt went unanswered for 1 s");
    // The limit that ran out is reported in milliseconds, here 1000.
    EXPECT_EQ(client()->RunOutLimit(), std::chrono::milliseconds(1000));
    // As with a closed peer, at least one of the two writes fails.
    EXPECT_FALSE(client()->SendJobDone(8) && client()->SendJobDone(8));
    EXPECT_EQ(log(0).with({"\"event\": \"connected\""}).size(), 1u) << "no new search after the wait";
}

// The answer's one deadline holds however the controller sends it: a byte
// every 50 ms would take the whole answer many seconds, each byte well
// within the limit.
TEST_F(ZVPipeMessageTest, AnAnswerThatTricklesInEndsTheWaitAtTheLimitAndSaysWhy)
{
    ZVPipe_Timing timing = zvPipeTiming();
    timing.userAnswerLimit = std::chrono::seconds(1);
    zvPipeSetTiming(timing);
    // The peer sends the answer one byte every 0.05 s, so no single read waits long, but the whole
    // answer takes longer than the limit.
    auto const controller = startController(currentUserName(), {"--on-login", "trickle", "--trickle-interval", "0.05"});
    ASSERT_TRUE(login());
    JobAnswer answer;
    auto const start = std::chrono::steady_clock::now();
    EXPECT_FALSE(answer.read());
    auto const waited = std::chrono::steady_clock::now() - start;
    // A single deadline for the whole answer: the wait lasts at least 1 s but ends long before the
    // trickle could finish.
    EXPECT_GE(waited, std::chrono::seconds(1)) << "the wait ended before the limit";
    EXPECT_LT(waited, std::chrono::seconds(5)) << "the wait went on a read at a time";
    EXPECT_EQ(client()->FailureReason(), "the print prompt went unanswered for 1 s");
    // The controller hears that the backend has gone at its next byte.
    client()->Disconnect();
    std::vector<std::string> const trickled = log(0).awaitWith({"\"event\": \"trickled\""});
    ASSERT_EQ(trickled.size(), 1u);
    // The trickle record must show that some bytes were sent before the client gave up.
    EXPECT_EQ(trickled[0].find("\"bytes\": 0,"), std::string::npos) << "no byte of the answer came: " << trickled[0];
}

} // namespace
