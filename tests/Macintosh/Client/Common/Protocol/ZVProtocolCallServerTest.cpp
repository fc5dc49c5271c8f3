/*
 * Drives ZVProtocol_Transport::CallServer against FakeKumiroFactory, checking what is posted, how
 * the answer becomes a dictionary, which code each kind of failure returns, and which server name
 * and transport the factory is asked for. The fixture installs a fresh factory for each test and
 * removes it in TearDown. response starts out pointing at an empty dictionary, so any write by a
 * failing call shows up. A succeeding call replaces response with a new dictionary that the test
 * must release, through an owning zvCFRef or CFRelease. The last test swaps factories from the
 * main thread while four threads call in.
 */
#include "FakeKumiroFactory.h"
#include "MacUtilTestSupport.h"
#include "ZVProtocol_Transport.h"
#include "zvCFRef.h"
#include "zvCFStringUtils.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using zvtest::FakeKumiroFactory;
using zvtest::newString;
using zvtest::ScriptedAnswer;

// Each test installs its own factory and leaves none behind.
class CallServerTest : public zvtest::MacTraceTest
{
protected:
    void SetUp() override
    {
        MacTraceTest::SetUp();
        ZVProtocol_Transport::SetKumiroClientFactoryIf(factory);
    }
    void TearDown() override
    {
        ZVProtocol_Transport::SetKumiroClientFactoryIf(nullptr);
        MacTraceTest::TearDown();
    }

    // The path stays the fixture's; only the body, the xml flag and the server name change between
    // tests, and the port is always 2938.
    long call(char const* body, bool xml = true, char const* server = "accounts.example")
    {
        zvCFRef const serverName(zvCFAssume, newString(server));
        zvCFRef const text(zvCFAssume, newString(body));
        return ZVProtocol_Transport::CallServer(serverName.get(), 2938, path.get(), text.get(), response, xml, nullptr,
                                                false, 4);
    }

    std::string text(CFDictionaryRef dictionary, char const* key)
    {
        zvCFRef const name(zvCFAssume, newString(key));
        auto const value = static_cast<CFStringRef>(CFDictionaryGetValue(dictionary, name.get()));
        std::string out;
        return value != nullptr && zvGetMacRomanString(value, out) ? out : "<none>";
    }

    std::shared_ptr<FakeKumiroFactory> factory = std::make_shared<FakeKumiroFactory>();
    zvCFRef<CFStringRef> path{zvCFAssume, newString("/ZVAccounting/Request")};
    // Stands for whatever the caller held before the call.
    zvCFRef<CFDictionaryRef> before{zvCFAssume, CFDictionaryCreate(nullptr, nullptr, nullptr, 0, nullptr, nullptr)};
    // Starting from before lets EXPECT_EQ(response, before.get()) show that a failing call did not
    // touch it.
    CFDictionaryRef response = before.get();
};

TEST_F(CallServerTest, PostsTheBodyAndHandsOutTheResponseElement)
{
    factory->answer.body = "<Response><Status>OK</Status><Job><Id>7</Id></Job></Response>";
    ASSERT_EQ(call("<Request>caf\xc3\xa9</Request>"), 0);
    zvCFRef const owned(zvCFAssume, response);
    EXPECT_EQ(text(response, "status"), "OK") << "keys compare without regard to case";
    auto const job = static_cast<CFDictionaryRef>(CFDictionaryGetValue(response, CFSTR("Job")));
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(text(job, "Id"), "7");

    zvtest::RecordedRequest const& sent = factory->request;
    EXPECT_EQ(sent.count, 1);
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, "/ZVAccounting/Request");
    EXPECT_EQ(sent.body, "<Request>caf\xc3\xa9</Request>");
    EXPECT_FALSE(sent.closeAfter);
    // The client is asked for a 15-second timeout, which matches the deadline checked in the next
    // test.
    EXPECT_EQ(sent.timeoutSeconds, 15u);
    // destroyed is set by the fake's destructor, so this shows the client was deleted before
    // CallServer returned.
    EXPECT_TRUE(sent.destroyed) << "the request client lives for one call";
}

// The 15 seconds are the whole exchange's, connect and answer included,
// whichever transport the factory picks: the call runs under the thread's
// deadline, and none is left behind once it returns.
TEST_F(CallServerTest, TheWholeCallRunsUnderAFifteenSecondDeadline)
{
    factory->answer.body = "<Response><Status>OK</Status></Response>";
    ASSERT_EQ(call("<Request/>"), 0);
    zvCFRef const owned(zvCFAssume, response);
    ASSERT_TRUE(factory->request.deadlineLeft);
    // The deadline is read when DoRequest runs, so it must be at most 15 seconds and, with little
    // time spent beforehand, above 10.
    EXPECT_LE(*factory->request.deadlineLeft, std::chrono::seconds(15));
    EXPECT_GT(*factory->request.deadlineLeft, std::chrono::seconds(10));
    // Empty afterwards: CallServer leaves no deadline on the calling thread.
    EXPECT_FALSE(zvIODeadlineLeft());
}

TEST_F(CallServerTest, EachFailedAnswerHasItsCodeAndLeavesTheResponseAlone)
{
    // A nonzero result is passed back unchanged, status 199 and 300 bound the 2xx range from both
    // sides, and an empty body reads as null data and fails like bad UTF-8.
    struct Case
    {
        char const* name;
        ScriptedAnswer answer;
        long expected;
    } const cases[] = {
        {"request failed", {.result = 11, .ioError = 104, .status = 0, .body = ""}, 11},
        {"not found", {.status = 404, .body = "<Response><A>1</A></Response>"}, ZVProtocol_Transport::kHttpError},
        {"below 200", {.status = 199, .body = "<Response><A>1</A></Response>"}, ZVProtocol_Transport::kHttpError},
        {"redirect", {.status = 300, .body = "<Response><A>1</A></Response>"}, ZVProtocol_Transport::kHttpError},
        {"not UTF-8", {.body = "<Response><A>\xff\xfe</A></Response>"}, ZVProtocol_Transport::kAnswerNotClean},
        {"empty", {.body = ""}, ZVProtocol_Transport::kAnswerNotClean},
        {"not XML", {.body = "plain words"}, ZVProtocol_Transport::kAnswerNotDictionary},
        {"other root", {.body = "<Answer><A>1</A></Answer>"}, ZVProtocol_Transport::kNoResponseElement},
        {"text response", {.body = "<Response>done</Response>"}, ZVProtocol_Transport::kNoResponseElement},
    };
    // One fixture runs every case, so response must still equal before after each one; the first
    // case's result 11 and ioError 104 reach the trace checked below.
    for (auto const& c : cases) {
        factory->answer = c.answer;
        EXPECT_EQ(call("<Request/>"), c.expected) << c.name;
        EXPECT_EQ(response, before.get()) << c.name;
    }
    EXPECT_TRUE(traced("[ZVProtocol_Transport::CallServer(CFData)] caller->DoRequest failed. "
                       "path='/ZVAccounting/Request' err=11 ioErr=104"));
}

TEST_F(CallServerTest, AnyTwoHundredStatusIsSuccess)
{
    // 299 is the top of the range the fake treats as success, so CallServer accepts the whole 2xx
    // range.
    factory->answer = {.status = 299, .body = "<Response><A>1</A></Response>"};
    ASSERT_EQ(call("<Request/>"), 0);
    zvCFRef const owned(zvCFAssume, response);
    EXPECT_EQ(text(response, "A"), "1");
}

TEST_F(CallServerTest, WithoutXmlTheRawBodyComesUnderResponse)
{
    // The length is given because the text starts with a NUL byte; without it the string would be
    // empty.
    std::string const raw("\x00\xff not <xml>", 12);
    factory->answer.body = raw;
    ASSERT_EQ(call("", false), 0);
    zvCFRef const owned(zvCFAssume, response);
    auto const body = static_cast<CFDataRef>(CFDictionaryGetValue(response, CFSTR("response")));
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(CFGetTypeID(body), CFDataGetTypeID());
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(CFDataGetBytePtr(body)), CFDataGetLength(body)), raw);
    // With xml off, the request goes out as GET and the body comes back unparsed, as CFData under
    // "response".
    EXPECT_EQ(factory->request.method, "GET");
    EXPECT_EQ(factory->request.body, "") << "an empty body is sent, not refused";
}

TEST_F(CallServerTest, WithoutAFactoryEveryCallIs42)
{
    // Overrides the factory SetUp installed; without one, CallServer returns kNoClient before any
    // request.
    ZVProtocol_Transport::SetKumiroClientFactoryIf(nullptr);
    EXPECT_EQ(call("<Request/>"), ZVProtocol_Transport::kNoClient);
    EXPECT_EQ(response, before.get());
    EXPECT_TRUE(traced("[ZVProtocol_Transport::MakeKumiroCaller] kumiroClientFactory_ is null - init required."));
}

TEST_F(CallServerTest, AFactoryThatThrowsGives42AndIsTraced)
{
    struct Case
    {
        FakeKumiroFactory::Throw kind;
        char const* traceText;
    } const cases[] = {
        {FakeKumiroFactory::Throw::kRuntimeError, "std::runtime_error making client 'no route'"},
        {FakeKumiroFactory::Throw::kLogicError, "std:exception making client 'bad settings'"},
        {FakeKumiroFactory::Throw::kZVException, "gateway refused"},
        {FakeKumiroFactory::Throw::kOther, "Unknown exception making client."},
    };
    for (auto const& c : cases) {
        // Each kind of exception becomes kNoClient; since no client is ever made, the shared
        // record's count stays 0.
        factory->toThrow = c.kind;
        EXPECT_EQ(call("<Request/>"), ZVProtocol_Transport::kNoClient) << c.traceText;
        EXPECT_EQ(response, before.get()) << c.traceText;
    }
    EXPECT_EQ(factory->request.count, 0);
    std::vector<std::string> const all = messages();
    for (auto const& c : cases) {
        bool const found = std::any_of(all.begin(), all.end(), [&](std::string const& message) {
            return message.find(c.traceText) != std::string::npos;
        });
        EXPECT_TRUE(found) << c.traceText;
    }
    // Only the runtime_error case is checked for its level: its trace record is logged as FATAL.
    auto const fatal = lineWith("std::runtime_error making client 'no route'");
    ASSERT_TRUE(fatal.has_value());
    EXPECT_EQ(fatal->level, "FATAL");
}

TEST_F(CallServerTest, OnlyTheLocalNamesForceTheKumiroTransport)
{
    struct Case
    {
        char const* given;
        char const* server;
        bool forced;
    } const cases[] = {
        {"LOCALHOST", "localhost", true},
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.2", "127.0.0.2", false},
        {"Accounts.Example.COM", "accounts.example.com", false},
        {"localhost.localdomain", "localhost.localdomain", false},
    };
    factory->answer.body = "<Response><A>1</A></Response>";
    for (auto const& c : cases) {
        factory->made.clear();
        // The name reaches the factory in lower case: "Accounts.Example.COM" arrives as
        // "accounts.example.com".
        ASSERT_EQ(call("<Request/>", true, c.given), 0) << c.given;
        // Each success leaves a new dictionary in response, which must be released before the next
        // pass overwrites it.
        CFRelease(response);
        ASSERT_EQ(factory->made.size(), 1u) << c.given;
        EXPECT_STREQ(factory->made[0].Server(), c.server);
        EXPECT_EQ(factory->made[0].Port(), 2938);
        EXPECT_EQ(factory->made[0].ForceLegacyClient(), c.forced) << c.given;
    }
}

TEST_F(CallServerTest, ANameOutsideMacRomanMakesNoClient)
{
    // The name holds a UTF-8 character that MacRoman lacks, so the factory is never asked for a
    // client.
    EXPECT_EQ(call("<Request/>", true, "\xd0\x94.example"), ZVProtocol_Transport::kNoClient);
    EXPECT_TRUE(factory->made.empty());
}

TEST_F(CallServerTest, MissingArgumentsAreRefusedBeforeAnyRequest)
{
    zvCFRef const server(zvCFAssume, newString("accounts.example"));
    zvCFRef const body(zvCFAssume, CFDataCreate(nullptr, reinterpret_cast<UInt8 const*>("x"), 1));
    struct Case
    {
        char const* name;
        CFStringRef server;
        CFStringRef path;
        CFDataRef body;
    } const cases[] = {
        {"server", nullptr, path.get(), body.get()},
        {"path", server.get(), nullptr, body.get()},
        {"body", server.get(), path.get(), nullptr},
    };
    // These calls pass a CFData body plus one more trailing argument; a null server, path or body
    // each gives kInvalidArgument.
    for (auto const& c : cases)
        EXPECT_EQ(ZVProtocol_Transport::CallServer(c.server, 80, c.path, c.body, response, true, nullptr, false, 0, 1),
                  ZVProtocol_Transport::kInvalidArgument)
            << c.name;
    // The cast selects the overload with a CFString body, so its null-body check is covered too.
    EXPECT_EQ(ZVProtocol_Transport::CallServer(server.get(), 80, path.get(), static_cast<CFStringRef>(nullptr),
                                               response, true, nullptr, false, 1),
              ZVProtocol_Transport::kInvalidArgument);
    EXPECT_EQ(response, before.get());
    // An empty made list shows the refusal came before any client was requested.
    EXPECT_TRUE(factory->made.empty());
}

TEST_F(CallServerTest, ABodyCharacterWithoutUTF8FormIsSentAsUnderscore)
{
    // 0xD800 on its own is half a surrogate pair and has no UTF-8 form.
    UniChar const units[] = {'a', 0xD800, 'b'}; // a lone surrogate
    zvCFRef const body(zvCFAssume, CFStringCreateWithCharacters(nullptr, units, 3));
    zvCFRef const server(zvCFAssume, newString("accounts.example"));
    factory->answer.body = "<Response><A>1</A></Response>";
    ASSERT_EQ(
        ZVProtocol_Transport::CallServer(server.get(), 80, path.get(), body.get(), response, true, nullptr, false, 1),
        0);
    CFRelease(response);
    // The surrogate becomes one underscore, and the characters around it are kept.
    EXPECT_EQ(factory->request.body, "a_b");
}

// A rebuilt environment swaps the factory while other threads are inside
// calls: each call must finish whole with the factory it started with.
TEST_F(CallServerTest, FactoryReplacedWhileCallsRunLeavesEveryCallWhole)
{
    auto const other = std::make_shared<FakeKumiroFactory>();
    factory->answer.body = "<Response><From>first</From></Response>";
    other->answer.body = "<Response><From>second</From></Response>";
    // Four threads make 150 calls each, 600 in all, while the main thread makes 600 swaps.
    constexpr int kThreads = 4;
    constexpr int kCalls = 150;
    std::atomic<int> answered{0};
    std::atomic<int> unexpected{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t)
        callers.emplace_back([&] {
            zvCFRef const serverName(zvCFAssume, newString("accounts.example"));
            zvCFRef const body(zvCFAssume, newString("<Request/>"));
            for (int n = 0; n < kCalls; ++n) {
                CFDictionaryRef answer = nullptr;
                long const result = ZVProtocol_Transport::CallServer(serverName.get(), 2938, path.get(), body.get(),
                                                                     answer, true, nullptr, false, 4);
                // owner releases the dictionary that a successful call left in answer.
                zvCFRef const owner(zvCFAssume, answer);
                std::string const from = result == 0 ? text(answer, "From") : "";
                // A call that starts while null is installed returns kNoClient; any other outcome
                // counts as unexpected.
                if (result == 0 && (from == "first" || from == "second"))
                    ++answered;
                else if (result != ZVProtocol_Transport::kNoClient)
                    ++unexpected;
            }
        });
    // Cycling through other, null and factory means every third swap removes the factory, so both
    // success and kNoClient occur.
    std::shared_ptr<FakeKumiroFactory> const choices[] = {other, nullptr, factory};
    for (int n = 0; n < kThreads * kCalls; ++n)
        ZVProtocol_Transport::SetKumiroClientFactoryIf(choices[n % 3]);
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(unexpected.load(), 0);
    // Each request the two fakes record must match exactly one answered call, so no call is lost
    // or counted twice.
    EXPECT_EQ(answered.load(), factory->request.count + other->request.count);
}

} // namespace
