/*
 * The tests drive ZVProtocol_JQ against a SharedEnginePeer, which listens where the client
 * connects. The peer records each request it gets, including method, path, body, headers, client
 * port, the time in its token and the status it answered. It answers by its options or by a script
 * with one entry per request. The wait4Launch helpers turn one zvWait4LoginControllerLaunch call
 * into an Outcome, and scripted wraps one peer around one such call.
 * ZVProtocol_Transport::kTimeDelta is process-wide state that a 401 answer changes, so the fixture
 * zeroes it before and after each test.
 */
#include "CFTestSupport.h"
#include "MacUtilTestSupport.h"
#include "SharedEnginePeer.h"
#include "ZVProtocolKeys.h"
#include "ZVProtocol_JQ.h"
#include "ZVProtocol_Transport.h"
#include "zvCFRef.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace {

using zvtest::PeerRequest;
using zvtest::SharedEnginePeer;

// Holds what one Wait4Launch call gave: its return value, the service's error code and its error
// text as UTF-8; each wait4Launch overwrites the -2 start value.
struct Outcome
{
    int result = -2;
    unsigned int errorCode = 0;
    std::string errorText;
};

std::string const kWait4LaunchPath = "/System/ZVSharedEngine/LoginController/Wait4Launch";

// The tests start the peer on the service's port: each runs in a private
// network namespace.
class ZVProtocolJQTest : public zvtest::MacTraceTest
{
protected:
    void SetUp() override
    {
        MacTraceTest::SetUp();
        ZVProtocol_Transport::kTimeDelta = 0;
    }
    void TearDown() override
    {
        ZVProtocol_Transport::kTimeDelta = 0;
        MacTraceTest::TearDown();
    }

    static Outcome wait4Launch(ZVProtocol_JQ& client, char const* user = "bob")
    {
        CFPtr<CFStringRef> const name = makeString(user);
        Outcome outcome;
        CFStringRef text = nullptr;
        outcome.result = client.zvWait4LoginControllerLaunch(name.get(), outcome.errorCode, text);
        // The call hands out its text with a reference the caller owns; zvCFAssume makes owner
        // take it over, so it is released when the helper returns.
        zvCFRef const owner(zvCFAssume, text);
        // A null text reads as "<null>", which is how the answer table tells an answer that set no
        // text from one with an empty text.
        outcome.errorText = utf8Of(text);
        return outcome;
    }

    static Outcome wait4Launch(char const* user = "bob")
    {
        ZVProtocol_JQ client(CFSTR("127.0.0.1"));
        return wait4Launch(client, user);
    }

    // One peer answering one Wait4Launch as the script says.
    static Outcome scripted(std::string const& script, std::vector<PeerRequest>* requests = nullptr)
    {
        SharedEnginePeer const peer({}, script);
        // This is EXPECT, not ASSERT, because gtest's ASSERT macros only work in functions
        // returning void. The peer lives until the return, so its requests can still be read after
        // the call.
        EXPECT_TRUE(peer.ready());
        Outcome const outcome = wait4Launch();
        if (requests != nullptr)
            *requests = peer.requests();
        return outcome;
    }
};

TEST_F(ZVProtocolJQTest, Wait4LaunchSendsTheRequestAndReadsTheVerdict)
{
    SharedEnginePeer const peer;
    ASSERT_TRUE(peer.ready());
    // A user name with &, < and > shows that the body escapes them for XML while the peer reads
    // the original name back.
    Outcome const outcome = wait4Launch("a&b <c>");
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.errorCode, 0u);
    EXPECT_EQ(outcome.errorText, "");

    std::vector<PeerRequest> const requests = peer.requests();
    ASSERT_EQ(requests.size(), 1u);
    PeerRequest const& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, kWait4LaunchPath);
    EXPECT_EQ(request.body, "<Request>\n\t<username>a&amp;b &lt;c&gt;</username>\n</Request>\n");
    EXPECT_EQ(request.username, "a&b <c>");
    EXPECT_EQ(request.headers.at("Content-Type"), "text/xml");
    // Content-Length must equal the body's byte count. The token header is 64 characters, and a
    // positive tokenTime shows the peer could read a time out of it.
    EXPECT_EQ(request.headers.at("Content-Length"), std::to_string(request.body.size()));
    EXPECT_EQ(request.headers.at("ZVAuthInfo").size(), 64u);
    EXPECT_GT(request.tokenTime, 0);
    EXPECT_EQ(request.status, 200);
}

class ZVProtocolJQSkewTest : public ZVProtocolJQTest, public ::testing::WithParamInterface<char const*>
{
};

// The peer's clock is two hours ahead: its 401 carries its Date, and the
// one resend, on the same connection, carries a token it accepts.
TEST_P(ZVProtocolJQSkewTest, A401IsFollowedByOneResendWithACorrectedToken)
{
    // TZ is set for this scope and tzset makes the C library read it again; without that call the
    // previous zone would stay in force.
    zvtest::ScopedEnv const timeZone("TZ", GetParam());
    ::tzset();
    SharedEnginePeer const peer({"--skew", "7200"});
    ASSERT_TRUE(peer.ready());
    Outcome const outcome = wait4Launch();
    ::tzset();
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.errorCode, 0u);

    std::vector<PeerRequest> const requests = peer.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].status, 401);
    EXPECT_EQ(requests[1].status, 200);
    EXPECT_EQ(requests[1].body, requests[0].body);
    // The same client port shows the resend went over the connection that got the 401.
    EXPECT_EQ(requests[1].clientPort, requests[0].clientPort);
    EXPECT_NE(requests[1].headers.at("ZVAuthInfo"), requests[0].headers.at("ZVAuthInfo"));
    // The resent token's time is about 7200 s later, the offset read from the peer's Date; the 2 s
    // allow for the clock ticking and the Date's whole seconds.
    EXPECT_NEAR(requests[1].tokenTime - requests[0].tokenTime, 7200, 2);
    EXPECT_NEAR(ZVProtocol_Transport::kTimeDelta, 7200, 2);
}

// These are POSIX TZ strings: UTC0 is GMT itself and CET-1 is one hour east of it.
INSTANTIATE_TEST_SUITE_P(Zones, ZVProtocolJQSkewTest, ::testing::Values("UTC0", "CET-1"));

// An empty 200 body and a connection closed partway through the header or the body give their own
// non-zero results. Every other row returns 0 and reports through errorCode and errorText. A
// Response without errcode gives 999999 with its errstr, and a bad status, non-XML or a
// non-Response body gives 999 with no text. Delayed, split and unbounded bodies arrive whole.
TEST_F(ZVProtocolJQTest, AnswerTable)
{
    struct Case
    {
        char const* name;
        std::string script;
        int result;
        unsigned int errorCode;
        std::string errorText;
    } const cases[] = {
        {"service error", R"([{"errcode": 7, "errstr": "x & y"}])", 0, 7, "x & y"},
        {"status 500", R"([{"status": 500}])", 0, 999, "<null>"},
        {"status 404", R"([{"status": 404, "body": "no"}])", 0, 999, "<null>"},
        {"no errcode", R"([{"body": "<Response><errstr>e</errstr></Response>"}])", 0, 999999, "e"},
        {"not XML", R"([{"body": "this is not XML"}])", 0, 999, "<null>"},
        {"no Response", R"([{"body": "<Other><errcode>0</errcode></Other>"}])", 0, 999, "<null>"},
        {"empty 200", R"([{"body": ""}])", ZVProtocol_JQ::kNoResponseBody, 999, "<null>"},
        {"slow answer", R"([{"delay": 0.3, "errcode": 4}])", 0, 4, ""},
        {"body in a later write", R"([{"split": 0.3, "errcode": 5, "errstr": "late"}])", 0, 5, "late"},
        {"body to the end", R"([{"no_length": true, "errcode": 6}])", 0, 6, ""},
        {"closed in the header", R"([{"close": 20}])", ZVProtocol_JQ::kAnswerIncomplete, 999, "<null>"},
        {"closed in the body", R"([{"close": 150}])", ZVProtocol_JQ::kAnswerIncomplete, 999, "<null>"},
    };
    for (Case const& c : cases) {
        Outcome const outcome = scripted(c.script);
        EXPECT_EQ(outcome.result, c.result) << c.name;
        EXPECT_EQ(outcome.errorCode, c.errorCode) << c.name;
        EXPECT_EQ(outcome.errorText, c.errorText) << c.name;
    }
}

// A service that sends its answer a byte at a time meets every wait, yet
// the request ends by its limit: whole, the answer would take minutes.
TEST_F(ZVProtocolJQTest, ADribbledAnswerEndsByTheRequestsLimit)
{
    SharedEnginePeer const peer({}, R"([{"dribble": 0.05, "errcode": 0}])");
    ASSERT_TRUE(peer.ready());
    // The second argument sets that limit to one second, so the call ends non-zero with
    // kNoAnswerCode instead of the script's errcode 0.
    ZVProtocol_JQ client(CFSTR("127.0.0.1"), std::chrono::seconds(1));
    Outcome const outcome = wait4Launch(client);
    EXPECT_NE(outcome.result, 0);
    EXPECT_EQ(outcome.errorCode, ZVProtocol_JQ::kNoAnswerCode);
}

// Each 401 body is read to its end first, or the resend would read the
// rest of it as its answer.
TEST_F(ZVProtocolJQTest, AnUnauthorizedBodyIsDrainedBeforeTheResend)
{
    std::vector<PeerRequest> requests;
    // The first 401 sends its body in a later write and the second has no Date. The third answer's
    // errcode 3 coming through shows no leftover 401 bytes were taken as the answer, and that a
    // 401 without a Date is still resent.
    Outcome const outcome = scripted(R"([{"unauthorized": true, "split": 0.2}, {"unauthorized": true, "no_date": true},
                                        {"errcode": 3}])",
                                     &requests);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.errorCode, 3u);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].status, 401);
    EXPECT_EQ(requests[2].status, 200);
}

TEST_F(ZVProtocolJQTest, ResendsAfter401AreBounded)
{
    std::vector<PeerRequest> requests;
    // Five 401s are scripted but only three requests come, the first and two resends; the call
    // still returns 0, with code 999.
    std::string const always401 = R"([{"unauthorized": true}, {"unauthorized": true}, {"unauthorized": true},
                                      {"unauthorized": true}, {"unauthorized": true}])";
    Outcome const outcome = scripted(always401, &requests);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.errorCode, 999u);
    EXPECT_EQ(requests.size(), 3u);
    EXPECT_TRUE(traced("[ZVProtocol_JQ::ProcessRequest] Still refused after resending; giving up."));
}

// The same client's second call returns ECONNREFUSED and traces Connect's "Already connected"
// line, so the first failure leaves state in the client that changes what the next call returns.
TEST_F(ZVProtocolJQTest, ARefusedConnectionGives84000ThenTheStreamsError)
{
    SharedEnginePeer const peer({"--refuse"});
    ASSERT_TRUE(peer.ready());
    ZVProtocol_JQ client(CFSTR("127.0.0.1"));
    Outcome const first = wait4Launch(client);
    EXPECT_EQ(first.result, ZVProtocol_JQ::kConnectFailed);
    EXPECT_EQ(first.errorCode, 999u);
    Outcome const second = wait4Launch(client);
    EXPECT_EQ(second.result, ECONNREFUSED);
    EXPECT_EQ(second.errorCode, 999u);
    EXPECT_TRUE(traced("[ZVProtocol_JQ::Connect] Already connected."));
}

TEST_F(ZVProtocolJQTest, ReloadPrefsSendsExactlyTheEmptyRequest)
{
    SharedEnginePeer const peer;
    ASSERT_TRUE(peer.ready());
    ZVProtocol_JQ client(CFSTR("127.0.0.1"));
    unsigned int errorCode = 1;
    CFStringRef errorText = nullptr;
    EXPECT_EQ(client.zvReloadPrefs(errorCode, errorText), 0);
    zvCFRef const owner(zvCFAssume, errorText);
    EXPECT_EQ(errorCode, 0u);

    std::vector<PeerRequest> const requests = peer.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/System/ZVSharedEngine/misc/ReloadPrefs");
    // The empty request is the 19 bytes of <Request></Request>, matching Content-Length.
    EXPECT_EQ(requests[0].body, "<Request></Request>");
    EXPECT_EQ(requests[0].headers.at("Content-Length"), "19");
}

TEST_F(ZVProtocolJQTest, RequestsWithoutUserOrHostSendNothing)
{
    SharedEnginePeer const peer;
    ASSERT_TRUE(peer.ready());
    ZVProtocol_JQ client(CFSTR("127.0.0.1"));
    unsigned int errorCode = 0;
    CFStringRef errorText = nullptr;
    // A null user gives kNoUserName, and a client without a host gives kNoHost (code 999) or
    // kNoAddressHost. The peer's empty request list shows each check comes before any connection.
    EXPECT_EQ(client.zvWait4LoginControllerLaunch(nullptr, errorCode, errorText), ZVProtocol_JQ::kNoUserName);
    ZVProtocol_JQ nowhere(nullptr);
    EXPECT_EQ(nowhere.zvReloadPrefs(errorCode, errorText), ZVProtocol_JQ::kNoHost);
    EXPECT_EQ(errorCode, 999u);
    CFStringRef address = nullptr;
    EXPECT_EQ(nowhere.zvConnectAndGetLocalIPAddress(address), ZVProtocol_JQ::kNoAddressHost);
    EXPECT_TRUE(peer.requests().empty());
}

TEST_F(ZVProtocolJQTest, LocalAddressOfTheServiceConnection)
{
    SharedEnginePeer const peer;
    ASSERT_TRUE(peer.ready());
    ZVProtocol_JQ client(CFSTR("127.0.0.1"));
    // address starts with a string of its own. The call replaces it with the local address of its
    // connection to the service, and owner releases the new string.
    CFStringRef address = CFStringCreateCopy(nullptr, CFSTR("old"));
    EXPECT_EQ(client.zvConnectAndGetLocalIPAddress(address), 0);
    zvCFRef const owner(zvCFAssume, address);
    EXPECT_EQ(utf8Of(address), "127.0.0.1");
    EXPECT_TRUE(traced("[ZVProtocol_JQ::zvConnectAndGetLocalIPAddress] szLocalAddr= 127.0.0.1"));
}

// Tokens, the pass phrase and the key are secrets: none may reach the trace,
// however much is traced.
TEST_F(ZVProtocolJQTest, TheTraceHoldsNoSecrets)
{
    // With the peer an hour behind, the first request is refused and resent, so two tokens reach
    // the peer and the trace covers the 401 path as well.
    SharedEnginePeer const peer({"--skew", "-3600"});
    ASSERT_TRUE(peer.ready());
    EXPECT_EQ(wait4Launch().errorCode, 0u);
    std::vector<PeerRequest> const requests = peer.requests();
    ASSERT_EQ(requests.size(), 2u);

    std::string const trace = zvtest::readAll(path);
    EXPECT_NE(trace.find("ZVProtocol_JQ::ProcessRequest"), std::string::npos);
    std::vector<std::string> secrets = {zvSharedEngineKeys().systemPassPhrase, zvSharedEngineKeys().parameterKey};
    for (PeerRequest const& request : requests)
        secrets.push_back(request.headers.at("ZVAuthInfo"));
    for (std::string const& secret : secrets) {
        EXPECT_EQ(trace.find(secret), std::string::npos);
        // The first 16 characters are searched too, so even a cut-off piece of a secret in the
        // trace fails the test.
        EXPECT_EQ(trace.find(secret.substr(0, 16)), std::string::npos);
    }
}

} // namespace
