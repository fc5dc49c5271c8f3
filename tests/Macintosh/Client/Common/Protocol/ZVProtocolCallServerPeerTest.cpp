// Server calls end to end: CallServer through an installed factory whose
// request clients are Kumiro connections, logging on to the Kumiro server
// peer with the system pass phrase and carrying the XML request over it.
#include "MacUtilTestSupport.h"
#include "PeerRun.h"
#include "ZVProtocol_Transport.h"
#include "ZVTestKumiroClientFactory.h"
#include "zvCFRef.h"
#include "zvCFStringUtils.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using zvtest::newString;

// Builds one route entry of the peer's JSON script: requests posted to path get the given answer
// object.
std::string route(char const* path, std::string const& answer)
{
    return std::string("{\"path\": \"") + path + "\", \"method\": \"POST\", \"answer\": " + answer + "}";
}

// One route per case, so one peer serves the whole table.
std::string const kScript =
    "{\"upgrade\": \"none\", \"routes\": [" +
    route("/ok", "{\"body\": \"<Response><Status>OK</Status><Job><Id>7</Id></Job></Response>\"}") + ", " +
    route("/packed", "{\"body\": \"<Response><Status>packed</Status></Response>\", \"coding\": \"zvdeflate\", "
                     "\"form\": \"chunked\", \"chunks\": [5, 7]}") +
    ", " + route("/missing", "{\"status\": 404, \"body\": \"<Response/>\"}") + ", " +
    route("/dirty", "{\"body_hex\": \"3c526573706f6e73653eff3c2f526573706f6e73653e\"}") + ", " +
    route("/broken", "{\"body\": \"<Response><A>1</B></Response>\"}") + ", " +
    route("/other", "{\"body\": \"<Answer><A>1</A></Answer>\"}") + "]}";

class CallServerPeerTest : public zvtest::MacTraceTest
{
protected:
    void SetUp() override
    {
        MacTraceTest::SetUp();
        // The peer must be listening before its port can be read and handed to the factory.
        ASSERT_TRUE(peer.ready());
        unsigned short const port = peer.port();
        // The call's own settings, only pointed at the peer's free port.
        factory = std::make_shared<zvtest::ZVTestKumiroClientFactory>(
            [this, port](ZVKumiroConnectionParametersIf const& given) {
                // Counts the calls whose parameters ask for the legacy client; the server name is
                // kept, but the peer's port replaces the one given.
                legacy += given.ForceLegacyClient() ? 1 : 0;
                ZVKumiroConnectionParameters used(given.Server(), port);
                // The logon log checks below look for method 16, which is the value set here.
                used.AuthenticationProtocols(16).LogonTimeout(5);
                return used;
            });
        ZVProtocol_Transport::SetKumiroClientFactoryIf(factory);
    }
    void TearDown() override
    {
        ZVProtocol_Transport::SetKumiroClientFactoryIf(nullptr);
        MacTraceTest::TearDown();
    }

    long call(char const* to)
    {
        zvCFRef const server(zvCFAssume, newString("localhost"));
        zvCFRef const path(zvCFAssume, newString(to));
        zvCFRef const body(zvCFAssume, newString("<Request><Name>caf\xc3\xa9</Name></Request>"));
        // The call asks for port 2938, but the factory swaps it out, so only the peer's port is
        // ever dialled.
        return ZVProtocol_Transport::CallServer(server.get(), 2938, path.get(), body.get(), response, true, nullptr,
                                                false, 4);
    }

    std::string status()
    {
        auto const value = static_cast<CFStringRef>(CFDictionaryGetValue(response, CFSTR("Status")));
        std::string out;
        return value != nullptr && zvGetMacRomanString(value, out) ? out : "<none>";
    }

    zvkumirotest::Peer peer{"kumiro_peer.py", kScript};
    std::shared_ptr<zvtest::ZVTestKumiroClientFactory> factory;
    CFDictionaryRef response = nullptr;
    int legacy = 0;
};

TEST_F(CallServerPeerTest, AnsweredCallsHandOutTheResponseElement)
{
    for (char const* path : {"/ok", "/packed"}) {
        SCOPED_TRACE(path);
        ASSERT_EQ(call(path), 0);
        // owned takes the dictionary over and releases it at the end of the pass; clearing
        // response afterwards keeps the next call from seeing a stale pointer.
        zvCFRef const owned(zvCFAssume, response);
        EXPECT_EQ(status(), std::string(path) == "/ok" ? "OK" : "packed");
        response = nullptr;
    }
    EXPECT_EQ(factory->made, 2) << "one request client per call";
    // localhost is among the names that force the Kumiro transport, so both calls set
    // ForceLegacyClient.
    EXPECT_EQ(legacy, 2) << "a local server is reached over the Kumiro transport";
    EXPECT_EQ(peer.log("request", {"\"path\": \"/ok\"", "\"logged_on\": true"}).size(), 1u);
    // One accepted logon per call, each with method 16, matches one fresh client per call.
    EXPECT_EQ(peer.log("logon", {"\"method\": 16", "\"accepted\": true"}).size(), 2u);
}

TEST_F(CallServerPeerTest, EachFailedAnswerHasItsCodeAndLeavesTheResponseAlone)
{
    struct Case
    {
        char const* path;
        long code;
    } const cases[] = {
        {"/missing", 70102},
        {"/dirty", 70103},
        {"/broken", 70104},
        {"/other", 70105},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(call(c.path), c.code);
        // response starts null in this fixture, so any other value here was written by a failing
        // call.
        EXPECT_EQ(response, nullptr);
    }
}

} // namespace
