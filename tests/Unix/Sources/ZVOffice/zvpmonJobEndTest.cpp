// The built capture backend against the routing daemon and the login
// controller peers on their fixed ports, in a private network namespace:
// how each end of a job leaves the daemon (a registration that no whole
// upload completed is ended there, one that never came needs no end) and
// which exit status CUPS hears for it.
#include "BackendTestSupport.h"
#include "ChildProcess.h"
#include "LoopbackListener.h"
#include "PeerRun.h"
#include "ScopedEnv.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using zvkumirotest::Peer;

constexpr char kProgram[] = ZVPMON_PATH;
constexpr char kNamed[] = "TEBSysNameMode = 3\nDNSMachineID = ws-042.example\n";
// The address of an interface that does not exist: no name at all.
constexpr char kNameless[] = "TEBSysNameMode = 1\nIPAddrInterfaceName = zvnone0\n";
constexpr char kOptions[] = "job-uuid=urn:uuid:6e780197-817b-3336-5e5a-2e6df525cc04";

struct EndCase
{
    char const* name;
    char const* prefs;
    char const* daemon; // the routing daemon's script
    int status;
    char const* error; // held by the one ERROR line; none for a job that printed
    bool registered;
    bool ended; // EndJob for the registration, as abandoned
};

std::vector<std::string> notesIn(std::string const& folder)
{
    std::vector<std::string> found;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        found.push_back(entry.path().filename().string());
    return found;
}

TEST(ZVPMonJobEnd, EveryEndLeavesOneRecordAtTheDaemonAndACupsStatus)
{
    passwd const* const lp = ::getpwnam("lp");
    if (::geteuid() != 0 || lp == nullptr)
        GTEST_SKIP() << "needs root and the user lp";
    EndCase const cases[] = {
        {"printed whole", kNamed, "{}", 0, nullptr, true, false},
        {"the daemon refuses the job information", kNamed,
         R"({"rpc": {"AddJobInfo": {"values": {"RetVal": 9, "Message": "No info"}}}})", 1,
         "can't set Additional Job Info for print job. errCode = 9 errMsg = 'No info'.", true, true},
        {"the daemon stops taking the data", kNamed,
         R"({"faults": [{"on": "content", "action": "refuse", "status": 500}]})", 6,
         "the local print routing service stopped taking the job", true, true},
        {"the daemon refuses the registration", kNamed,
         R"({"rpc": {"RegisterJob": {"values": {"RetVal": 7, "Message": "Quota spent"}}}})", 1,
         "can't register print job. errCode = 7 errMsg = 'Quota spent'.", false, false},
        {"a tracked job without a workstation name", kNameless, "{}", 3,
         "set DNSMachineID (with TEBSysNameMode = 3) in the shared preferences, then release the held job", false,
         false},
        {"a passthrough job without a workstation name", kNameless, R"({"tracking": {"mode": "Passthrough"}})", 0,
         nullptr, false, false},
    };
    zvtest::TempDir const folder;
    std::string const document = folder.file("job.ps");
    zvtest::writeFile(document, std::string(600000, 'x'));
    zvtest::TempDir const cache;
    ASSERT_EQ(::chown(cache.path().c_str(), lp->pw_uid, lp->pw_gid), 0);
    zvtest::ScopedEnv const cacheFolder("CUPS_CACHEDIR", cache.path().c_str());
    zvtest::ScopedEnv const printer("PRINTER", "Floor_2");
    // The scheduler that started the job, as cupsd names its socket.
    zvtest::TempDir const schedulerFolder;
    std::string const socket = schedulerFolder.file("cups.sock");
    zvtest::PeerProcess const scheduler({ZV_TEST_PYTHON, ZV_TEST_PEERS_DIR "/ipp_scheduler.py", "--socket", socket,
                                         "--answers", R"(["authenticated"])", "--ready-file",
                                         schedulerFolder.file("ready")},
                                        schedulerFolder.file("ready"));
    ASSERT_TRUE(scheduler.ready());
    zvtest::ScopedEnv const server("CUPS_SERVER", socket.c_str());
    for (EndCase const& c : cases) {
        SCOPED_TRACE(c.name);
        zvtest::writePrefs(std::string(c.prefs) + zvtest::kTrustEveryDestination);
        Peer daemon("routing_daemon.py", c.daemon);
        ASSERT_TRUE(daemon.ready());
        zvtest::TempDir const loginFolder;
        zvtest::PeerProcess const login({ZV_TEST_PYTHON, ZV_TEST_PEERS_DIR "/login_controller.py", "--ready-file",
                                         loginFolder.file("ready"), "--answer", "CancelType=0", "--answer",
                                         "Account=jdoe", "--answer", R"(CombinedJobInfo={"Project": "R&D"})"},
                                        loginFolder.file("ready"));
        ASSERT_TRUE(login.ready());
        zvtest::LoopbackListener raw({zvtest::ListenerStep::accept(), zvtest::ListenerStep::read(600000)});
        std::string const uri = "zvpmon://127.0.0.1:" + std::to_string(raw.port()) + "/Floor%202//HP/M1/0";
        zvtest::ChildResult const result =
            zvtest::runChild(kProgram, {uri, "5", "root", "Report", "1", kOptions, document});
        EXPECT_EQ(result.exitStatus, c.status) << result.err;
        if (c.error != nullptr) {
            EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
            EXPECT_EQ(result.err.find("ERROR:"), result.err.rfind("ERROR:")) << result.err;
        } else {
            EXPECT_EQ(result.err.find("ERROR:"), std::string::npos) << result.err;
        }
        std::vector<std::string> const registered = daemon.log("job_registered");
        ASSERT_EQ(registered.size(), c.registered ? 1u : 0u);
        std::vector<std::string> const ended = daemon.log("job_ended");
        if (c.ended) {
            EXPECT_EQ(ended, daemon.log("job_ended", {"\"vok_job_id\": 1001", "\"disposition\": 1"}));
        }
        EXPECT_EQ(ended.size(), c.ended ? 1u : 0u);
        // The registration ended, or the job whole: nothing for a later run.
        EXPECT_EQ(notesIn(cache.path()), std::vector<std::string>{});
    }
    zvtest::writePrefs("");
}

} // namespace
