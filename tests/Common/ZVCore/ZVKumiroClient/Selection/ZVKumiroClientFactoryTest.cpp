/*
 * Checks how ZVKumiroClientFactory routes requests. For every request, the selector decides
 * between the legacy and the gateway client factory. Each of the three request kinds must reach
 * only the chosen ScriptedFactory, with its method and path. On the gateway path the client must
 * get the selector's service id, on a copy of the caller's settings. A failing selector passes its
 * error on before any client is made. Choosing a transport whose factory is null throws
 * logic_error.
 */
#include "ZVKumiroClientFactory.h"

#include "CommunicationsError.h"
#include "ScriptedHttpClient.h"
#include "TempDir.h"
#include "ZVKumiroClientIf.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

namespace {

using selectiontest::Exchange;
using selectiontest::ScriptedFactory;

// Answers a fixed verdict and, for the gateway, hands out a service id.
class FixedSelector : public ZVKumiroClientSelectorIf
{
public:
    explicit FixedSelector(bool legacy) : m_legacy(legacy) {}
    bool useLegacyClient(ZVKumiroConnectionParametersIf& settings) override
    {
        // Writes the service id into the settings it is handed. The test later checks that the
        // caller's own object is unchanged, which shows the factory passes the selector a copy.
        if (!m_legacy)
            settings.ServiceId("svc-chosen");
        return m_legacy;
    }

private:
    bool m_legacy;
};

// One request of each kind the message layer makes, through the factory.
struct RequestKind
{
    char const* name;
    // Sends one request through the factory. The TempDir is a place for the file getter to write
    // to.
    std::function<void(ZVKumiroClientFactoryIf&, ZVKumiroConnectionParametersIf const&, zvtest::TempDir const&)> send;
    char const* method;
    char const* path;
};

std::vector<RequestKind> const kKinds = {
    {"memory getter",
     [](ZVKumiroClientFactoryIf& factory, ZVKumiroConnectionParametersIf const& settings, zvtest::TempDir const&) {
         std::unique_ptr<ZVKumiroSyncGetToMemoryIf> getter(factory.makeMemoryGetter(settings));
         // Succeeds because the exchange's default result is 0. The body read back is the one the
         // scripted client streamed in.
         ASSERT_EQ(getter->DoRequest("GET", "/YAL/GetPrompts", 0, nullptr, false, 15), 0UL);
         EXPECT_EQ(std::string(getter->GetResponseData(), getter->GetResponseDataSize()), "answer");
     },
     "GET", "/YAL/GetPrompts"},
    {"file getter",
     [](ZVKumiroClientFactoryIf& factory, ZVKumiroConnectionParametersIf const& settings, zvtest::TempDir const& dir) {
         std::unique_ptr<ZVKumiroSyncGetFileIf> getter(factory.makeFileGetter(settings));
         ASSERT_EQ(getter->GetFile(dir.file("logo").c_str(), "/YAL/Logo", false, 15, false), 0UL);
         // The getter writes into the temporary folder, and the file is read back whole to compare
         // with the scripted body.
         std::ifstream file(dir.file("logo"));
         std::stringstream content;
         content << file.rdbuf();
         EXPECT_EQ(content.str(), "answer");
     },
     "GET", "/YAL/Logo"},
    {"parameter-list client",
     [](ZVKumiroClientFactoryIf& factory, ZVKumiroConnectionParametersIf const& settings, zvtest::TempDir const&) {
         std::unique_ptr<ZVKumiroClientIf> client(factory.makeKumiroClient(settings));
         // No result is checked for this kind. Only the method and path recorded in the exchange
         // matter.
         client->StartRequest("/VOK/GetJobs", false);
         client->EndRequest();
         client->DoRequest(15);
     },
     "POST", "/VOK/GetJobs"},
};

TEST(ZVKumiroClientFactory, MakesEachRequestKindOnTheSelectedTransport)
{
    for (bool const legacy : {true, false})
        for (RequestKind const& kind : kKinds) {
            SCOPED_TRACE(std::string(kind.name) + (legacy ? " over the legacy transport" : " through the gateway"));
            // New exchanges for every pair, so records from the previous kind can't leak into this
            // one.
            Exchange legacyExchange{.body = "answer"};
            Exchange gatewayExchange{.body = "answer"};
            ZVKumiroClientFactory factory(std::make_shared<FixedSelector>(legacy),
                                          std::make_shared<ScriptedFactory>(legacyExchange),
                                          std::make_shared<ScriptedFactory>(gatewayExchange));
            ZVKumiroConnectionParameters settings("yal.example.com", 2910);
            zvtest::TempDir dir;
            kind.send(factory, settings, dir);

            Exchange const& used = legacy ? legacyExchange : gatewayExchange;
            Exchange const& unused = legacy ? gatewayExchange : legacyExchange;
            EXPECT_EQ(used.method, kind.method);
            EXPECT_EQ(used.path, kind.path);
            // The factory that was not chosen was never asked to create a client.
            EXPECT_FALSE(unused.settings.has_value());
            ASSERT_TRUE(used.settings.has_value());
            EXPECT_STREQ(used.settings->Server(), "yal.example.com");
            // The id the selector found reaches the gateway client; the
            // caller's settings stay as they were.
            EXPECT_EQ(used.settings->ServiceId(), legacy ? "" : "svc-chosen");
            EXPECT_EQ(settings.ServiceId(), "");
        }
}

class FailingSelector : public ZVKumiroClientSelectorIf
{
public:
    bool useLegacyClient(ZVKumiroConnectionParametersIf&) override
    {
        throw VNT::ClientCommunications::CommunicationsError("directory unreachable");
    }
};

TEST(ZVKumiroClientFactory, PassesSelectionErrorsToTheCaller)
{
    Exchange exchange;
    ZVKumiroClientFactory factory(std::make_shared<FailingSelector>(), std::make_shared<ScriptedFactory>(exchange),
                                  std::make_shared<ScriptedFactory>(exchange));
    ZVKumiroConnectionParameters settings("yal.example.com", 2910);
    // Each make returns a raw pointer the caller owns, deleted here in case one is ever returned.
    EXPECT_THROW(delete factory.makeMemoryGetter(settings), VNT::ClientCommunications::CommunicationsError);
    EXPECT_THROW(delete factory.makeFileGetter(settings), VNT::ClientCommunications::CommunicationsError);
    EXPECT_THROW(delete factory.makeKumiroClient(settings), VNT::ClientCommunications::CommunicationsError);
    // Both factories share one exchange, so this single check shows that neither created a client.
    EXPECT_FALSE(exchange.settings.has_value());
}

TEST(ZVKumiroClientFactory, RefusesATransportItWasBuiltWithout)
{
    Exchange exchange;
    ZVKumiroConnectionParameters settings("yal.example.com", 2910);
    // The selector picks the gateway, but this factory has no gateway client factory.
    ZVKumiroClientFactory legacyOnly(std::make_shared<FixedSelector>(false),
                                     std::make_shared<ScriptedFactory>(exchange), nullptr);
    EXPECT_THROW(legacyOnly.makeHttpClient(settings), std::logic_error);
    // Here the selector picks legacy, but the legacy client factory is null.
    ZVKumiroClientFactory gatewayOnly(std::make_shared<FixedSelector>(true), nullptr,
                                      std::make_shared<ScriptedFactory>(exchange));
    EXPECT_THROW(gatewayOnly.makeHttpClient(settings), std::logic_error);
    EXPECT_FALSE(exchange.settings.has_value());
}

} // namespace
