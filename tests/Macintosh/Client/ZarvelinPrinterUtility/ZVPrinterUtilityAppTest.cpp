/*
 * Tests the printer utility's app object on four points: where it makes the user's cache folder
 * and with what rights, how a cancelled administrator prompt for the product folder leaves no
 * client security environment, how that environment is built when first needed and then kept, and
 * how the load path comes from argv[0]. The fixture points ZV_ROOT and XDG_CACHE_HOME at fresh
 * temporary folders. It also installs a fake request-client factory and a tool runner that counts
 * every prompt and cancels it. Comparing the fake factory's request count before and after a call
 * shows whether the transport still uses it or a factory the environment put in its place.
 */
#include "ZVPrinterUtilityApp.h"
#include "Authorization.h"
#include "FailingLoadPathCopy.h"
#include "FakeKumiroFactory.h"
#include "MacUtilTestSupport.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "ZVFileUtil.h"
#include "ZVFolders.h"
#include "ZVProductFolder.h"
#include "ZVProtocol_Transport.h"
#include "ZVTestSecurityRoot.h"
#include "zvCFRef.h"
#include "zvMachineIdentity.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using zvtest::TempDir;

constexpr char kProductFolder[] = "/Library/Application Support/Zarvelin";

// Uses lstat rather than stat, so a symbolic link reports S_IFLNK and its own mode, not the mode
// of the folder it points to.
mode_t modeOf(std::string const& path)
{
    struct stat info
    {
    };
    ::lstat(path.c_str(), &info);
    return info.st_mode;
}

// A product tree of its own (ZV_ROOT) holding the product folder, a
// request-client factory to tell whether the environment's replaced it, and
// no administrator prompt that a test has not scripted.
class PrinterUtilityAppTest : public zvtest::MacTraceTest
{
protected:
    void SetUp() override
    {
        MacTraceTest::SetUp();
        // The product folder exists from the start, so AssertCacheFolder needs no prompt; the
        // cancel test removes it to force one.
        ASSERT_TRUE(zvMakeFolders(root.path() + kProductFolder, 0775));
        ZVProtocol_Transport::SetKumiroClientFactoryIf(fake);
        // Every administrator prompt in every test is counted and answered as cancelled, so
        // nothing gains root rights during the tests.
        AuthorizationSetToolRunnerForTesting([this](char const*, char* const*) {
            ++prompts;
            return errAuthorizationCanceled;
        });
    }
    void TearDown() override
    {
        // Undone in reverse order of SetUp, so no runner, product folder state or factory carries
        // over into the next test.
        AuthorizationSetToolRunnerForTesting({});
        ZVProductFolder::zvTerminate();
        ZVProtocol_Transport::SetKumiroClientFactoryIf(nullptr);
        MacTraceTest::TearDown();
    }

    std::string rooted(std::string const& productPath) const { return root.path() + productPath; }
    std::string cacheFolder() const { return cacheHome.file(ZVPrinterUtilityApp::kCacheFolderInCache); }

    // True when a call reached the fake factory's client.
    bool callReachesFake()
    {
        // Exactly one new request on the fake means this call went through the fake factory and
        // not through some other installed factory.
        int const before = fake->request.count;
        zvCFRef const server(zvCFAssume, zvtest::newString("127.0.0.1"));
        zvCFRef const path(zvCFAssume, zvtest::newString("/x"));
        CFDictionaryRef answer = nullptr;
        ZVProtocol_Transport::CallServer(server.get(), 9, path.get(), CFSTR("<Request/>"), answer, true, nullptr, false,
                                         0);
        // The answer is handed to an owner so that it is released when the check returns.
        zvCFRef const owner(zvCFAssume, answer);
        return fake->request.count == before + 1;
    }

    bool traceHolds(std::string const& text) const
    {
        for (std::string const& message : messages())
            if (message.find(text) != std::string::npos)
                return true;
        return false;
    }

    void enrol() const
    {
        // Nothing listens on port 1: discovery, if it ran, would fail at once.
        zvtest::ZVTestSecurityRoot::underProductRoot(root.path())
            .writeEnrolled("https://127.0.0.1:1/", ZVPrinterUtilityApp::kClientName);
    }

    TempDir root;
    // Members start in declaration order, so root already exists when its path is read here; the
    // same holds for cacheHome on the next line.
    zvtest::ScopedEnv rootSetting{"ZV_ROOT", root.path().c_str()};
    TempDir cacheHome;
    zvtest::ScopedEnv cacheSetting{"XDG_CACHE_HOME", cacheHome.path().c_str()};
    int prompts = 0;
    std::shared_ptr<zvtest::FakeKumiroFactory> fake = std::make_shared<zvtest::FakeKumiroFactory>();
    // Declared last, so it is built after the environment settings and temporary folders and
    // destroyed before them.
    ZVPrinterUtilityApp app;
};

// The user's own cache folder, private whatever the umask: the set-up
// utility runs as its user, and nothing of it lives in the product tree.
TEST_F(PrinterUtilityAppTest, TheCacheFolderIsTheUsersOwnAndPrivateWhateverTheUmask)
{
    // A zero umask makes the 0700 checks below prove that the code asks for private modes itself
    // rather than relying on the mask.
    mode_t const oldMask = ::umask(0);
    std::string const made = app.AssertCacheFolder();
    ::umask(oldMask);
    EXPECT_EQ(made, cacheHome.path() + "/zarvelin/printerutility");
    EXPECT_EQ(modeOf(cacheHome.file("zarvelin")), S_IFDIR | 0700);
    EXPECT_EQ(modeOf(made), S_IFDIR | 0700);
    EXPECT_TRUE(traceHolds("cacheFolder=" + made));
    EXPECT_EQ(prompts, 0) << "the product folder was there";
}

// A private folder of this user is used as it stands; anything that others
// could read, fill or swap is refused and left alone.
TEST_F(PrinterUtilityAppTest, OnlyAPrivateFolderOfTheUserIsUsed)
{
    TempDir elsewhere;
    std::string const target = elsewhere.file("private");
    ASSERT_TRUE(zvMakeFolders(target, 0700));
    ASSERT_TRUE(zvMakeFolders(cacheHome.file("zarvelin"), 0700));
    // Each case plants something at the cache folder path. used says whether AssertCacheFolder
    // must accept it, and leftAs is the lstat mode expected afterwards, where 0 skips that check.
    struct Case
    {
        char const* name;
        std::function<void(std::string const&)> plant;
        bool used;
        mode_t leftAs;
    } const cases[] = {
        {"private", [](std::string const& path) { ASSERT_TRUE(zvMakeFolders(path, 0700)); }, true, S_IFDIR | 0700},
        {"readable by others", [](std::string const& path) { ASSERT_TRUE(zvMakeFolders(path, 0755)); }, false,
         S_IFDIR | 0755},
        {"group may write", [](std::string const& path) { ASSERT_TRUE(zvMakeFolders(path, 0770)); }, false,
         S_IFDIR | 0770},
        {"link to a private folder",
         [&](std::string const& path) { ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0); }, false,
         S_IFLNK | 0777},
        {"a file", [](std::string const& path) { ASSERT_EQ(::close(::creat(path.c_str(), 0600)), 0); }, false,
         S_IFREG | 0600},
        {"another user's",
         [](std::string const& path) {
             ASSERT_TRUE(zvMakeFolders(path, 0700));
             // Only root can hand the folder to uid 65534. Otherwise the folder stays this user's
             // but becomes writable by others (0702), and either way it must be refused.
             if (::geteuid() == 0)
                 ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
             else
                 ASSERT_EQ(::chmod(path.c_str(), 0702), 0);
         },
         false, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        c.plant(cacheFolder());
        if (c.used) {
            EXPECT_EQ(app.AssertCacheFolder(), cacheFolder());
        } else {
            EXPECT_THROW(app.AssertCacheFolder(), std::runtime_error);
        }
        if (c.leftAs != 0) {
            EXPECT_EQ(modeOf(cacheFolder()), c.leftAs);
        }
        // remove deletes a link itself, not its target, so each case starts from an empty path
        // while the private target stays.
        ASSERT_EQ(::remove(cacheFolder().c_str()), 0);
    }
}

// The administrator cancels the prompt that would make the product folder:
// no environment, and the next server request asks again.
TEST_F(PrinterUtilityAppTest, CancelledPromptLeavesNoEnvironmentAndTheNextRequestAsksAgain)
{
    // Without the product folder, the cache folder step must prompt. Its parent is made 0755 so
    // that only the last level is missing.
    ASSERT_EQ(::rmdir(rooted(kProductFolder).c_str()), 0);
    ASSERT_TRUE(zvMakeFolders(rooted("/Library/Application Support"), 0755));
    enrol();
    try {
        app.AssertCacheFolder();
        ADD_FAILURE() << "no error";
    } catch (std::runtime_error const& e) {
        // The message ends with an empty errMsg, because a cancel carries no error text.
        EXPECT_EQ(std::string(e.what()), "ZVZarvelinOfficePrefs::zvAssertZarvelinDir() failed. errMsg=");
    }
    // The dialogs tell the closed prompt by this: nothing.
    EXPECT_EQ(app.ProductFolderEnd(), errAuthorizationCanceled);
    EXPECT_FALSE(app.AssertSecurityEnvironmentIsValid());
    EXPECT_FALSE(app.AssertSecurityEnvironmentIsValid());
    // Three prompts in all: the cancel is not remembered, so the cache folder step and each later
    // validity check ask again.
    EXPECT_EQ(prompts, 3);
    EXPECT_TRUE(traceHolds("std::runtime_error making clientSecurityEnvironment "
                           "'ZVZarvelinOfficePrefs::zvAssertZarvelinDir() failed. errMsg='"));
    // No environment was built, so the factory installed in SetUp still serves requests.
    EXPECT_TRUE(callReachesFake()) << "the factory installed before stays";
}

TEST_F(PrinterUtilityAppTest, EnvironmentIsBuiltOnFirstNeedThenKept)
{
    // Nothing is enrolled, so the build throws, the failure is traced, and no environment is kept.
    EXPECT_FALSE(app.AssertSecurityEnvironmentIsValid()) << "nothing enrolled yet";
    EXPECT_TRUE(traceHolds("std::runtime_error making clientSecurityEnvironment '"));
    EXPECT_FALSE(traceHolds("Successfully built clientSecurityEnvironment."));
    EXPECT_TRUE(callReachesFake());

    enrol();
    // After enrolment, the same call builds again and succeeds.
    ASSERT_TRUE(app.AssertSecurityEnvironmentIsValid()) << "a failed build is tried again";
    auto const built = app.GetClientSecurityEnvironment();
    ASSERT_NE(built, nullptr);
    EXPECT_NE(built->GetClientCommunicationsIf(), nullptr);
    EXPECT_TRUE(traceHolds("Successfully built clientSecurityEnvironment."));
    // Once built, the environment's own factory replaces the fake, so the fake's request count no
    // longer rises.
    EXPECT_FALSE(callReachesFake()) << "the environment's factory serves the message layer";
    EXPECT_EQ(modeOf(cacheFolder()), S_IFDIR | 0700);

    EXPECT_TRUE(app.AssertSecurityEnvironmentIsValid());
    // The same pointer shows that the second check reused the environment instead of building a
    // new one.
    EXPECT_EQ(app.GetClientSecurityEnvironment(), built) << "kept, not built again";
}

TEST(PrinterUtilityLoadPath, IsTheFolderOfTheProgram)
{
    // Examples of the dirname rule: "/usr/local/bin/ZarvelinPrinterUtility" gives
    // "/usr/local/bin", and "./ZarvelinPrinterUtility" gives ".". Both a name at the root and a
    // bare name give "". A null argv0 and a failed copy each return their error code and leave no
    // load path.
    struct Case
    {
        char const* argv0;
        bool copyFails;
        int result;
        char const* loadPath;
    } const cases[] = {
        {"/usr/local/bin/ZarvelinPrinterUtility", false, 0, "/usr/local/bin"},
        {"./ZarvelinPrinterUtility", false, 0, "."},
        {"/ZarvelinPrinterUtility", false, 0, ""},
        {"ZarvelinPrinterUtility", false, 0, ""},
        {nullptr, false, ZVPrinterUtilityApp::kInitNoProgramPath, nullptr},
        {"/usr/local/bin/ZarvelinPrinterUtility", true, ZVPrinterUtilityApp::kInitNoMemory, nullptr},
    };
    ZVPrinterUtilityApp app;
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.argv0 != nullptr ? c.argv0 : "null") + (c.copyFails ? ", copy fails" : ""));
        {
            // The inner block limits the forced copy failure to the single zvInitUnixLoadPath
            // call; it ends before the load path is checked.
            std::optional<zvtest::FailingLoadPathCopy> failing;
            if (c.copyFails)
                failing.emplace();
            EXPECT_EQ(app.zvInitUnixLoadPath(c.argv0), c.result);
        }
        if (c.loadPath == nullptr) {
            EXPECT_EQ(zvLoadPath(), nullptr);
        } else {
            ASSERT_NE(zvLoadPath(), nullptr);
            EXPECT_STREQ(zvLoadPath(), c.loadPath);
        }
        // zvTerminate must clear the load path, because one app object is reused for all the
        // cases.
        app.zvTerminate();
        EXPECT_EQ(zvLoadPath(), nullptr);
    }
}

} // namespace
