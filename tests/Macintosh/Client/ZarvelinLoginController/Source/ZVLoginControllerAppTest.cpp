/*
 * Tests how ZVLoginControllerApp picks, checks and fills its per-user cache folder, how it builds
 * the client security environment, and how a failing folder's errno becomes the alert the user
 * sees. The fixture points ZV_ROOT and XDG_CACHE_HOME at temporary folders and installs a fake
 * request-client factory before each test. Tests call AssertCacheFolder or
 * CreateSecurityFrameworkEnvironment and then read the modes on disk, the captured trace,
 * CacheFolderProblem and EnrolmentGroupsWithoutUser. callReachesFake then shows which client
 * factory the transport uses after the build. zvUserFolderCause and zvUserFolderAlert are checked
 * apart from the fixture, one errno at a time.
 */
#include "ZVLoginControllerApp.h"
#include "FakeKumiroFactory.h"
#include "MacUtilTestSupport.h"
#include "ScopedTmpfs.h"
#include "TempDir.h"
#include "ThreadTestSupport.h"
#include "ZVFolders.h"
#include "ZVProtocol_Transport.h"
#include "ZVTestSecurityRoot.h"
#include "zvCFRef.h"
#include "zvMachineIdentity.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using zvtest::TempDir;

// Uses lstat, so a link reports S_IFLNK with its own mode and not its target's. If the call fails,
// info stays zero-initialised and the result is 0.
mode_t modeOf(std::string const& path)
{
    struct stat info
    {
    };
    ::lstat(path.c_str(), &info);
    return info.st_mode;
}

// A product tree of its own (ZV_ROOT), a cache base folder of its own
// ($XDG_CACHE_HOME, not made), and a fake request-client factory installed
// for the test's length.
class LoginControllerAppTest : public zvtest::MacTraceTest
{
protected:
    // The base SetUp runs first so the trace is captured from the start. The user name feeds
    // legacyFolder, and the fake stays installed until an environment replaces it or TearDown
    // removes it.
    void SetUp() override
    {
        MacTraceTest::SetUp();
        zvGetProcessUserName(user);
        // An empty name would make legacyFolder the shared parent itself.
        ASSERT_FALSE(user.empty());
        ZVProtocol_Transport::SetKumiroClientFactoryIf(fake);
    }
    void TearDown() override
    {
        // Uninstalled before the base teardown, so no later test reaches this fixture's fake.
        ZVProtocol_Transport::SetKumiroClientFactoryIf(nullptr);
        MacTraceTest::TearDown();
    }

    // The folder every test expects AssertCacheFolder to return: zarvelin/logincontroller under
    // the temporary XDG_CACHE_HOME.
    std::string cacheFolder() const { return cacheHome.file("zarvelin/logincontroller"); }
    std::string legacyFolder() const
    {
        // The per-user folder of earlier versions: the product root, then
        // kLegacyCacheFolderParent, then the process user's name.
        return root.path() + ZVLoginControllerApp::kLegacyCacheFolderParent + "/" + user;
    }

    // True when a call reached the fake factory's client.
    bool callReachesFake()
    {
        // True only when the count grew by exactly one across a single CallServer. What the call
        // answered does not matter.
        int const before = fake->request.count;
        zvCFRef const server(zvCFAssume, zvtest::newString("127.0.0.1"));
        zvCFRef const path(zvCFAssume, zvtest::newString("/x"));
        CFDictionaryRef answer = nullptr;
        ZVProtocol_Transport::CallServer(server.get(), 9, path.get(), CFSTR("<Request/>"), answer, true, nullptr, false,
                                         0);
        zvCFRef const owner(zvCFAssume, answer);
        return fake->request.count == before + 1;
    }

    // Substring search over every message the base fixture has captured so far, in this test.
    bool traceHolds(std::string const& text) const
    {
        for (std::string const& message : messages())
            if (message.find(text) != std::string::npos)
                return true;
        return false;
    }

    // Members are built in declaration order, so each temporary folder exists before its ScopedEnv
    // reads its path. app comes last, so it sees both variables. In reverse order, app is
    // destroyed before the variables are restored and the folders removed.
    TempDir root;
    zvtest::ScopedEnv rootSetting{"ZV_ROOT", root.path().c_str()};
    TempDir cacheHome;
    zvtest::ScopedEnv cacheSetting{"XDG_CACHE_HOME", cacheHome.path().c_str()};
    std::string user;
    // The fixture keeps its own handle so it can read request.count while the transport holds the
    // same factory.
    std::shared_ptr<zvtest::FakeKumiroFactory> fake = std::make_shared<zvtest::FakeKumiroFactory>();
    ZVLoginControllerApp app;
};

TEST_F(LoginControllerAppTest, CacheFolderIsMadePrivateAndKeptOnTheNextStart)
{
    // TempDir made the base folder and it is still empty, so rmdir must succeed. AssertCacheFolder
    // then has to make all three levels.
    ASSERT_EQ(::rmdir(cacheHome.path().c_str()), 0) << "a base folder that is missing is made too";
    // With a mask of 0, nothing masks the mode the app asks for, so the exact 0700 below comes
    // from the app and not from the umask. The mask is restored right after the call.
    mode_t const oldMask = ::umask(0);
    std::string const made = app.AssertCacheFolder();
    ::umask(oldMask);
    EXPECT_EQ(made, cacheFolder());
    // An exact compare: S_IFDIR rules out a link, and 0700 rules out any group, other or special
    // bits. The same holds for each level up to the base.
    EXPECT_EQ(modeOf(made), S_IFDIR | 0700);
    EXPECT_EQ(modeOf(cacheHome.file("zarvelin")), S_IFDIR | 0700);
    EXPECT_EQ(modeOf(cacheHome.path()), S_IFDIR | 0700);
    EXPECT_TRUE(traceHolds("cacheFolder='" + made + "'"));

    // A file planted inside shows whether the second call keeps the existing folder rather than
    // remaking it.
    std::string const kept = made + "/finder_cache";
    ASSERT_TRUE(zvMakeFolders(kept, 0700));
    EXPECT_EQ(app.AssertCacheFolder(), made);
    EXPECT_TRUE(zvIsFolder(kept)) << "a second start leaves the folder as it is";
}

// Someone else's folder, a looser one or a link may hold planted caches:
// refused and left untouched.
TEST_F(LoginControllerAppTest, CacheFolderThatIsNotPrivateIsRefused)
{
    // The link case points at this private folder, so the link is refused for being a link even
    // though its target would pass.
    TempDir elsewhere;
    std::string const target = elsewhere.file("private");
    ASSERT_TRUE(zvMakeFolders(target, 0700));
    // plant makes the bad entry at the cache folder's path; leftAs is the mode expected after the
    // refusal (0 skips that check); why is the reason the error message must name.
    struct Case
    {
        char const* name;
        std::function<void(std::string const&)> plant;
        mode_t leftAs;
        std::string why;
    } const cases[] = {
        {"looser mode", [](std::string const& path) { ASSERT_TRUE(zvMakeFolders(path, 0755)); }, S_IFDIR | 0755,
         "mode 0755, not 0700"},
        {"link to a private folder",
         [&](std::string const& path) { ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0); }, S_IFLNK | 0777,
         "a symbolic link"},
        {"a file", [](std::string const& path) { zvtest::writeFile(path, ""); }, 0, "not a folder"},
        {"another user's",
         [](std::string const& path) {
             // Only root can chown, so as root the folder gets another owner, uid 65534. Otherwise
             // the case becomes a looser mode, 0711, and its expected reason follows the same
             // geteuid test.
             ASSERT_TRUE(zvMakeFolders(path, 0700));
             if (::geteuid() == 0)
                 ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
             else
                 ASSERT_EQ(::chmod(path.c_str(), 0711), 0);
         },
         0, ::geteuid() == 0 ? "owned by user id 65534" : "mode 0711, not 0700"},
    };
    // The parent already exists at 0700, so each plant only makes the last level and the refusal
    // is about that level alone.
    ASSERT_TRUE(zvMakeFolders(cacheHome.file("zarvelin"), 0700));
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case plants at the same path. The remove at the end of each pass clears it for the
        // next case.
        c.plant(cacheFolder());
        try {
            app.AssertCacheFolder();
            ADD_FAILURE() << "no error";
        } catch (std::runtime_error const& e) {
            // The exact wording: the reason in parentheses, then the full path.
            EXPECT_EQ(std::string(e.what()),
                      "cache folder is not a private folder of this user (" + c.why + "). path=" + cacheFolder());
        }
        // Skipped for the file and for the other user's folder, whose modes this case does not
        // fix.
        if (c.leftAs != 0) {
            EXPECT_EQ(modeOf(cacheFolder()), c.leftAs);
        }
        // remove deletes the link itself and not its target. It also removes the empty folder and
        // the file.
        ASSERT_EQ(::remove(cacheFolder().c_str()), 0);
    }
}

TEST_F(LoginControllerAppTest, AFolderThatCannotBeMadeFailsWithTheFolderError)
{
    // A file where the middle level belongs makes the folder impossible to create. The expected
    // message names the full cache folder path with errno 17 (EEXIST), not the level the file
    // occupies.
    zvtest::writeFile(cacheHome.file("zarvelin"), "");
    try {
        app.AssertCacheFolder();
        ADD_FAILURE() << "no error";
    } catch (std::runtime_error const& e) {
        EXPECT_EQ(std::string(e.what()), "mkdir failed. path=" + cacheFolder() + " errno=17 (File exists)");
    }
}

// The folder lies in the user's own home: whatever another account plants
// in the shared parent of earlier versions blocks nobody and is never read.
TEST_F(LoginControllerAppTest, AFolderPlantedUnderTheOldSharedParentBlocksNobody)
{
    // chown to another uid needs root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "planting another user's folder needs root";
    // A shared parent with the sticky bit, writable by every account.
    ASSERT_TRUE(zvMakeFolders(root.path() + ZVLoginControllerApp::kLegacyCacheFolderParent, 01733));
    ASSERT_TRUE(zvMakeFolders(legacyFolder(), 0700));
    zvtest::writeFile(legacyFolder() + "/v1-service.cache-p", "planted");
    // The planted folder now belongs to uid 65534, not to this user.
    ASSERT_EQ(::chown(legacyFolder().c_str(), 65534, 65534), 0);

    // The new folder is made under the user's cache base whatever the shared parent holds.
    EXPECT_EQ(app.AssertCacheFolder(), cacheFolder());
    EXPECT_FALSE(std::filesystem::exists(cacheFolder() + "/v1-service.cache-p"));
    // The planted file is neither copied nor removed.
    EXPECT_EQ(zvtest::readAll(legacyFolder() + "/v1-service.cache-p"), "planted") << "left as it was";
}

// The user's own folder of earlier versions is taken over once, when the
// new folder is made, and then removed; a link in it is not followed.
TEST_F(LoginControllerAppTest, TheUsersOldCacheIsTakenOverOnceAndRemoved)
{
    TempDir elsewhere;
    zvtest::writeFile(elsewhere.file("secret"), "not the user's cache");
    // A nested folder, a plain file and a link pointing outside the tree: the takeover must carry
    // the first two and not the link.
    ASSERT_TRUE(zvMakeFolders(legacyFolder() + "/aa_token", 0700));
    zvtest::writeFile(legacyFolder() + "/aa_token/zvprintclient-p", "token");
    zvtest::writeFile(legacyFolder() + "/v1-service.cache-p", "services");
    ASSERT_EQ(::symlink(elsewhere.file("secret").c_str(), (legacyFolder() + "/linked-p").c_str()), 0);

    std::string const made = app.AssertCacheFolder();
    EXPECT_EQ(zvtest::readAll(made + "/aa_token/zvprintclient-p"), "token");
    EXPECT_EQ(zvtest::readAll(made + "/v1-service.cache-p"), "services");
    // symlink_status tests the entry itself, so a link that was copied as a link would count here
    // even if it dangled.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(made + "/linked-p")));
    // The whole old folder is gone after the takeover.
    EXPECT_FALSE(std::filesystem::exists(legacyFolder()));
    EXPECT_TRUE(traceHolds("took over the cache of '" + legacyFolder() + "'."));

    // Only a folder this call made takes anything over.
    ASSERT_TRUE(zvMakeFolders(legacyFolder(), 0700));
    zvtest::writeFile(legacyFolder() + "/v1-service.cache-p", "older");
    EXPECT_EQ(app.AssertCacheFolder(), made);
    EXPECT_EQ(zvtest::readAll(made + "/v1-service.cache-p"), "services");
}

// Only a private folder of this user is taken over: a looser one may hold
// what another account put there.
TEST_F(LoginControllerAppTest, AnOldCacheThatIsNotPrivateIsNotTakenOver)
{
    // Owned by this user but at mode 0755: refused for takeover and left in place.
    ASSERT_TRUE(zvMakeFolders(legacyFolder(), 0755));
    zvtest::writeFile(legacyFolder() + "/v1-service.cache-p", "services");
    std::string const made = app.AssertCacheFolder();
    EXPECT_FALSE(std::filesystem::exists(made + "/v1-service.cache-p"));
    EXPECT_TRUE(std::filesystem::exists(legacyFolder() + "/v1-service.cache-p"));
}

TEST_F(LoginControllerAppTest, FailedBuildLeavesEnvironmentAndFactoryAsTheyWere)
{
    // Each field after prepare is checked after a failed build. folderAtFault and error stay false
    // and 0 unless a case sets them.
    struct Case
    {
        char const* name;
        std::function<void()> prepare;
        char const* traced;
        bool folderAtFault = false;
        int error = 0;
    } const cases[] = {
        {"no bootstrap", [] {}, "std::runtime_error making clientSecurityEnvironment '"},
        {"empty credential file",
         [&] {
             auto security = zvtest::ZVTestSecurityRoot::underProductRoot(root.path());
             security.writeEnrolled("https://127.0.0.1:1/", ZVLoginControllerApp::kClientName);
             zvtest::writeFile(
                 security.folder() + "/Components/" + ZVLoginControllerApp::kClientName + "/vntcomponent.config", "");
         },
         "/vntcomponent.config': the file is empty.'"},
        {"refused cache folder",
         [&] {
             ::rmdir(cacheFolder().c_str());
             ASSERT_TRUE(zvMakeFolders(cacheFolder(), 0750));
         },
         "std::runtime_error making clientSecurityEnvironment 'cache folder is not a private folder of this user (mode "
         "0750, "
         "not 0700).",
         true},
        {"a file where its parent belongs",
         [&] {
             ::rmdir(cacheFolder().c_str());
             ASSERT_EQ(::rmdir(cacheHome.file("zarvelin").c_str()), 0);
             zvtest::writeFile(cacheHome.file("zarvelin"), "");
         },
         "std::runtime_error making clientSecurityEnvironment 'mkdir failed. path=", true, EEXIST},
        {"a folder where the store's file belongs",
         [&] {
             ::unlink(cacheHome.file("zarvelin").c_str());
             zvtest::ZVTestSecurityRoot::underProductRoot(root.path())
                 .writeEnrolled("https://127.0.0.1:1/", ZVLoginControllerApp::kClientName);
             ASSERT_TRUE(zvMakeFolders(cacheFolder() + "/v1-service.cache-p", 0700));
         },
         "Save: Failed to open file '", true, EISDIR},
    };
    // The cases share one fixture and run in listed order. Each prepare removes what the one
    // before left at the cache path, and the enrolment written in the second case is still there
    // when the third runs.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        app.CreateSecurityFrameworkEnvironment();
        // Every failing build leaves no environment.
        EXPECT_EQ(app.GetClientSecurityEnvironment(), nullptr);
        EXPECT_TRUE(traceHolds(c.traced));
        // has_value must match exactly: failures that are not the folder's own leave no folder
        // problem recorded.
        ASSERT_EQ(app.CacheFolderProblem().has_value(), c.folderAtFault);
        if (c.folderAtFault) {
            EXPECT_EQ(app.CacheFolderProblem()->error(), c.error);
            EXPECT_EQ(app.CacheFolderProblem()->folder(), cacheFolder());
            // When the folder is at fault, the app does not go on to report a missing enrolment.
            EXPECT_FALSE(app.EnrolmentGroupsWithoutUser()) << "no enrolment is asked about";
        }
        EXPECT_FALSE(traceHolds("Successfully built clientSecurityEnvironment."));
        // No failed build replaced the fake factory, so the transport still reaches it.
        EXPECT_TRUE(callReachesFake()) << "the factory installed before stays";
    }
}

// The first session on a full home: the framework's store cannot write its
// file in the cache folder. That is the user's folder at fault, with its
// errno, not a missing enrolment.
TEST_F(LoginControllerAppTest, AStoreThatCannotWriteInAFullCacheFolderNamesTheFolder)
{
    // The mount point must exist before the tmpfs is mounted over it.
    ASSERT_TRUE(zvMakeFolders(cacheHome.path(), 0700));
    zvtest::ScopedTmpfs const disk(cacheHome.path(), "size=64k");
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    zvtest::ZVTestSecurityRoot::underProductRoot(root.path())
        .writeEnrolled("https://127.0.0.1:1/", ZVLoginControllerApp::kClientName);
    // The cache folder is made while the disk still has room, so only the store's own file write
    // hits the full disk.
    ASSERT_EQ(app.AssertCacheFolder(), cacheFolder());
    disk.fill();
    app.CreateSecurityFrameworkEnvironment();
    EXPECT_EQ(app.GetClientSecurityEnvironment(), nullptr);
    ASSERT_TRUE(app.CacheFolderProblem());
    // The store's failure is recorded with its errno, ENOSPC, against the cache folder.
    EXPECT_EQ(app.CacheFolderProblem()->error(), ENOSPC);
    EXPECT_EQ(app.CacheFolderProblem()->folder(), cacheFolder());
    EXPECT_FALSE(app.EnrolmentGroupsWithoutUser());
}

// Each cause in the user's words: what fails in the user's own folder is
// named with the folder and what mends it, never with the failure's own
// words, and only those the user mends while the job waits hold it; none
// of them asks for an enrolment.
TEST(UserFolderAlert, TheCauseDecidesTheWordsAndTheHold)
{
    // Only used to check that the alert quotes the folder.
    std::string const folder = "/home/u/.cache/zarvelin/logincontroller";
    struct Case
    {
        int error;
        ZVUserFolderCause cause;
        char const* title;
    } const cases[] = {
        {ENOSPC, ZVUserFolderCause::kNoSpace, "There is no space left on your disk"},
        {EDQUOT, ZVUserFolderCause::kNoSpace, "There is no space left on your disk"},
        {EACCES, ZVUserFolderCause::kNoRights, "The login controller is not allowed to write in your folder"},
        {EPERM, ZVUserFolderCause::kNoRights, "The login controller is not allowed to write in your folder"},
        {EROFS, ZVUserFolderCause::kReadOnly, "Your folder is read-only"},
        // A failing disk is not the folder's fault: an administrator checks it.
        {EIO, ZVUserFolderCause::kDiskError, "The disk that holds your folder reported an error"},
        {EISDIR, ZVUserFolderCause::kUnfit, "The login controller cannot use its cache folder"},
        {0, ZVUserFolderCause::kUnfit, "The login controller cannot use its cache folder"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.error);
        // ENOSPC and EDQUOT both map to kNoSpace, EACCES and EPERM to kNoRights. Any errno not
        // listed, such as EISDIR or 0, maps to kUnfit here.
        EXPECT_EQ(zvUserFolderCause(c.error), c.cause);
        // "the failure" is the error's own text, which must not appear in the alert.
        ZVUserFolderAlert const alert = zvUserFolderAlert(ZVCacheFolderError("the failure", folder, c.error));
        EXPECT_EQ(alert.title, c.title);
        // Only kUnfit leaves the job unheld. Every other cause, kDiskError included, holds it.
        bool const held = c.cause != ZVUserFolderCause::kUnfit;
        EXPECT_EQ(alert.hold, held);
        // The folder is quoted with curly quotation marks.
        EXPECT_NE(alert.text.find("“" + folder + "”"), std::string::npos) << alert.text;
        EXPECT_EQ(alert.text.find("the failure"), std::string::npos) << alert.text;
        EXPECT_EQ(alert.text.find("enrol"), std::string::npos) << alert.text;
        if (!held) {
            EXPECT_EQ(alert.reason, "");
            continue;
        }
        // The held job's own line says the cause; the alert, how to release
        // the job once it is mended, with the commands as a shell takes them.
        EXPECT_EQ(alert.text.rfind(alert.reason + "\n", 0), 0u) << alert.text;
        EXPECT_EQ(alert.reason.find('\n'), std::string::npos) << alert.reason;
        // The commands use no-break spaces (U+00A0) between their words, so each stays whole in
        // the alert.
        EXPECT_NE(alert.text.find("find its number with lpstat\u00a0-o"), std::string::npos) << alert.text;
        EXPECT_TRUE(alert.text.ends_with("\nlp\u00a0-i\u00a0NUMBER\u00a0-H\u00a0resume")) << alert.text;
    }
}

TEST_F(LoginControllerAppTest, EnrolledClientGetsAnEnvironmentAndItsFactoryServesTheCalls)
{
    // Nothing listens on port 1: discovery fails at once.
    zvtest::ZVTestSecurityRoot::underProductRoot(root.path())
        .writeEnrolled("https://127.0.0.1:1/", ZVLoginControllerApp::kClientName);
    // The enrolment points at port 1, where nothing listens, so the build does not wait on the
    // server.
    app.CreateSecurityFrameworkEnvironment();
    ASSERT_NE(app.GetClientSecurityEnvironment(), nullptr);
    EXPECT_NE(app.GetClientSecurityEnvironment()->GetClientCommunicationsIf(), nullptr);
    EXPECT_TRUE(traceHolds("Successfully built clientSecurityEnvironment."));
    // The built environment installed its own factory in place of the fake.
    EXPECT_FALSE(callReachesFake()) << "the environment's factory replaced the one before";
    // Building the environment also made the cache folder, at 0700.
    EXPECT_EQ(modeOf(cacheFolder()), S_IFDIR | 0700);
}

// The environment's background work (the service directory's upkeep) is a
// thread of its own: termination must end it, or it outlives the program's
// shutdown.
TEST_F(LoginControllerAppTest, TerminationReleasesTheEnvironmentAndEndsItsThreads)
{
    // Taken before anything starts, so any thread the environment adds shows up as a difference.
    long const before = zvtest::baselineThreadCount();
    zvtest::ZVTestSecurityRoot::underProductRoot(root.path())
        .writeEnrolled("https://127.0.0.1:1/", ZVLoginControllerApp::kClientName);
    app.CreateSecurityFrameworkEnvironment();
    ASSERT_NE(app.GetClientSecurityEnvironment(), nullptr);
    // Without an extra thread, the equality after termination would prove nothing.
    ASSERT_GT(zvtest::threadCount(), before) << "the environment started no thread: nothing to check";

    app.zvTerminate();
    EXPECT_EQ(app.GetClientSecurityEnvironment(), nullptr);
    // zvTerminate released the environment and joined its threads.
    EXPECT_EQ(zvtest::threadCount(), before);
}

} // namespace
