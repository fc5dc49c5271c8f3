// No controller to be found: the launch trigger, the wait for the launch,
// the rescans and the give-up, and the cancel code.
#include "PeerRun.h"
#include "PipeTestSupport.h"
#include "SanitizedBuild.h"
#include "ZVScopedFd.h"
#include "ZVSignalWait.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>

namespace {

using namespace zvtest;

// The waits the client asked for, instead of sleeping; optionally sets the
// cancel code at the wait with this number (1 = the first).
std::vector<std::chrono::milliseconds> gWaits;
// Counts from 1, and 0 turns the cancel off: recordWait compares after its push, so gWaits.size()
// is at least 1 there and never equals 0.
std::size_t gCancelAtWait = 0;
// When true, the cancel comes through raise(SIGTERM), so it reaches gError only through whatever
// SIGTERM handler the test installed; when false, gError is set directly.
bool gCancelBySignal = false;

// Installed as the timing's sleep hook in SetUp. It records each requested duration and returns at
// once, so a search of thirty scans costs no real time and the test can read back every wait.
void recordWait(std::chrono::milliseconds time)
{
    gWaits.push_back(time);
    // The push comes before the compare, so with gCancelAtWait = 3 the cancel fires during the
    // third wait, after that wait has already been recorded.
    if (gWaits.size() != gCancelAtWait)
        return;
    if (gCancelBySignal)
        std::raise(SIGTERM);
    else
        gError = kPipe_JobCancelledErr;
}

// Each test starts from empty waits and no cancel. The timing is set so that a launch-pad wait
// (7000 ms) and a scan wait (2000 ms) can be told apart in gWaits.
class ZVPipeLaunchTest : public PipeTest
{
protected:
    // The globals live across tests, so they are reset here before the timing hook is installed.
    void SetUp() override
    {
        PipeTest::SetUp();
        gWaits.clear();
        gCancelAtWait = 0;
        gCancelBySignal = false;
        // Starts from the current timing and changes only three fields, so every other limit keeps
        // its value.
        ZVPipe_Timing recorded = zvPipeTiming();
        recorded.launchPad = std::chrono::milliseconds(7000);
        recorded.scanInterval = std::chrono::milliseconds(2000);
        recorded.sleep = recordWait;
        zvPipeSetTiming(recorded);
    }
    // Several tests install SIGTERM handlers, and recordWait can raise SIGTERM. Restoring the
    // default keeps one test's handler from carrying into the next.
    void TearDown() override
    {
        std::signal(SIGTERM, SIG_DFL);
        PipeTest::TearDown();
    }

    // Counts whole-message matches only; a message that merely starts with the text is not
    // counted.
    std::size_t countTraced(std::string const& message) const
    {
        std::vector<std::string> const all = messages();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), message));
    }
    // lstat reports a symbolic link as the link itself, not its target. On failure this records a
    // non-fatal expectation and returns the zeroed struct.
    static struct stat statOf(std::string const& file)
    {
        struct stat status = {};
        EXPECT_EQ(::lstat(file.c_str(), &status), 0) << file;
        return status;
    }
    // lutimes does not follow links, so a link is aged itself. A later mtime above this fixed time
    // means something wrote or touched the file.
    static void makeOld(std::string const& file)
    {
        timeval const old[2] = {{946684800, 0}, {946684800, 0}};
        ASSERT_EQ(::lutimes(file.c_str(), old), 0);
    }
};

// The umask of 077 would turn a default 0666 into 0600, so the 0664 check below shows that the
// mode comes from the code and not from the process umask.
TEST_F(ZVPipeLaunchTest, WithNoControllerItLaunchesOnceWaitsThroughTheServiceAndGivesUpAfterTheScanCount)
{
    SharedEnginePeer const service;
    ASSERT_TRUE(service.ready());
    mode_t const oldMask = ::umask(077);
    EXPECT_FALSE(client()->Connect());
    ::umask(oldMask);

    struct stat const trigger = statOf(triggerPath());
    EXPECT_TRUE(S_ISREG(trigger.st_mode));
    EXPECT_EQ(trigger.st_mode & 07777, 0664u);
    std::vector<PeerRequest> const requests = service.requests();
    // One Wait4Launch request in the whole search shows that the later scans only note the launch
    // and do not ask again.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/System/ZVSharedEngine/LoginController/Wait4Launch");
    EXPECT_EQ(requests[0].username, currentUserName());
    EXPECT_EQ(requests[0].status, 200);

    // The first scan asks for the launch and the next 30 find it already asked for, which gives 31
    // scans: 1 "Launch via launchd" and 30 "already launched".
    std::vector<std::string> const scans = tracedStartingWith("[ZVPipe_Transport::Connect] [1] uiNumConnAttempts = ");
    ASSERT_EQ(scans.size(), 31u);
    EXPECT_EQ(scans.back(), "[ZVPipe_Transport::Connect] [1] uiNumConnAttempts = 31");
    EXPECT_EQ(countTraced("[ZVPipe_Connection::LaunchController] Launch via launchd."), 1u);
    EXPECT_EQ(countTraced("[ZVPipe_Connection::LaunchController] LoginController already launched."), 30u);
    EXPECT_EQ(countTraced("[ZVPipe_Transport::Connect] [1] Can't open LoginController connection."), 1u);
    // The scan right after the launch does not wait; the later ones but the
    // last wait the scan interval.
    EXPECT_EQ(gWaits, std::vector<std::chrono::milliseconds>(29, std::chrono::milliseconds(2000)));
    // A search that uses up every scan reports the configured search limit as the limit it ran
    // out.
    EXPECT_EQ(client()->RunOutLimit(), zvPipeSearchLimit()) << "the search ran its course";

    // The launch is asked for once per process.
    ASSERT_EQ(::unlink(triggerPath().c_str()), 0);
    // With the trigger removed, a second Connect neither remakes it nor calls the service, so the
    // launch is remembered for the process and not found again from the file.
    EXPECT_FALSE(client()->Connect());
    EXPECT_NE(::access(triggerPath().c_str(), F_OK), 0);
    EXPECT_EQ(service.requests().size(), 1u);
}

// While other accounts hold every port, no controller of the user can
// come up: the search ends once the launch wait is over, not after every
// scan, and says why.
TEST_F(ZVPipeLaunchTest, WhenOtherAccountsHoldEveryPortTheSearchEndsAfterTheLaunchWait)
{
    SharedEnginePeer const service;
    ASSERT_TRUE(service.ready());
    // Every port is reported as owned by the next uid, which is never the test's own account.
    zvPipeSetListenerOwnerLookup([](unsigned, uid_t& owner) {
        owner = ::getuid() + 1;
        return true;
    });

    EXPECT_FALSE(client()->Connect());

    EXPECT_EQ(service.requests().size(), 1u) << "the controller is still launched once";
    // Two scans: one before the launch and one after its wait. The search then stops instead of
    // running all 31.
    EXPECT_EQ(tracedStartingWith("[ZVPipe_Transport::Connect] [1] uiNumConnAttempts = ").size(), 2u);
    EXPECT_TRUE(gWaits.empty()) << "no scan interval after the launch wait";
    // rfind with position 0 can only match at the start, so this is a prefix check; the rest of
    // the reason is allowed to vary.
    EXPECT_EQ(client()->FailureReason().rfind("other accounts hold every port its controller could use (", 0), 0u)
        << client()->FailureReason();
    // An empty limit tells a search cut short by others apart from one that ran out its time.
    EXPECT_FALSE(client()->RunOutLimit().has_value()) << "a search others cut short ran nothing out";
}

TEST_F(ZVPipeLaunchTest, ALaunchWaitThatFailsIsPaddedToTheLaunchPad)
{
    struct Case
    {
        char const* name;
        bool serviceRuns;
        char const* verdict;
        // When null, the check below counts the bare "rstrErrMsg_JQ" message and requires that it
        // appears zero times.
        char const* errorText; // traced, or null for none
    };
    Case const cases[] = {
        {"the service says no", true, "lErr = 0 ulErrCode_JQ = 5.", "rstrErrMsg_JQ = 'not started'."},
        {"no service", false, "lErr = 84000 ulErrCode_JQ = 999.", nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the once-per-process launch memory; without it the second case would not launch
        // at all.
        ZVPipe_Connection::ForgetLaunch();
        gWaits.clear();
        // Only messages traced after this point belong to the current case.
        std::size_t const tracedBefore = messages().size();
        // Without a service, the launch wait has no peer to reach, which gives the second verdict.
        std::unique_ptr<SharedEnginePeer> const service =
            c.serviceRuns ? std::make_unique<SharedEnginePeer>(std::vector<std::string>{},
                                                               R"([{"errcode": 5, "errstr": "not started"}])")
                          : nullptr;
        ASSERT_TRUE(!service || service->ready());

        EXPECT_FALSE(client()->Connect());

        std::vector<std::string> const all = messages();
        std::vector<std::string> const traced(all.begin() + static_cast<std::ptrdiff_t>(tracedBefore), all.end());
        std::string const name = "[ZVPipe_Connection::LaunchController] ";
        EXPECT_EQ(std::count(traced.begin(), traced.end(), name + c.verdict), 1);
        // For a null errorText this checks the bare message text and expects 0; otherwise it
        // expects exactly 1 of the full text.
        EXPECT_EQ(std::count(traced.begin(), traced.end(), name + (c.errorText ? c.errorText : "rstrErrMsg_JQ")),
                  c.errorText ? 1 : 0);
        EXPECT_EQ(std::count(traced.begin(), traced.end(), name + "Will sleep 7 secs."), 1);
        // 30 waits: the padded launch wait, then 29 scan intervals, as in the unpadded search.
        ASSERT_EQ(gWaits.size(), 30u);
        // The pad is counted from the start of the launch wait, so time already spent talking to
        // the service is subtracted. That leaves between 6000 and 7000 ms of the 7000 ms pad.
        EXPECT_GT(gWaits.front(), std::chrono::milliseconds(6000)) << "the pad counts from the start of the wait";
        EXPECT_LE(gWaits.front(), std::chrono::milliseconds(7000));
    }
}

// The service's port held by another user: that program hears no user
// name, and the wait is padded as if no service ran.
TEST_F(ZVPipeLaunchTest, AServiceOfAnotherUserHearsNothingAndTheWaitIsPadded)
{
    // An empty command means this run cannot start a Python as nobody, so the test is skipped
    // rather than failed.
    std::vector<std::string> const asNobody = zvtest::pythonAsUser("nobody", ZV_TEST_PYTHON);
    if (asNobody.empty())
        GTEST_SKIP() << "needs root, the user nobody and a Python it can run";
    ZVPipe_Connection::ForgetLaunch();
    gWaits.clear();
    std::size_t const tracedBefore = messages().size();
    zvkumirotest::Peer const service("shared_engine.py", "[]", {}, asNobody);
    ASSERT_TRUE(service.ready());

    EXPECT_FALSE(client()->Connect());

    EXPECT_EQ(service.lines({}), std::vector<std::string>{});
    std::vector<std::string> const all = messages();
    std::vector<std::string> const traced(all.begin() + static_cast<std::ptrdiff_t>(tracedBefore), all.end());
    std::string const name = "[ZVPipe_Connection::LaunchController] ";
    EXPECT_EQ(std::count(traced.begin(), traced.end(), name + "lErr = 84000 ulErrCode_JQ = 999."), 1);
    EXPECT_EQ(std::count(traced.begin(), traced.end(), name + "Will sleep 7 secs."), 1);
    // Same count as a padded failed launch: one padded launch wait plus 29 scan intervals.
    EXPECT_EQ(gWaits.size(), 30u);
}

struct TriggerCase
{
    char const* name;
    // Lays out the files at the trigger path and at elsewhere before the launch call. Each case
    // begins with both paths removed.
    void (*prepare)(std::string const& trigger, std::string const& elsewhere);
    // The expected result of zvLaunchLoginController_LaunchD, and whether the trigger's mtime
    // moves past the old time.
    bool touched;
    mode_t mode; // of the trigger afterwards, when touched
};

TEST_F(ZVPipeLaunchTest, TheTriggerIsMadeOrTouchedButNeverThroughALinkOrAnotherKindOfFile)
{
    std::vector<TriggerCase> const cases = {
        {"missing", [](std::string const&, std::string const&) {}, true, 0664},
        {"present with its own mode",
         [](std::string const& trigger, std::string const&) {
             writeFile(trigger, "");
             ::chmod(trigger.c_str(), 0640);
         },
         true, 0640},
        {"a symbolic link",
         [](std::string const& trigger, std::string const& elsewhere) {
             writeFile(elsewhere, "");
             ASSERT_EQ(::symlink(elsewhere.c_str(), trigger.c_str()), 0);
         },
         false, 0},
        {"a dangling symbolic link",
         [](std::string const& trigger, std::string const& elsewhere) {
             ASSERT_EQ(::symlink(elsewhere.c_str(), trigger.c_str()), 0);
         },
         false, 0},
        {"a FIFO", [](std::string const& trigger, std::string const&) { ::mkfifo(trigger.c_str(), 0666); }, false, 0},
    };
    // The target for the link cases. Its mtime, or its absence, shows whether the trigger code
    // followed a link.
    std::string const elsewhere = root.file("elsewhere");
    for (TriggerCase const& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(triggerPath().c_str());
        ::unlink(elsewhere.c_str());
        c.prepare(triggerPath(), elsewhere);
        // Ages only what exists, so a target that was not made stays absent and a dangling link
        // can be checked for a file created at its end.
        if (::access(elsewhere.c_str(), F_OK) == 0)
            makeOld(elsewhere);
        struct stat present = {};
        // lstat so a dangling link, which stat would call missing, is aged as well.
        if (::lstat(triggerPath().c_str(), &present) == 0)
            makeOld(triggerPath());

        EXPECT_EQ(zvLaunchLoginController_LaunchD(), c.touched);

        // statOf uses lstat, so the link cases read the link's own times; a dangling link still
        // stats there.
        struct stat const after = statOf(triggerPath());
        // Touched means the mtime moved past the old time. For the missing case the trigger is
        // new, so its mtime is the current time.
        EXPECT_EQ(after.st_mtime > 946684800, c.touched);
        if (c.touched) {
            EXPECT_EQ(after.st_mode & 07777, c.mode);
        }
        struct stat old = {};
        // stat follows the link. An unchanged old mtime means the target was not written, and
        // ENOENT means nothing was created at the end of a dangling link. The FIFO case also lands
        // on ENOENT, since it never makes elsewhere.
        if (::stat(elsewhere.c_str(), &old) == 0) {
            EXPECT_EQ(old.st_mtime, 946684800) << "the link was followed";
        } else {
            EXPECT_EQ(errno, ENOENT) << "a file was made at the end of the link";
        }
    }
}

// In the installed tree the folder is lp's group's and set-group-ID: a
// trigger that root's backend makes again is lp's group's to touch as well,
// and nobody else's to write.
TEST_F(ZVPipeLaunchTest, AMadeTriggerTakesTheGroupOfItsSetGroupIdFolder)
{
    std::string const folder = triggerPath().substr(0, triggerPath().rfind('/'));
    gid_t const group = ::getegid() == 0 ? 7 : ::getegid(); // lp's on Debian, when root may give it
    // A uid of -1 leaves the owner as it is and changes only the group.
    ASSERT_EQ(::chown(folder.c_str(), static_cast<uid_t>(-1), group), 0);
    // The 02000 bit makes files created in the folder take the folder's group, which is what
    // made.st_gid is checked against.
    ASSERT_EQ(::chmod(folder.c_str(), 02775), 0);
    ::unlink(triggerPath().c_str());
    // With a umask of 0, a default 0666 would stay 0666, so a mode of 0664 shows that the code
    // sets group-writable but not world-writable itself.
    mode_t const oldMask = ::umask(0);
    EXPECT_TRUE(zvLaunchLoginController_LaunchD());
    ::umask(oldMask);
    struct stat const made = statOf(triggerPath());
    EXPECT_EQ(made.st_mode & 07777, 0664u);
    EXPECT_EQ(made.st_gid, group);
}

TEST_F(ZVPipeLaunchTest, WhenTheTriggerCannotBeMadeEveryScanWaits)
{
    // Removing the Library tree leaves the trigger's folder missing, so the trigger cannot be
    // created; the traced errno 2 is ENOENT.
    std::filesystem::remove_all(root.file("Library"));
    EXPECT_FALSE(client()->Connect());
    EXPECT_EQ(countTraced("[ZVPipe_Connection::LaunchController] Launch failed - exiting."), 1u);
    EXPECT_FALSE(tracedStartingWith("[zvLaunchLoginController_LaunchD] Can't create trigger file. errno = 2.").empty());
    // With no launch asked for there is nothing to pad, so all 30 gaps after the first scan wait
    // the full scan interval.
    ASSERT_EQ(gWaits.size(), 30u) << "no wait for a launch that was not asked for";
    EXPECT_EQ(gWaits.front(), std::chrono::milliseconds(2000));
}

TEST_F(ZVPipeLaunchTest, ACancelCodeSetBeforeTheScanMakesNoSocket)
{
    // A controller of the user's own is running, so only the cancel code can keep the scan from
    // connecting.
    auto const controller = startController(currentUserName());
    gError = kPipe_JobCancelledErr;
    EXPECT_FALSE(client()->Connect());
    EXPECT_TRUE(log(0).with({"\"event\": \"connected\""}).empty());
    // No "Socket" trace at all shows that the scan stopped before it made a socket.
    EXPECT_TRUE(tracedStartingWith("Socket").empty()) << "a socket was made";
}

TEST_F(ZVPipeLaunchTest, SigtermDuringAWaitEndsEveryLaterScanAtOnce)
{
    // The installed handler turns the SIGTERM raised by recordWait into the cancel code.
    zvInstallCupsSignalHandlers();
    // A controller under another user name: the first scan connects to it, finds it is not the
    // user's, and the search goes on to wait.
    auto const stranger = startController("someone-else");
    gCancelAtWait = 1;
    gCancelBySignal = true;

    EXPECT_FALSE(client()->Connect());

    EXPECT_EQ(gError, kPipe_JobCancelledErr);
    EXPECT_EQ(log(0).awaitWith({"\"event\": \"closed\""}).size(), 1u);
    // Exactly one connection, the one from the first scan. Any scan after the SIGTERM at wait 1
    // would add another.
    EXPECT_EQ(log(0).with({"\"event\": \"connected\""}).size(), 1u) << "a scan after SIGTERM made a connection";
}

TEST_F(ZVPipeLaunchTest, SigtermWakesTheClientFromItsSleep)
{
    zvInstallCupsSignalHandlers();
    // pthread_kill aims the signal at this thread, so it interrupts this thread's sleep and not
    // another thread's.
    pthread_t const sleeper = ::pthread_self();
    std::thread signaller([sleeper] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::pthread_kill(sleeper, SIGTERM);
    });
    auto const start = std::chrono::steady_clock::now();
    zvPipeSleep(std::chrono::seconds(60));
    auto const slept = std::chrono::steady_clock::now() - start;
    signaller.join();
    EXPECT_EQ(gError, kPipe_JobCancelledErr);
    // A 60 s sleep that ends well under 30 s can only have been cut short by the signal.
    EXPECT_LT(slept, std::chrono::seconds(30)) << "the sleep went on after SIGTERM";
}

TEST_F(ZVPipeLaunchTest, SigtermDuringASearchWithNoControllerEndsItPromptly)
{
    zvInstallCupsSignalHandlers();
    // Cleared before and after the search, so a wake left by an earlier signal does not end this
    // search early and this one does not carry into later waits.
    zvSignalWakeClear();
    // The default timing has no recording hook, so the launch and scan waits are real sleeps that
    // the signal must interrupt.
    zvPipeSetTiming(ZVPipe_Timing{}); // the product's own waits, slept for real
    pthread_t const searcher = ::pthread_self();
    std::thread signaller([searcher] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::pthread_kill(searcher, SIGTERM);
    });
    auto const start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client()->Connect());
    auto const searched = std::chrono::steady_clock::now() - start;
    signaller.join();
    zvSignalWakeClear();
    EXPECT_EQ(gError, kPipe_JobCancelledErr);
    // Within a second is the goal; the bound leaves room for a loaded machine.
    EXPECT_LT(searched, std::chrono::seconds(5)) << "the search went on after SIGTERM";
    // Like the search cut short by others, a cancelled search reports no limit run out.
    EXPECT_FALSE(client()->RunOutLimit().has_value()) << "a cancelled search ran nothing out";
}

// Nothing is ever written to the pipe, so only the signal can end the 60 s wait for it to become
// readable.
TEST_F(ZVPipeLaunchTest, SigtermEndsAWaitOnAQuietDescriptor)
{
    zvInstallCupsSignalHandlers();
    zvSignalWakeClear();
    ZVFdPair quiet;
    ASSERT_TRUE(zvMakePipe(quiet, O_CLOEXEC));
    pthread_t const waiter = ::pthread_self();
    std::thread signaller([waiter] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::pthread_kill(waiter, SIGTERM);
    });
    auto const start = std::chrono::steady_clock::now();
    ZVWaitResult const result = zvWaitForDescriptor(quiet.first.get(), ZVWaitFor::kReadable, std::chrono::seconds(60));
    auto const waited = std::chrono::steady_clock::now() - start;
    signaller.join();
    zvSignalWakeClear();
    EXPECT_EQ(result, ZVWaitResult::kSignalled);
    EXPECT_EQ(gError, kPipe_JobCancelledErr);
    EXPECT_LT(waited, std::chrono::seconds(30)) << "the wait went on after SIGTERM";
}

// Leaves the process no descriptor to give while it lives.
class NoFreeDescriptor
{
public:
    // Opens /dev/null to learn the lowest free descriptor number, closes it, and sets the soft
    // limit to that number. Example: with 0 to 9 in use the probe gets 10, the limit becomes 10,
    // and every later open or socket fails with EMFILE (24).
    NoFreeDescriptor()
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        int lowestFree = -1;
        {
            ZVScopedFd const probe(::open("/dev/null", O_RDONLY | O_CLOEXEC));
            lowestFree = probe.get();
        }
        rlimit tight = m_saved;
        tight.rlim_cur = static_cast<rlim_t>(lowestFree);
        ::setrlimit(RLIMIT_NOFILE, &tight);
    }
    // Restores both the soft and hard limits saved in the constructor.
    ~NoFreeDescriptor() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }
    NoFreeDescriptor(NoFreeDescriptor const&) = delete;
    NoFreeDescriptor& operator=(NoFreeDescriptor const&) = delete;

private:
    rlimit m_saved = {};
};

TEST_F(ZVPipeLaunchTest, ASocketThatCannotBeMadeIsTriedAgainAfterAWaitUntilTheCancel)
{
#ifdef ZV_TEST_SANITIZED
    GTEST_SKIP() << "the sanitizer runtimes need descriptors of their own to report";
#endif
    // Cancels at the third wait, so exactly three socket attempts are expected: one before each of
    // the first three waits.
    gCancelAtWait = 3;
    // The listener's look-up needs a descriptor too: here it says the
    // port is the user's, so that the connect is what finds none.
    zvPipeSetListenerOwnerLookup([](unsigned, uid_t& owner) {
        owner = ::getuid();
        return true;
    });
    {
        // Scoped so the limit is restored before the trace and waits are read.
        NoFreeDescriptor const exhausted;
        EXPECT_FALSE(client()->Connect());
    }
    std::vector<std::string> const failures = tracedStartingWith("Socket creation failed with error: ");
    // Fewer than three would mean tries without a wait between them; more would mean a try after
    // the cancel.
    ASSERT_EQ(failures.size(), 3u) << "tries without a wait, or after the cancel";
    EXPECT_EQ(failures[0], "Socket creation failed with error: 24 / Too many open files");
    // Each failed try is followed by a full scan interval, not by the launch pad.
    ASSERT_GE(gWaits.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(gWaits[i], std::chrono::milliseconds(2000));
}

} // namespace
