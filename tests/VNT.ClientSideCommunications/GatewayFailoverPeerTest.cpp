// The failover gateway end to end: two endpoints of the security framework
// peer, one answering 503 and one 200, behind the library's default policy.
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

class SecurityFrameworkPeer
{
public:
    explicit SecurityFrameworkPeer(std::string const& script)
    {
        zvtest::writeFile(m_dir.file("script.json"), script);
        m_process = std::make_unique<zvtest::PeerProcess>(
            std::vector<std::string>{ZV_TEST_PYTHON, ZV_TEST_PEERS_DIR "/security_framework.py", "--log",
                                     m_dir.file("log.jsonl"), "--ready-file", m_dir.file("ready"), "--script",
                                     m_dir.file("script.json")},
            m_dir.file("ready"));
    }
    bool ready() const { return m_process->ready(); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_process->port()); }
    long requests() const
    {
        auto const lines = zvtest::readLines(m_dir.file("log.jsonl"));
        return std::count_if(lines.begin(), lines.end(),
                             [](std::string const& line) { return line.find("\"event\": \"request\"") != line.npos; });
    }

private:
    zvtest::TempDir m_dir;
    std::unique_ptr<zvtest::PeerProcess> m_process;
};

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
    SecurityFrameworkPeer unavailable(R"([{"path": "/echo", "prefix": true, "status": 503}])");
    SecurityFrameworkPeer working("[]");
    ASSERT_TRUE(unavailable.ready());
    ASSERT_TRUE(working.ready());
    auto const finder = std::make_shared<zvtest::FixedFinder>(
        ServiceList{serviceAt("down", unavailable.url()), serviceAt("up", working.url())}, ServiceList{});
    auto const registry =
        std::make_shared<FailedServices>(std::make_shared<ExponentialDelayRetryIteratorFactory>(1ms, 30ms), 1min);
    ServiceIteratePolicyFactory policies(registry, nullptr);
    auto const gateways = ServiceGatewayFactory::Create(HttpClientServiceGatewayFactory::Create(nullptr, false),
                                                        std::make_shared<EmptyAuthenticator>(),
                                                        policies.MakeIterateServiceAfterMaxFailuresPolicy(1));
    auto const gateway = gateways->MakeServiceGateway(finder);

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
    EXPECT_TRUE(registry->find("down").found);
    EXPECT_FALSE(registry->find("up").found);
}

} // namespace
