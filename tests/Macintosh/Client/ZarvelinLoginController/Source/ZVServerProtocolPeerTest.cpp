// The two server protocols end to end, as the login controller runs them:
// the client security environment built from an enrolled security root,
// its request-client factory in the message layer, and each call carried
// by the real transport to the server's peer on the server's fixed
// address (a private network namespace per case). The security framework
// peer lists the accounting server without an endpoint certificate, so
// the selection keeps it on the legacy transport; the local routing server
// is always reached that way.
#include "CFTestSupport.h"
#include "MacUtilTestSupport.h"
#include "PeerRun.h"
#include "TempDir.h"
#include "ThreadTestSupport.h"
#include "ZVFolders.h"
#include "ZVLoginControllerApp.h"
#include "ZVProtocol_Transport.h"
#include "ZVProtocol_VOK.h"
#include "ZVProtocol_YAL.h"
#include "ZVTestSecurityRoot.h"
#include "zvCFRef.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

char const kDirectory[] = R"({"services": [
    {"serviceName": "ssds"},
    {"serviceName": "aa", "properties": [{"key": "AaSigningCert", "value": "AA-CERT"}]},
    {"serviceName": "v1-zvyal", "id": "yal-1", "serviceHostname": "127.0.0.2", "serviceNamespace": "Zarvelin",
     "endpointUrl": "{self}/yal"}]})";

class ServerProtocolPeerTest : public zvtest::MacTraceTest
{
protected:
    // The framework peer has to be running before the enrolled root naming its port is written,
    // and that root exists before CreateSecurityFrameworkEnvironment creates the client
    // environment from it.
    void SetUp() override
    {
        MacTraceTest::SetUp();
        startSecurityFramework();
        ASSERT_TRUE(framework->ready());
        std::string const client = ZVLoginControllerApp::kClientName;
        zvtest::ZVTestSecurityRoot::underProductRoot(tree.path())
            .writeEnrolled("http://127.0.0.2:" + std::to_string(framework->port()) + "/", client);
        app.CreateSecurityFrameworkEnvironment();
        ASSERT_NE(app.GetClientSecurityEnvironment(), nullptr);
        // Lookups go to the directory's own list once it is in.
        std::string const cache = app.AssertCacheFolder() + "/v1-service.cache-p";
        // Waits until the cached service list holds the ssds entry, that is, until the directory's
        // list has been fetched and stored.
        ASSERT_TRUE(zvtest::eventually([&] { return zvtest::readAll(cache).find(R"("ssds")") != std::string::npos; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    void TearDown() override
    {
        // The request-client factory is set process-wide on the transport, so it is cleared so the
        // next test starts without this test's environment.
        ZVProtocol_Transport::SetKumiroClientFactoryIf(nullptr);
        MacTraceTest::TearDown();
    }

    // Checks first that the calls reached the trace, so an empty or missing trace cannot pass the
    // secret checks, then that none of the given strings appears in it.
    void expectNotTraced(std::initializer_list<char const*> secrets) const
    {
        std::string const traced = zvtest::readAll(path);
        EXPECT_NE(traced.find("ZVProtocol_Transport::CallServer"), std::string::npos) << "the trace holds the calls";
        for (char const* secret : secrets)
            EXPECT_EQ(traced.find(secret), std::string::npos) << secret;
    }

    zvtest::TempDir files;
    zvtest::TempDir tree;
    // Members are built in declaration order, so ZV_ROOT and XDG_CACHE_HOME are already set when
    // app is constructed and stay set until after it is destroyed.
    zvtest::ScopedEnv rootSetting{"ZV_ROOT", tree.path().c_str()};
    zvtest::ScopedEnv cacheHome{"XDG_CACHE_HOME", files.file("cache").c_str()};
    std::unique_ptr<zvtest::PeerProcess> framework;
    ZVLoginControllerApp app;

private:
    void startSecurityFramework()
    {
        zvtest::writeFile(files.file("directory.json"), kDirectory);
        std::string const client = ZVLoginControllerApp::kClientName;
        // The client credentials are derived from the controller's client name. The ready file is
        // given both to the peer and to PeerProcess, whose ready() SetUp asserts.
        framework = std::make_unique<zvtest::PeerProcess>(
            std::vector<std::string>{ZV_TEST_PYTHON, "-B", ZV_TEST_PEERS_DIR "/security_framework.py", "--host",
                                     "127.0.0.2", "--port", "0", "--client", "id-" + client + ":secret-" + client,
                                     "--log", files.file("framework.log"), "--directory", files.file("directory.json"),
                                     "--ready-file", files.file("ready")},
            files.file("ready"));
    }
};

TEST_F(ServerProtocolPeerTest, AccountingServerAnswersOverTlsFromTheFirstByteAfterTheLogon)
{
    // The peer knows one login, PIN 918273 with the single account jdoe, and listens on the
    // accounting server's fixed port 2910 at 127.0.0.2.
    zvkumirotest::Peer peer("accounting_server.py",
                            R"({"logins": [{"primary": "918273", "accounts": [{"name": "jdoe", "valtype": "usr"}]}]})",
                            {"--host", "127.0.0.2", "--port", "2910"});
    ASSERT_TRUE(peer.ready());
    zvCFRef const server(zvCFAssume, zvtest::newString("127.0.0.2"));
    ZVProtocol_YAL yal(server.get(), nullptr);
    zvCFRef const pin(zvCFAssume, zvtest::newString("918273"));
    // 999 is not a value Login is expected to leave, so the check on error shows Login wrote it.
    unsigned int error = 999;
    CFStringRef text = nullptr;
    CFArrayRef accounts = nullptr;
    ASSERT_EQ(yal.Login(pin.get(), nullptr, error, text, accounts), 0);
    // Login hands back owned references in text and accounts; the owners release them at the end
    // of the test.
    zvCFRef const textOwner(zvCFAssume, text);
    zvCFRef const accountsOwner(zvCFAssume, accounts);
    EXPECT_EQ(error, 0u);
    ASSERT_NE(accounts, nullptr);
    ASSERT_EQ(CFArrayGetCount(accounts), 1);
    auto const account = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(accounts, 0));
    EXPECT_EQ(utf8Of(static_cast<CFStringRef>(CFDictionaryGetValue(account, CFSTR("name")))), "jdoe");

    EXPECT_EQ(peer.log("logon", {R"("accepted": true)"}).size(), 1u);
    EXPECT_EQ(peer.log("request", {R"("path": "/Public/acc/getaccinfo")", R"("tls": true)"}).size(), 1u);
    // The peer logs the PIN field as "deciphered", so it must have arrived in a form the peer
    // could decipher.
    EXPECT_EQ(peer.log("call", {R"("primarypin": "deciphered")"}).size(), 1u);
    // Neither the PIN nor its field name may reach the trace.
    expectNotTraced({"918273", "primarypin"});
}

TEST_F(ServerProtocolPeerTest, RoutingServerAnswersAfterTheInBandUpgradeAndTheLogon)
{
    zvtest::TempDir store;
    zvkumirotest::Peer peer("routing_server.py",
                            R"({"site": "North & South", "printers": ["Floor 2", "a<b>&c"], "printer_escapes": 2})",
                            {"--store", store.path()});
    ASSERT_TRUE(peer.ready());
    zvCFRef const host(zvCFAssume, zvtest::newString("127.0.0.1"));
    ZVProtocol_VOK vok(host.get());
    unsigned int retVal = 999;
    CFStringRef message = nullptr;
    CFStringRef site = nullptr;
    ASSERT_EQ(vok.GetSiteName(retVal, message, site), 0);
    zvCFRef const messageOwner(zvCFAssume, message);
    zvCFRef const siteOwner(zvCFAssume, site);
    EXPECT_EQ(retVal, 0u);
    EXPECT_EQ(utf8Of(site), "North & South");
    // The printer list is read without unfolding, so escaped names survive
    // the transport and come out whole.
    CFArrayRef printers = nullptr;
    ASSERT_EQ(vok.GetPrinters(retVal, message, printers), 0);
    zvCFRef const printersOwner(zvCFAssume, printers);
    ASSERT_NE(printers, nullptr);
    ASSERT_EQ(CFArrayGetCount(printers), 2);
    // The name with markup characters comes back unchanged and first, ahead of the order the peer
    // was given.
    EXPECT_EQ(utf8Of(static_cast<CFStringRef>(CFArrayGetValueAtIndex(printers, 0))), "a<b>&c");
    EXPECT_EQ(utf8Of(static_cast<CFStringRef>(CFArrayGetValueAtIndex(printers, 1))), "Floor 2");

    // The logon may be logged more than once, but the site-name request must be made exactly once,
    // over TLS.
    EXPECT_FALSE(peer.log("logon", {R"("accepted": true)"}).empty());
    EXPECT_EQ(peer.log("request", {R"("path": "/System/VOK/SettingsServices/GetSiteName")", R"("tls": true)"}).size(),
              1u);
    // With no secrets given, this only checks that the calls were traced.
    expectNotTraced({});
}

} // namespace
