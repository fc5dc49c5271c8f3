// The failover gateway end to end: two endpoints of the security framework
// peer, one answering 503 and one 200, behind the library's default policy.
#include "CancellationExceptions.h"
#include "ChildProcess.h"
#include "EmptyAuthenticator.h"
#include "ExponentialDelayRetryIteratorFactory.h"
#include "FailedServices.h"
#include "FailoverTestSupport.h"
#include "HttpClientServiceGatewayFactory.h"
#include "Service.h"
#include "ServiceDto.h"
#include "ServiceGatewayFactory.h"
#include "ServiceIteratePolicyFactory.h"
#include "ServiceRequest.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using namespace VNT::ClientCommunications;
using namespace std::chrono_literals;

// Each peer owns a temporary directory holding its rule script, its JSON-lines log and its ready
// file, and starts the peer script through PeerProcess with those three paths on the command line.
class SecurityFrameworkPeer
{
public:
    explicit SecurityFrameworkPeer(std::string const& script)
    {
        // The script has to be on disk before the process starts, since the command line points
        // the peer at this file.
        zvtest::writeFile(m_dir.file("script.json"), script);
        m_process = std::make_unique<zvtest::PeerProcess>(
            std::vector<std::string>{ZV_TEST_PYTHON, ZV_TEST_PEERS_DIR "/security_framework.py", "--log",
                                     m_dir.file("log.jsonl"), "--ready-file", m_dir.file("ready"), "--script",
                                     m_dir.file("script.json")},
            m_dir.file("ready"));
    }
    bool ready() const { return m_process->ready(); }
    // The URL carries only scheme, host and the port the process reports, with no base path.
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_process->port()); }
    // The log is read again on each call, so the count is of requests the peer has logged so far;
    // only lines holding the exact text "event": "request", spacing included, are counted.
    long requests() const
    {
        auto const lines = zvtest::readLines(m_dir.file("log.jsonl"));
        return std::count_if(lines.begin(), lines.end(),
                             [](std::string const& line) { return line.find("\"event\": \"request\"") != line.npos; });
    }

private:
    // Members are destroyed in reverse order, so m_process goes before the directory it writes
    // into.
    zvtest::TempDir m_dir;
    std::unique_ptr<zvtest::PeerProcess> m_process;
};

// The record carries only an id, a name and the URL, with no certificate.
std::shared_ptr<IService> serviceAt(std::string const& id, std::string const& url)
{
    ServiceDto record;
    record.id = id;
    record.serviceName = "echo";
    record.endpointUrl = url;
    return Service::Create(record);
}

TEST(GatewayFailoverPeerTest, AFailingEndpointIsLeftAndTheNextCallGoesStraightToTheOneThatAnswered)
{
    // The unavailable peer is scripted to answer 503 on /echo; the empty script leaves the working
    // peer answering normally.
    SecurityFrameworkPeer unavailable(R"([{"path": "/echo", "prefix": true, "status": 503}])");
    SecurityFrameworkPeer working("[]");
    ASSERT_TRUE(unavailable.ready());
    ASSERT_TRUE(working.ready());
    // The finder lists "down" before "up", so the first call tries the failing endpoint first.
    auto const finder = std::make_shared<zvtest::FixedFinder>(
        ServiceList{serviceAt("down", unavailable.url()), serviceAt("up", working.url())}, ServiceList{});
    // The registry is kept in a variable so the test can check afterwards which service ids it
    // recorded.
    auto const registry =
        std::make_shared<FailedServices>(std::make_shared<ExponentialDelayRetryIteratorFactory>(1ms, 30ms), 1min);
    ServiceIteratePolicyFactory policies(registry, nullptr);
    auto const gateways = ServiceGatewayFactory::Create(HttpClientServiceGatewayFactory::Create(nullptr, false),
                                                        std::make_shared<EmptyAuthenticator>(),
                                                        policies.MakeIterateServiceAfterMaxFailuresPolicy(1));
    auto const gateway = gateways->MakeServiceGateway(finder);

    // Call 1: down answers 503, the policy moves on, up answers 200. Call 2: down is in the
    // registry, so up is tried at once. That gives 1 request at unavailable and 2 at working.
    for (int call = 1; call <= 2; ++call) {
        auto const response =
            gateway->CallForString(ServiceRequest::Create("GET", "/echo", "1"), VNT::Cancellation::Token::none());
        ASSERT_TRUE(response) << "call " << call;
        EXPECT_EQ(response->getHttpStatus(), 200) << "call " << call;
        EXPECT_EQ(response->getService()->getId(), "up") << "call " << call;
        EXPECT_NE(response->getBody().find("\"/echo\""), std::string::npos) << "call " << call;
    }
    EXPECT_EQ(unavailable.requests(), 1) << "the second call did not go back to the failing endpoint";
    EXPECT_EQ(working.requests(), 2);
    // Only the endpoint that answered 503 was recorded as failed.
    EXPECT_TRUE(registry->find("down").found);
    EXPECT_FALSE(registry->find("up").found);
}

// Each gateway gets its own registry, so failures recorded in one case do not carry into the next.
std::shared_ptr<IServiceGateway> gatewayOver(ServiceList services)
{
    auto const registry =
        std::make_shared<FailedServices>(std::make_shared<ExponentialDelayRetryIteratorFactory>(1ms, 30ms), 1min);
    ServiceIteratePolicyFactory policies(registry, nullptr);
    auto const gateways = ServiceGatewayFactory::Create(HttpClientServiceGatewayFactory::Create(nullptr, false),
                                                        std::make_shared<EmptyAuthenticator>(),
                                                        policies.MakeIterateServiceAfterMaxFailuresPolicy(1));
    return gateways->MakeServiceGateway(std::make_shared<zvtest::FixedFinder>(std::move(services), ServiceList{}));
}

struct SlowFirstCase
{
    char const* verb;
    bool answered; // false: the call ends with the first endpoint's time-out
    // How many requests the fast endpoint is expected to log.
    long secondRequests;
};

// The first endpoint takes 3 s to answer, the request allows 1 s and one
// retry: a POST may have been acted on by the first, so it goes nowhere
// else; a GET may be repeated, so the second answers it.
TEST(GatewayFailoverPeerTest, ARequestThatTimedOutGoesToAnotherEndpointOnlyWhenItsMethodMayBeRepeated)
{
    SlowFirstCase const cases[] = {
        {.verb = "POST", .answered = false, .secondRequests = 0},
        {.verb = "GET", .answered = true, .secondRequests = 1},
    };
    for (SlowFirstCase const& c : cases) {
        // Fresh peers for each case, so both request counts start from zero.
        SecurityFrameworkPeer slow(R"([{"path": "/echo", "prefix": true, "delay": 3}])");
        SecurityFrameworkPeer fast("[]");
        ASSERT_TRUE(slow.ready());
        ASSERT_TRUE(fast.ready());
        auto const gateway = gatewayOver({serviceAt("slow", slow.url()), serviceAt("fast", fast.url())});
        auto const request = ServiceRequest::Create(c.verb, "/echo", "1");
        // A 1 s limit against the slow peer's scripted delay makes the first attempt time out.
        request->setCommunicationsTimeout(1s);
        request->setMaxRetries(1);
        if (std::string(c.verb) == "POST")
            request->setBody("charge account 42");

        std::shared_ptr<IStringServiceResponse> response;
        // For the POST the time-out escapes as TimeoutException and response stays null; for the
        // GET the call returns the fast peer's answer.
        try {
            response = gateway->CallForString(request, VNT::Cancellation::Token::none());
        } catch (VNT::Cancellation::TimeoutException const& error) {
            EXPECT_FALSE(c.answered) << c.verb << ": " << error.what();
        }
        EXPECT_EQ(response != nullptr, c.answered) << c.verb;
        if (response) {
            EXPECT_EQ(response->getHttpStatus(), 200) << c.verb;
        }
        // In both cases the slow peer sees exactly one request: the retry never goes back to it.
        EXPECT_EQ(slow.requests(), 1) << c.verb;
        EXPECT_EQ(fast.requests(), c.secondRequests) << c.verb;
    }
}

// Nothing listens at the first endpoint: no server can have seen the POST,
// so the second one gets it.
TEST(GatewayFailoverPeerTest, APostThatFoundNoServerGoesToTheNextEndpoint)
{
    SecurityFrameworkPeer working("[]");
    ASSERT_TRUE(working.ready());
    // Nothing answers at port 1 on loopback, so the connection fails before the POST is sent.
    auto const gateway = gatewayOver({serviceAt("closed", "http://127.0.0.1:1"), serviceAt("up", working.url())});
    auto const request = ServiceRequest::Create("POST", "/echo", "1");
    request->setMaxRetries(1);
    request->setBody("charge account 42");

    auto const response = gateway->CallForString(request, VNT::Cancellation::Token::none());
    ASSERT_TRUE(response);
    EXPECT_EQ(response->getHttpStatus(), 200);
    EXPECT_EQ(response->getService()->getId(), "up");
    // The POST reached the working peer exactly once.
    EXPECT_EQ(working.requests(), 1);
}

} // namespace
