// The set-up dialogs against the peers of the servers they talk to: the
// routing server's printer list, and the reload requests of the
// preferences dialog, which go only to the local services that run under
// their daemons' process names (the peers take those names on request).
// Each case has a private network namespace for the services' fixed ports.
#include "ShippedKeys.h"
#include "SuiteRoot.h"
#include "ZVNewPrinterDlgX.h"
#include "ZVPrefsDlgX.h"
#include "ZVSetupHelperClient.h"

#include "PeerRun.h"
#include "ScopedEnv.h"
#include "SetupDlgTestSupport.h"
#include "TempDir.h"
#include "ZVKumiroConnectionParameters.h"
#include "ZVPathRoot.h"
#include "ZVProtocol_Transport.h"
#include "ZVTestKumiroClientFactory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using zvtest::alertSteps;
using zvtest::alertText;
using zvtest::findInDump;
using zvtest::HeadlessApp;
using zvtest::readDump;

class ZVSetupDlgPeerTest : public ::testing::Test
{
protected:
    void TearDown() override { ZVProtocol_Transport::SetKumiroClientFactoryIf(nullptr); }

    // Server calls go to port, logging on with the system pass phrase.
    void callServersOn(unsigned short port)
    {
        ZVProtocol_Transport::SetKumiroClientFactoryIf(
            std::make_shared<zvtest::ZVTestKumiroClientFactory>([port](ZVKumiroConnectionParametersIf const& given) {
                ZVKumiroConnectionParameters used(given.Server(), port);
                used.AuthenticationProtocols(16).LogonTimeout(5);
                return used;
            }));
    }

    zvtest::TempDir dir;
    zvtest::TempDir store;
    zvtest::FakeUtilityApp app;
};

TEST_F(ZVSetupDlgPeerTest, TheRoutingServersPrinterNamesArriveWholeAndSorted)
{
    zvkumirotest::Peer peer("routing_server.py",
                            R"({"upgrade": "none", "printers": ["Floor 2", "a<b>&c", "", "b&w"],
                                "printer_escapes": 2})",
                            {"--store", store.path(), "--port", "0"});
    ASSERT_TRUE(peer.ready());
    callServersOn(peer.port());
    zvtest::RecordingRunner runner;
    ZVPrinterSetup setup(runner.runner(), runner.reader(), runner.reachable());
    HeadlessApp headless("wait ZVNewPrinter\nfill address 127.0.0.1\npress getPrinters\ndump \"" +
                         dir.file("list.json") + "\"\npress cancel\n");
    ZVNewPrinterDlgX dialog(app, setup);
    EXPECT_EQ(dialog.doNewPrinterModalDlg(), 1);
    EXPECT_TRUE(headless.backend().errors().empty());
    auto const dump = readDump(dir.file("list.json"));
    auto const* printers = findInDump(dump, "id", "printers");
    ASSERT_NE(printers, nullptr);
    std::vector<std::string> items;
    for (auto const& item : (*printers)["items"].GetArray())
        items.emplace_back(item.GetString());
    EXPECT_EQ(items, (std::vector<std::string>{"a<b>&c", "b&w", "Floor 2"}));
    EXPECT_EQ(peer.log("call", {R"("op": "GetPrinters")"}).size(), 1u);
}

// The preferences dialog's reload requests: the routing daemon's peer on
// its fixed port (the routing server's request paths) and the shared-engine
// service's, each under its daemon's name or under its own.
class ZVPrefsReloadTest : public ZVSetupDlgPeerTest
{
protected:
    // The setup helper, which asks the shared-engine service to reload, makes
    // its token with the keys files the package installs.
    static void SetUpTestSuite()
    {
        root.set();
        zvtest::installShippedKeys(root->path());
    }
    static void TearDownTestSuite() { root.reset(); }
    void SetUp() override
    {
        std::filesystem::create_directories(zvRootedPath("/Library/Application Support/Zarvelin"));
        zvtest::writeFile(zvRootedPath("/Library/Application Support/Zarvelin/ZarvelinOfficePrefs"),
                          "DNSMachineID = ws.example\n");
        callServersOn(2938);
        zvSetSetupHelperPathForTesting(ZV_SETUP_HELPER);
    }

    // The routing daemon's peer, answering ReloadPrefs with rules.
    std::unique_ptr<zvkumirotest::Peer> routingDaemon(bool named, std::string const& rules = "[]")
    {
        std::vector<std::string> options = {"--store", store.path()};
        if (named)
            options.insert(options.end(), {"--process-name", "zvtebd"});
        return std::make_unique<zvkumirotest::Peer>("routing_server.py",
                                                    R"({"upgrade": "none", "rules": )" + rules + "}", options);
    }
    std::unique_ptr<zvkumirotest::Peer> sharedEngine(bool named, std::string const& script = "[]")
    {
        std::vector<std::string> options;
        if (named)
            options = {"--process-name", "zvshengd"};
        return std::make_unique<zvkumirotest::Peer>("shared_engine.py", script, options);
    }

    // Runs the dialog to OK; the icon and texts of the alerts it showed, in
    // order ("<icon>: <message>\n<informative>").
    std::vector<std::string> pressOk(int alerts)
    {
        std::string script = "wait ZVPrefsDlgX\npress ok\n";
        for (int n = 0; n < alerts; ++n)
            script += alertSteps(dir.file("alert" + std::to_string(n) + ".json"));
        HeadlessApp headless(script);
        ZVPrefsDlgX dialog(app);
        EXPECT_EQ(dialog.doPrefsdalDlg(), 0);
        EXPECT_TRUE(headless.backend().errors().empty());
        std::vector<std::string> texts;
        for (int n = 0; n < alerts; ++n)
            texts.push_back(zvtest::alertIcon(dir.file("alert" + std::to_string(n) + ".json")) + ": " +
                            alertText(dir.file("alert" + std::to_string(n) + ".json")));
        return texts;
    }

    static inline zvtest::SuiteRoot root;
};

TEST_F(ZVPrefsReloadTest, OnlyServicesRunningUnderTheirDaemonsNamesAreAskedAndTheirRefusalsShown)
{
    struct Case
    {
        char const* name;
        bool named;
        bool environment;
        std::string routingRules;
        std::string engineScript;
        std::vector<std::string> alerts;
        std::size_t routingReloads;
        std::size_t engineReloads;
    } const cases[] = {
        {"both run", true, true, "[]", "[]", {}, 1, 1},
        {"both refuse",
         true,
         true,
         R"([{"op": "ReloadPrefs", "action": "retval", "retval": 7, "message": "busy"}])",
         R"([{"errcode": 5, "errstr": "locked"}])",
         // Saved all the same: notices, not failures.
         {"dialog-information: Preferences saved, but not yet in use\nThe local print routing service did not load "
          "them. Restart the computer to apply them.",
          "dialog-information: Preferences saved, but not yet in use\nThe local print engine did not load them. "
          "Restart the computer to apply them."},
         1,
         1},
        {"no security environment for the routing daemon",
         true,
         false,
         "[]",
         "[]",
         {"dialog-error: Security environment is not configured\nEnrol this computer's set-up client first: "
          "sudo\u00a0VNT.SecClientConfig\u00a0enroll-client\u00a0-nn\u00a0zvprintadmin\u00a0-groups\u00a0sudo"},
         0,
         1},
        {"neither runs under its daemon's name", false, true, "[]", "[]", {}, 0, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        app.valid = c.environment;
        app.asked = 0;
        auto const daemon = routingDaemon(c.named, c.routingRules);
        auto const engine = sharedEngine(c.named, c.engineScript);
        ASSERT_TRUE(daemon->ready());
        ASSERT_TRUE(engine->ready());
        EXPECT_EQ(pressOk(static_cast<int>(c.alerts.size())), c.alerts);
        EXPECT_EQ(daemon->log("call", {R"("op": "ReloadPrefs")"}).size(), c.routingReloads);
        EXPECT_EQ(engine->lines({"/System/ZVSharedEngine/misc/ReloadPrefs"}).size(), c.engineReloads);
        EXPECT_EQ(app.asked, c.named ? 1 : 0) << "the environment is asked for before the routing daemon only";
    }
}

// Any account may listen on the routing daemon's port while it is down: the
// utility's reload request reaches only a socket that root (or a listed
// service account) holds.
TEST_F(ZVPrefsReloadTest, ARoutingDaemonPortHeldByAnotherAccountHearsNothing)
{
    std::vector<std::string> const asNobody = zvtest::pythonAsUser("nobody", ZV_TEST_PYTHON);
    if (asNobody.empty())
        GTEST_SKIP() << "needs root and the user nobody";
    app.valid = true;
    zvtest::openToEveryone(store.path());
    auto const squatter = std::make_unique<zvkumirotest::Peer>(
        "routing_server.py", R"({"upgrade": "none", "rules": []})",
        std::vector<std::string>{"--store", store.path(), "--process-name", "zvtebd"}, asNobody);
    auto const engine = sharedEngine(true);
    ASSERT_TRUE(squatter->ready());
    ASSERT_TRUE(engine->ready());
    EXPECT_EQ(pressOk(1), (std::vector<std::string>{"dialog-information: Preferences saved, but not yet in use\nThe "
                                                    "local print routing service did not load them. Restart the "
                                                    "computer to apply them."}));
    EXPECT_TRUE(squatter->log("call").empty()) << "the request reached another account's socket";
    EXPECT_EQ(engine->lines({"/System/ZVSharedEngine/misc/ReloadPrefs"}).size(), 1u);
}

} // namespace
