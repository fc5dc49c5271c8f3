/*
 * Checks how ZVClientSecurityEnvironmentBuilder turns the two allow flags into an environment.
 * Allowing neither transport throws and starts no thread. Each allowed set yields a client factory
 * whose makeHttpClient returns a legacy or a gateway client, which transportOf tells apart by
 * dynamic type. The communications interface and config reader exist only when the modern client
 * is allowed. EnrolledTree points ZV_ROOT at a private product tree that has the client enrolled.
 * The error tests use an empty tree and check that the build reads nothing from it when
 * legacy-only, or that it throws and leaves no thread behind.
 */
#include "ZVClientSecurityEnvironmentBuilder.h"

#include "ScopedEnv.h"
#include "TempDir.h"
#include "ThreadTestSupport.h"
#include "ZVKumiroSyncHttpClient.h"
#include "ZVServiceGatewayHttpClient.h"
#include "ZVTestSecurityRoot.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Nothing listens on port 1: the directory refresh fails at once.
char const kDirectory[] = "https://127.0.0.1:1/";
// The same name is enrolled in the security root and given to the builder, so the builder finds
// its own enrollment.
char const kClient[] = "zvprintclient";

// A product tree of its own, with the client enrolled in its security root.
class EnrolledTree
{
public:
    // m_dir is declared before m_root, so the folder exists before ZV_ROOT points at it. On
    // destruction the variable is restored first, and only then is the folder removed.
    EnrolledTree() : m_root("ZV_ROOT", m_dir.path().c_str())
    {
        zvtest::ZVTestSecurityRoot::underProductRoot(m_dir.path()).writeEnrolled(kDirectory, kClient);
    }

private:
    zvtest::TempDir m_dir;
    zvtest::ScopedEnv m_root;
};

TEST(ZVClientSecurityEnvironmentBuilder, RefusesToAllowNeitherTransportAndStartsNothing)
{
    // Taken before Build, so the final comparison shows that a refused build started no thread.
    long const baseline = zvtest::baselineThreadCount();
    try {
        ZVClientSecurityEnvironmentBuilder(kClient).setAllowLegacyClient(false).setAllowModernClient(false).Build();
        ADD_FAILURE() << "built without any transport";
    } catch (std::runtime_error const& e) {
        EXPECT_STREQ(e.what(), "[ZVClientSecurityEnvironmentBuilder::Build] Invalid configuration -- at least one of "
                               "the legacy and modern client has to be allowed.");
    }
    EXPECT_EQ(zvtest::threadCount(), baseline);
}

enum class Transport
{
    legacy,
    gateway
};

// The transport is judged only by the client's dynamic type. A client of neither type fails the
// test and is reported as gateway.
Transport transportOf(ZVKumiroSyncHttpClientIf const* client)
{
    if (dynamic_cast<ZVKumiroSyncHttpClient const*>(client) != nullptr)
        return Transport::legacy;
    EXPECT_NE(dynamic_cast<ZVServiceGatewayHttpClient const*>(client), nullptr);
    return Transport::gateway;
}

ZVKumiroConnectionParameters localDaemon()
{
    ZVKumiroConnectionParameters settings("localhost", 2938);
    // Even with the legacy client forced, the modern-only case expects the gateway, so the
    // builder's allow flags outrank this setting.
    settings.ForceLegacyClient(true);
    return settings;
}

ZVKumiroConnectionParameters withoutGatewayLogon()
{
    ZVKumiroConnectionParameters settings("yal.example.com", 2910);
    settings.AuthenticationProtocols(1);
    return settings;
}

TEST(ZVClientSecurityEnvironmentBuilder, WiresTheAllowedTransports)
{
    struct
    {
        char const* name;
        bool legacy, modern;
        Transport local, plain;
    } const cases[] = {
        {"legacy only", true, false, Transport::legacy, Transport::legacy},
        {"modern only: even the local daemon goes through the gateway", false, true, Transport::gateway,
         Transport::gateway},
        {"both: the selector decides", true, true, Transport::legacy, Transport::legacy},
    };
    EnrolledTree const tree;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new environment is built for every case against the same enrolled tree.
        auto const environment = ZVClientSecurityEnvironmentBuilder(kClient)
                                     .setAllowLegacyClient(c.legacy)
                                     .setAllowModernClient(c.modern)
                                     .Build();
        ASSERT_TRUE(environment);
        // The communications interface and config reader are present exactly when the modern
        // client is allowed.
        EXPECT_EQ(environment->GetClientCommunicationsIf() != nullptr, c.modern);
        EXPECT_EQ(environment->GetConfigReader() != nullptr, c.modern);
        auto const factory = environment->GetKumiroClientFactoryIf();
        ASSERT_TRUE(factory);
        EXPECT_EQ(transportOf(factory->makeHttpClient(localDaemon()).get()), c.local);
        EXPECT_EQ(transportOf(factory->makeHttpClient(withoutGatewayLogon()).get()), c.plain);
    }
}

TEST(ZVClientSecurityEnvironmentBuilder, LegacyOnlyReadsNoSecurityConfiguration)
{
    // ZV_ROOT points at an empty folder, so any attempt to read security configuration would find
    // nothing. The legacy-only build must still succeed.
    zvtest::TempDir empty;
    zvtest::ScopedEnv root("ZV_ROOT", empty.path().c_str());
    auto const environment = ZVClientSecurityEnvironmentBuilder(kClient).setAllowModernClient(false).Build();
    EXPECT_EQ(environment->GetClientCommunicationsIf(), nullptr);
    EXPECT_EQ(environment->GetConfigReader(), nullptr);
    ZVKumiroConnectionParameters settings("yal.example.com", 2910);
    EXPECT_EQ(transportOf(environment->GetKumiroClientFactoryIf()->makeHttpClient(settings).get()), Transport::legacy);
}

TEST(ZVClientSecurityEnvironmentBuilder, PassesOnTheLibrarysErrorsAndLeavesNoThread)
{
    zvtest::TempDir empty;
    zvtest::ScopedEnv root("ZV_ROOT", empty.path().c_str());
    long const baseline = zvtest::baselineThreadCount();
    // With the default allow flags and an empty product root, Build has to throw.
    EXPECT_ANY_THROW(ZVClientSecurityEnvironmentBuilder(kClient).Build());
    // Polled rather than compared once, because threads the library started may finish only after
    // the throw.
    EXPECT_TRUE(zvtest::eventually([&] { return zvtest::threadCount() == baseline; }));
}

} // namespace
