// The gateway pool over recording factories: one gateway per settings key,
// the finder each kind of settings gets, and one gateway per key when many
// threads ask at once.
#include "ZVServiceGatewayPool.h"
#include "SubstituteServerName.h"
#include "ZVServiceGatewayHttpClient.h"
#include "ZVServiceGatewayHttpClientFactory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace VNT::ClientCommunications;

// Both lookups return null; these tests compare finder pointers and types only and never look
// anything up.
class NoFinder final : public IServiceFinder
{
public:
    std::shared_ptr<IFoundServices> Find(VNT::Cancellation::Token) override { return nullptr; }
    std::shared_ptr<IFoundServices> Find(std::shared_ptr<IRootRequestMetaData>, VNT::Cancellation::Token) override
    {
        return nullptr;
    }
};

// Records the question each finder was made for.
class RecordingFinderFactory final : public IServiceFinderFactory
{
public:
    std::shared_ptr<IServiceFinder> MakeServiceFinderByUrl(std::string const& url) override
    {
        return made("url " + url);
    }
    std::shared_ptr<IServiceFinder> MakeServiceFinderById(std::string const& id) override { return made("id " + id); }
    std::shared_ptr<IServiceFinder> MakeServiceFinderByName(std::string const& name) override
    {
        return made("name " + name);
    }
    std::shared_ptr<IServiceFinder> MakeServiceFinderByNameAndParentId(std::string const& name,
                                                                       std::string const& parent) override
    {
        return made("parent " + name + " " + parent);
    }
    std::shared_ptr<IServiceFinder> MakeServiceFinderByNameAndRole(std::string const& name,
                                                                   std::string const& role) override
    {
        return made("role " + name + " " + role);
    }
    std::shared_ptr<IServiceFinder> MakeServiceFinderByNameHostnameAndNamespace(std::string const& name,
                                                                                std::string const& host,
                                                                                std::string const& ns) override
    {
        return made("host " + name + " " + host + " " + ns);
    }

    // One tagged string per finder made, in call order, such as "id 7f3c"; tests read it without
    // the lock, so only on one thread or after the threads are joined.
    std::vector<std::string> questions;

private:
    // Locks because the concurrency test reaches the factory from eight threads at once; every
    // call gets its own NoFinder.
    std::shared_ptr<IServiceFinder> made(std::string question)
    {
        std::lock_guard<std::mutex> const hold(m_mutex);
        questions.push_back(std::move(question));
        return std::make_shared<NoFinder>();
    }
    std::mutex m_mutex;
};

// Each call to the factory makes a new one, so comparing pointers tells gateways apart.
class NoGateway final : public IServiceGateway
{
public:
    std::shared_ptr<IStringServiceResponse> CallForString(std::shared_ptr<IServiceRequest>,
                                                          VNT::Cancellation::Token) override
    {
        return nullptr;
    }
    std::shared_ptr<IStreamServiceResponse>
    CallForStream(std::shared_ptr<IServiceRequest>, std::shared_ptr<ISyncWriter>, VNT::Cancellation::Token) override
    {
        return nullptr;
    }
};

// A new gateway on every call; keeps the finder each one was given.
class CountingGatewayFactory final : public IServiceGatewayFactory
{
public:
    std::shared_ptr<IServiceGateway> MakeServiceGateway(std::shared_ptr<IServiceFinder> finder) override
    {
        // made is atomic because threads build gateways concurrently; lastFinder is not, and only
        // the single-threaded tests read it.
        ++made;
        lastFinder = finder;
        // Yielding widens the gap between checking and storing, so a pool that builds outside its
        // lock would more likely make two gateways for one key.
        std::this_thread::yield();
        return std::make_shared<NoGateway>();
    }
    // The pool is expected to call the one-argument overload; reaching this one fails the test.
    std::shared_ptr<IServiceGateway> MakeServiceGateway(std::shared_ptr<IServiceFinder>,
                                                        std::shared_ptr<IServiceIteratePolicy>) override
    {
        ADD_FAILURE() << "the pool uses the default policy";
        return nullptr;
    }

    std::atomic<int> made{0};
    std::shared_ptr<IServiceFinder> lastFinder;
};

class GatewayPoolTest : public testing::Test
{
protected:
    // The port feeds the pool's name function below, giving "svc-2938"; the server keeps its mixed
    // case.
    static ZVKumiroConnectionParameters settings() { return ZVKumiroConnectionParameters("Print.Example.COM", 2938); }

    std::shared_ptr<RecordingFinderFactory> m_finders = std::make_shared<RecordingFinderFactory>();
    std::shared_ptr<CountingGatewayFactory> m_gateways = std::make_shared<CountingGatewayFactory>();
    // Declared after both factories, because members initialise in declaration order and the pool
    // is given them.
    ZVServiceGatewayPool m_pool{
        [](ZVKumiroConnectionParametersIf const& s) { return "svc-" + std::to_string(s.Port()); }, m_finders,
        m_gateways};
};

TEST_F(GatewayPoolTest, EqualSettingsShareAGatewayAndAnyDifferenceMakesAnother)
{
    auto const first = m_pool.Get(settings());
    EXPECT_EQ(m_pool.Get(settings()), first);
    EXPECT_EQ(m_gateways->made, 1);

    struct Change
    {
        char const* what;
        std::function<void(ZVKumiroConnectionParameters&)> apply;
    };
    // Each change alters one setting; the server change differs only in letter case, so the pool
    // must treat "print.example.com" as another key.
    std::vector<Change> const changes = {
        {"server", [](ZVKumiroConnectionParameters& s) { s.SetServer("print.example.com"); }},
        {"port", [](ZVKumiroConnectionParameters& s) { s = ZVKumiroConnectionParameters("Print.Example.COM", 2939); }},
        {"user", [](ZVKumiroConnectionParameters& s) { s.LogonUserName(L"ann"); }},
        {"TLS", [](ZVKumiroConnectionParameters& s) { s.EnableSSL(true); }},
        {"service id", [](ZVKumiroConnectionParameters& s) { s.ServiceId("id-1"); }},
        {"service name", [](ZVKumiroConnectionParameters& s) { s.ServiceName("other"); }},
        {"legacy forced", [](ZVKumiroConnectionParameters& s) { s.ForceLegacyClient(true); }},
    };
    // Every changed settings must get a new gateway and then the same one on a second Get, so made
    // grows by one per change: 1 + 7 = 8.
    for (Change const& change : changes) {
        ZVKumiroConnectionParameters changed = settings();
        change.apply(changed);
        auto const other = m_pool.Get(changed);
        EXPECT_NE(other, first) << change.what;
        EXPECT_EQ(m_pool.Get(changed), other) << change.what;
    }
    EXPECT_EQ(m_gateways->made, 1 + static_cast<int>(changes.size()));
}

TEST_F(GatewayPoolTest, AsksByIdUnderTheConfiguredNameOrByDerivedNameHostAndNamespace)
{
    m_pool.Get(settings());
    ASSERT_EQ(m_finders->questions.size(), 1U);
    // Name, host and namespace, with the name taken from the port (2938 gives "svc-2938") and the
    // server as configured.
    EXPECT_EQ(m_finders->questions.back(), "host svc-2938 Print.Example.COM Zarvelin");
    EXPECT_EQ(std::dynamic_pointer_cast<SubstituteServerName::ServiceFinder>(m_gateways->lastFinder), nullptr);

    ZVKumiroConnectionParameters byId = settings();
    byId.ServiceId("7f3c");
    m_pool.Get(byId);
    ASSERT_EQ(m_finders->questions.size(), 2U);
    EXPECT_EQ(m_finders->questions.back(), "id 7f3c");
    // Only the settings with a service id make the gateway factory receive a
    // SubstituteServerName::ServiceFinder rather than the recorded finder itself.
    EXPECT_NE(std::dynamic_pointer_cast<SubstituteServerName::ServiceFinder>(m_gateways->lastFinder), nullptr);
}

TEST_F(GatewayPoolTest, ThreadsAskingAtOnceGetOneGatewayPerSettings)
{
    std::vector<std::shared_ptr<IServiceGateway>> got(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] {
            // Even i uses port 4000 and odd i uses 4001, so there are four threads per key.
            ZVKumiroConnectionParameters s("host", static_cast<unsigned short>(4000 + i % 2));
            // Each thread writes only its own slot, and got is sized before any thread starts, so
            // the writes need no lock.
            got[i] = m_pool.Get(s);
        });
    for (auto& thread : threads)
        thread.join();
    // Slots 2 to 7 must match slot 0 or 1 by parity, and the two keys must differ, so exactly two
    // gateways are built.
    for (std::size_t i = 2; i < got.size(); ++i)
        EXPECT_EQ(got[i], got[i % 2]);
    EXPECT_NE(got[0], got[1]);
    EXPECT_EQ(m_gateways->made, 2);
}

TEST_F(GatewayPoolTest, FactoryBuildsEachClientOnThePoolsGatewayForItsSettings)
{
    // A constant name makes equal settings one key; the pool is shared so the client factory can
    // hold it.
    auto const pool = std::make_shared<ZVServiceGatewayPool>(
        [](ZVKumiroConnectionParametersIf const&) { return std::string("svc"); }, m_finders, m_gateways);
    ZVServiceGatewayHttpClientFactory factory(pool, nullptr);
    auto const first = factory.Create(settings());
    auto const second = factory.Create(settings());
    ASSERT_NE(dynamic_cast<ZVServiceGatewayHttpClient*>(first.get()), nullptr);
    // Each Create yields a distinct client, yet made stays at 1, so both clients run on the pool's
    // single gateway.
    EXPECT_NE(first, second);
    EXPECT_EQ(m_gateways->made, 1);
}

} // namespace
