/*
 * Tests the process-wide office preferences, the VOK configuration files and the product-folder
 * check, all under one path root set for the whole suite. Each test writes a preferences file,
 * calls zvReadPrefsFile and reads values through static getters. A key missing from the file makes
 * its getter fall back to that key's default. TearDown removes the product folder and reads again,
 * so each test starts from defaults. The system-name tests steer the result with the mode key,
 * fake network interfaces and a machine-info file. The folder tests replace the privileged tool
 * runner to record its arguments and choose its result.
 */
#include "ZVZarvelinOfficePrefs.h"
#include "Authorization.h"
#include "FakeInterfaces.h"
#include "MacUtilTestSupport.h"
#include "SuiteRoot.h"
#include "TraceTestSupport.h"
#include "ZVPathRoot.h"
#include "ZVProductFolder.h"
#include "ZVVOKConfigFiles.h"

#include <atomic>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <thread>

namespace {

// The global preferences object reads its file once, on first use, from
// under the path root; every test here shares that root.
class ZVZarvelinOfficePrefsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { root.set(); }
    static void TearDownTestSuite() { root.reset(); }
    // Runs after each test: the tool runner is reset, then the folder is removed, then the
    // preferences are reread from the now-missing file, so no test sees another's values.
    void TearDown() override
    {
        AuthorizationSetToolRunnerForTesting({});
        std::filesystem::remove_all(productFolder());
        ZVZarvelinOfficePrefs::zvReadPrefsFile();
    }

    // zvRootedPath maps the system path under the root that root.set() installed for the suite.
    static std::string productFolder() { return zvRootedPath("/Library/Application Support/Zarvelin"); }
    static std::string prefsPath() { return productFolder() + "/ZarvelinOfficePrefs"; }

    // Inline static, so one root serves the whole suite from SetUpTestSuite to TearDownTestSuite.
    static inline zvtest::SuiteRoot root;
};

TEST_F(ZVZarvelinOfficePrefsTest, DefaultsComeFromTheKeyTableAndAreSavedWhenWriteable)
{
    std::filesystem::create_directories(productFolder());
    zvtest::writeFile(prefsPath(), "UseCachedLogin = true\n");
    ZVZarvelinOfficePrefs::zvReadPrefsFile();
    // Only UseCachedLogin is in the file; every other value read here is its default.
    EXPECT_EQ(ZVZarvelinOfficePrefs::zvGetFeatureSelection(), 14);
    EXPECT_EQ(ZVZarvelinOfficePrefs::zvGetLogoFile(), "PrintoraLogo.png");
    EXPECT_TRUE(ZVZarvelinOfficePrefs::zvGetUseCachedLogin());
    EXPECT_TRUE(ZVZarvelinOfficePrefs::zvGetPromptForPasssword());
    EXPECT_EQ(ZVZarvelinOfficePrefs::zvGetLPRSpoolLimitMB(), 0ul);
    // The new value is held in memory only until the write below puts it on disk.
    ZVZarvelinOfficePrefs::zvSetString("Name", "caf\xC3\xA9");

    // Writing is switched on just for this write and off again, because the object is shared with
    // later tests.
    ZVZarvelinOfficePrefs::zvSetWriteable(true);
    ASSERT_TRUE(ZVZarvelinOfficePrefs::zvWritePrefsFile());
    ZVZarvelinOfficePrefs::zvSetWriteable(false);
    // The written file holds the file's own key, the set key and each default a getter looked up,
    // in byte order, which puts LPRSpoolLimitMB before Logo File Name.
    EXPECT_EQ(zvtest::readAll(prefsPath()),
              "Feature Selection = 14\nLPRSpoolLimitMB = 0\nLogo File Name = PrintoraLogo.png\nName = caf\xC3\xA9\n"
              "PromptForPasssword = true\nUseCachedLogin = true\n");
}

// The defaults the administrator's documentation gives, from a file that
// sets nothing.
TEST_F(ZVZarvelinOfficePrefsTest, EveryGetterGivesItsDefaultForAMissingKey)
{
    std::filesystem::create_directories(productFolder());
    zvtest::writeFile(prefsPath(), "");
    ZVZarvelinOfficePrefs::zvReadPrefsFile();
    EXPECT_EQ(ZVZarvelinOfficePrefs::zvGetFeatureSelection(), 14);
    EXPECT_EQ(ZVZarvelinOfficePrefs::zvGetLogoFile(), "PrintoraLogo.png");
    EXPECT_FALSE(ZVZarvelinOfficePrefs::zvGetIgnoreSuppliesLevelJob());
    EXPECT_FALSE(ZVZarvelinOfficePrefs::zvGetUseCachedLogin());
    EXPECT_TRUE(ZVZarvelinOfficePrefs::zvGetPromptForPasssword());
    EXPECT_EQ(ZVZarvelinOfficePrefs::zvGetUserIDLabelText(), "");
    EXPECT_EQ(ZVZarvelinOfficePrefs::zvGetCurrency(), "");
    EXPECT_TRUE(ZVZarvelinOfficePrefs::zvGetLocalServiceAccounts().empty());
    EXPECT_TRUE(ZVZarvelinOfficePrefs::zvGetTitleUserSubmitters().empty());
    EXPECT_FALSE(ZVZarvelinOfficePrefs::zvGetTrustUnauthenticatedQueues());
    EXPECT_EQ(ZVZarvelinOfficePrefs::zvGetLoginAnswerTimeout(), 300u);
    EXPECT_EQ(ZVZarvelinOfficePrefs::zvGetLocalServiceWaitLimit(), 86400u);
    EXPECT_EQ(ZVZarvelinOfficePrefs::zvGetAccountingServerCertificate("yal.example.test"), "");
    EXPECT_EQ(ZVZarvelinOfficePrefs::zvGetLPRSpoolLimitMB(), 0ul);
    // Each field is preset to the opposite of its default, so the check proves zvGetTEBSysNameCfg
    // overwrites every one.
    ZV_TEB_SYS_NAME_CFG config;
    config.iSysNameMode = 0;
    config.bSkipLinkLocalIPAddr = false;
    config.bRegMachineIDWithDNSSvr = true;
    ZVZarvelinOfficePrefs::zvGetTEBSysNameCfg(config);
    EXPECT_EQ(config.iSysNameMode, 3);
    EXPECT_EQ(config.strIPAddrInterfaceName, "");
    EXPECT_TRUE(config.bSkipLinkLocalIPAddr);
    EXPECT_FALSE(config.bRegMachineIDWithDNSSvr);
}

TEST_F(ZVZarvelinOfficePrefsTest, ConcurrentAccessorsAndRereads)
{
    std::filesystem::create_directories(productFolder());
    zvtest::writeFile(prefsPath(), "Feature Selection = 6\n");
    ZVZarvelinOfficePrefs::zvReadPrefsFile();
    std::atomic<bool> wrong{false};
    std::vector<std::thread> threads;
    // Thread 0 rereads the file 300 times while threads 1 to 3 read the same key through the
    // getter and zvLookup; every thread also sets its own key, so rereads, reads and writes
    // overlap.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                if (t == 0)
                    ZVZarvelinOfficePrefs::zvReadPrefsFile();
                else if (ZVZarvelinOfficePrefs::zvGetFeatureSelection() != 6 ||
                         ZVZarvelinOfficePrefs::zvLookup("Feature Selection") != "6")
                    wrong = true;
                ZVZarvelinOfficePrefs::zvSetString("Thread" + std::to_string(t), std::to_string(i));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(wrong);
}

TEST_F(ZVZarvelinOfficePrefsTest, AccountingServerAddressRoundTripsExactly)
{
    // A null address is refused, and nothing can be loaded before anything is saved.
    EXPECT_FALSE(ZVVOKConfigFiles::zvSaveYALServer(nullptr));
    std::string address;
    EXPECT_FALSE(ZVVOKConfigFiles::zvLoadYALServer(address));
    // The trailing newline survives the round trip, so the stored text comes back byte for byte.
    ASSERT_TRUE(ZVVOKConfigFiles::zvSaveYALServer("yal.example.test:2910\n"));
    ASSERT_TRUE(ZVVOKConfigFiles::zvLoadYALServer(address));
    EXPECT_EQ(address, "yal.example.test:2910\n");
    struct stat info
    {
    };
    // Saving created the VOK subfolder, and its mode must be 0775.
    ASSERT_EQ(::stat((productFolder() + "/VOK").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0775u);

    // The system name is written to ZVVOKSYS.cfg with no newline added.
    ASSERT_TRUE(ZVVOKConfigFiles::zvSaveTEBSystemName("ws-12"));
    EXPECT_EQ(zvtest::readAll(productFolder() + "/VOK/ZVVOKSYS.cfg"), "ws-12");
}

TEST_F(ZVZarvelinOfficePrefsTest, DnsModeUsesTheStoredIdElseTheFullHostName)
{
    std::filesystem::create_directories(productFolder());
    // No mode key is set, so the default mode applies and the stored ID comes back as the name.
    zvtest::writeFile(prefsPath(), "DNSMachineID = ws-7.example.test\n");
    ZVZarvelinOfficePrefs::zvReadPrefsFile();
    std::wstring name;
    ZVZarvelinOfficePrefs::zvGetTEBSystemName(name);
    EXPECT_EQ(name, L"ws-7.example.test");

    // With mode 7 and no stored ID, the ID comes from the host's full name with its trailing
    // newline removed, and the name then equals it.
    zvtest::writeFile(prefsPath(), "TEBSysNameMode = 7\n");
    ZVZarvelinOfficePrefs::zvReadPrefsFile();
    ZV_TEB_SYS_NAME_CFG config;
    ZVZarvelinOfficePrefs::zvGetTEBSysNameCfg(config);
    EXPECT_EQ(config.iSysNameMode, 7);
    EXPECT_FALSE(config.strDNSMachineID.empty()) << "filled from hostname -f";
    EXPECT_EQ(config.strDNSMachineID.find('\n'), std::string::npos);
    ZVZarvelinOfficePrefs::zvGetTEBSystemName(name);
    EXPECT_EQ(name, std::wstring(config.strDNSMachineID.begin(), config.strDNSMachineID.end()));
}

TEST_F(ZVZarvelinOfficePrefsTest, InterfaceAndLocalHostNameModes)
{
    // en10 shares the prefix en1 but must not match it, and en1 lists a link-local address before
    // a routable one.
    zvtest::FakeInterfaces fake;
    fake.add("lo", zvtest::kUp | IFF_LOOPBACK, "127.0.0.1");
    fake.add("en10", zvtest::kUp, "10.9.9.9");
    fake.add("en1", zvtest::kUp, "169.254.1.1");
    fake.add("en1", zvtest::kUp, "10.1.2.3");
    zvtest::ScopedFakeInterfaces useFake(fake);
    zvtest::TempDir info;
    // ScopedEnv points the reader at this machine-info file; mode 2 below still ignores its pretty
    // name and uses the host name.
    zvtest::writeFile(info.file("machine-info"), "PRETTY_HOSTNAME=\"Front Desk\"\n");
    zvtest::ScopedEnv machineInfo("ZV_MACHINE_INFO_FILE", info.file("machine-info").c_str());

    std::filesystem::create_directories(productFolder());
    zvtest::writeFile(prefsPath(), "TEBSysNameMode = 1\nIPAddrInterfaceName = en1\n");
    ZVZarvelinOfficePrefs::zvReadPrefsFile();
    std::wstring name;
    ZVZarvelinOfficePrefs::zvGetTEBSystemName(name);
    EXPECT_EQ(name, L"10.1.2.3") << "link-local skipped by default, en10 is not en1";

    // Turning SkipLinkLocalIPAddr off makes the first address on en1, the link-local one, the
    // result.
    zvtest::writeFile(prefsPath(), "TEBSysNameMode = 1\nIPAddrInterfaceName = en1\nSkipLinkLocalIPAddr = false\n");
    ZVZarvelinOfficePrefs::zvReadPrefsFile();
    ZVZarvelinOfficePrefs::zvGetTEBSystemName(name);
    EXPECT_EQ(name, L"169.254.1.1");

    zvtest::writeFile(prefsPath(), "TEBSysNameMode = 2\n");
    ZVZarvelinOfficePrefs::zvReadPrefsFile();
    ZVZarvelinOfficePrefs::zvGetTEBSystemName(name);
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    // The expected name is the host name up to its first dot, with .local appended.
    std::string const label = std::string(host).substr(0, std::string(host).find('.'));
    EXPECT_EQ(name, std::wstring(label.begin(), label.end()) + L".local");
}

TEST_F(ZVZarvelinOfficePrefsTest, ProductFolderPresentNeedsNoRights)
{
    std::filesystem::create_directories(productFolder());
    bool asked = false;
    // The fake runner only records that it was called; with the folder already there it must not
    // be.
    AuthorizationSetToolRunnerForTesting([&](char const*, char* const*) {
        asked = true;
        return errAuthorizationSuccess;
    });
    std::string errorText;
    EXPECT_EQ(ZVProductFolder::zvAssertZarvelinDir(errorText), 0);
    EXPECT_FALSE(asked);
}

TEST_F(ZVZarvelinOfficePrefsTest, ProductFolderIsMadeByTheToolWithItsMode)
{
    // Only the parent exists, so the folder has to be made, and it must end with mode 0775.
    std::filesystem::create_directories(zvRootedPath("/Library/Application Support"));
    std::string errorText;
    EXPECT_EQ(ZVProductFolder::zvAssertZarvelinDir(errorText), 0);
    struct stat info
    {
    };
    ASSERT_EQ(::stat(productFolder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0775u);
    ZVProductFolder::zvTerminate();
}

TEST_F(ZVZarvelinOfficePrefsTest, ProductFolderFailuresGiveTheirCodesAndTexts)
{
    struct Case
    {
        OSStatus toolResult;
        OSStatus expected;
        std::string text;
    };
    // Cancelling gives its code with no text, a failing tool gives its code with text, and a tool
    // that reports success but makes no folder ends in a time-out with -120.
    Case const cases[] = {
        {errAuthorizationCanceled, -60006, ""},
        {errAuthorizationToolExecuteFailure, -60031, "AuthorizationExecuteWithPrivileges() failed. errno=0"},
        {errAuthorizationSuccess, -120, "Timed out waiting for '" + productFolder() + "' directory creation. errno=0"},
    };
    for (Case const& c : cases) {
        std::vector<std::string> toolArguments;
        // The runner copies the tool path and its null-terminated argument list, so the exact
        // mkdir command can be compared.
        AuthorizationSetToolRunnerForTesting([&](char const* tool, char* const* args) {
            toolArguments.assign({tool});
            for (; *args != nullptr; ++args)
                toolArguments.emplace_back(*args);
            return c.toolResult;
        });
        std::string errorText;
        EXPECT_EQ(ZVProductFolder::zvAssertZarvelinDir(errorText), c.expected);
        EXPECT_EQ(errorText, c.text);
        // Every case runs the same mkdir with mode u=rwx,g=rwx,o=rx and the sticky bit cleared, on
        // the product folder's full path.
        EXPECT_EQ(toolArguments,
                  (std::vector<std::string>{"/bin/mkdir", "-m", "u=rwx,g=rwx,o=rx,-t", productFolder()}));
    }
    ZVProductFolder::zvTerminate();
}

} // namespace
