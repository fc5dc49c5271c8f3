// The send backend when the shared-engine keys are the ones the package
// ships: a program of its own, since a process reads its keys once. The
// product tree's shared-engine keys file is the shipped one before anything
// reads it.
#include "BackendTestSupport.h"
#include "FakeRelay.h"
#include "ShippedKeys.h"
#include "ZVSharedEngineKeysNotice.h"
#include "ZVTransBackend.h"

#include <string>
#include <vector>

namespace zvTransKnownKeysTest {

constexpr char kSent[] = "INFO: Connecting to Login Controller\nINFO: Sending print job\nINFO: Print job sent\n";

bool keepTheTestsRights(ZVBackendRights)
{
    return true;
}

class ZVTransKnownKeys : public ::testing::Test
{
protected:
    // Written over the fixture's file, which keeps its mode.
    static void SetUpTestSuite()
    {
        zvtest::writeFile(zvtest::productFile("/Library/Application Support/Zarvelin/ZVSharedEngineKeys.cfg"),
                          zvtest::readAll(zvtest::shippedKeysFile("ZVSharedEngineKeys.cfg")));
    }

    // One whole job through the relay; its status lines.
    std::string runJob(zvtest::FakeRelay const& relay)
    {
        zvtest::writeFile(m_dir.file("job.ps"), "%!PS\nshowpage\n");
        zvtest::CapturedStream status;
        zvtest::CapturedStream discovery;
        ZVCupsReporter const reporter(status.file(), discovery.file());
        zvtest::FakeLoginDialogue controller;
        ZVVOKJobPorts ports;
        ports.relayPort = relay.port();
        ports.serverPort = m_server.port();
        auto const policy = [](ZVJobDestination const& destination, ZVCupsReporter const&, unsigned long,
                               ZVRootNoteStore const&) {
            return zvtest::acceptedAt(destination, zvtest::named(kZVAuthenticatedOpPolicy));
        };
        ZVTransBackend backend(reporter, controller, ports, policy, zvServiceWaitTiming(), keepTheTestsRights);
        std::vector<std::string> args = {"zvtrans://127.0.0.1/P1", "42", "jdoe", "Report", "1", "",
                                         m_dir.file("job.ps")};
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        EXPECT_EQ(backend.Run(static_cast<int>(args.size()), argv.data()), kTransExitOK);
        return status.text();
    }

    zvtest::ScopedEnv const m_printer{"PRINTER", "Floor_2"};
    zvtest::TempDir m_dir;
    zvtest::LoopbackListener m_server;
};

// Each job says that any local user can mint the relay's token, naming the
// file, and is sent whole as with the site's own keys; the set-up
// utility's notice is kept.
TEST_F(ZVTransKnownKeys, EachJobSaysSoAndIsSentAsBefore)
{
    std::string const warning =
        "WARNING: " + zvSharedEngineKeysWarning(ZVSharedEngineKeysStanding::kShipped, zvSharedEngineKeysPath()) + "\n";
    for (int job = 1; job <= 2; ++job) {
        SCOPED_TRACE(job);
        zvtest::FakeRelay relay;
        EXPECT_EQ(runJob(relay), warning + kSent);
        std::vector<std::string> ops;
        for (zvtest::RelayRequest const& request : relay.requests())
            ops.push_back(request.op());
        EXPECT_EQ(ops, (std::vector<std::string>{"StartJob", "SetReleaseKey", "WriteBinaryJobBuffer", "EndJob"}));
    }
    EXPECT_TRUE(zvSharedEngineKeysNoticeStands());
}

} // namespace zvTransKnownKeysTest
