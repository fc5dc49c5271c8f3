#pragma once
// Shared by the pipe client tests: login controller peers run as child
// processes, their request logs, and a fixture that gives each test a
// private product tree, fast timing, a fresh client and a trace file. The
// tests bind the fixed pipe ports, so they run in a private network
// namespace (tests/netns-run).
#include "ChildProcess.h"
#include "MacUtilTestSupport.h"
#include "SharedEnginePeer.h"
#include "ZVCupsSignals.h"
#include "ZVPathRoot.h"
#include "ZVPipe_Connection.h"
#include "ZVPipe_LaunchTrigger.h"
#include "ZVPipe_PeerCheck.h"
#include "ZVPipe_Timing.h"
#include "ZVPipe_Transport.h"
#include "zvCFRef.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <pwd.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zvtest {

inline std::string currentUserName()
{
    passwd const* entry = ::getpwuid(::getuid());
    return entry != nullptr ? entry->pw_name : "";
}

// Lines of a peer's JSON-lines request log.
class PeerLog
{
public:
    explicit PeerLog(std::string path) : m_path(std::move(path)) {}

    // The records that hold every one of the fragments (as the peer writes
    // them: json.dumps with sorted keys, e.g. "\"command\": \"Command_JobID\"").
    std::vector<std::string> with(std::vector<std::string> const& fragments) const
    {
        std::vector<std::string> found;
        for (std::string const& line : readLines(m_path)) {
            bool all = true;
            for (std::string const& fragment : fragments)
                all = all && line.find(fragment) != std::string::npos;
            if (all)
                found.push_back(line);
        }
        return found;
    }
    std::vector<std::string> requests(std::string const& command) const
    {
        return with({"\"event\": \"request\"", "\"command\": \"" + command + "\""});
    }
    // The peer logs after it has read: waits (a few seconds at most) until
    // count records hold the fragments, and returns them.
    std::vector<std::string> awaitWith(std::vector<std::string> const& fragments, std::size_t count = 1) const
    {
        std::vector<std::string> found = with(fragments);
        for (int tries = 0; found.size() < count && tries < 500; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            found = with(fragments);
        }
        return found;
    }
    std::vector<std::string> awaitRequest(std::string const& command) const
    {
        return awaitWith({"\"event\": \"request\"", "\"command\": \"" + command + "\""});
    }
    std::string const& path() const { return m_path; }

private:
    std::string m_path;
};

inline std::string field(std::string const& name, std::string const& value)
{
    return "\"" + name + "\": \"" + value + "\"";
}

// Each test: the product tree under a private ZV_ROOT with the trigger
// file's folder in place, timing that makes the whole give-up path take
// milliseconds, a disconnected client offering the current user's name, no
// cancel code and no launch yet.
class PipeTest : public MacTraceTest
{
protected:
    void SetUp() override
    {
        MacTraceTest::SetUp();
        std::signal(SIGPIPE, SIG_IGN);
        std::filesystem::create_directories(root.file("Library/Application Support/Zarvelin/login"));
        ZVPipe_Timing fast;
        fast.scanInterval = std::chrono::milliseconds(1);
        fast.launchPad = std::chrono::milliseconds(1);
        zvPipeSetTiming(fast);
        gError = 0;
        ZVPipe_Connection::ForgetLaunch();
        client()->Disconnect();
        setPortName(currentUserName());
    }
    void TearDown() override
    {
        client()->Disconnect();
        zvPipeSetTiming(ZVPipe_Timing{});
        zvPipeSetListenerOwnerLookup(nullptr);
        zvPipeSetServerOwnerLookup(nullptr);
        gError = 0;
        std::signal(SIGPIPE, SIG_DFL);
        MacTraceTest::TearDown();
    }

    static ZVPipe_Transport* client() { return ZVPipe_Transport::Instance(); }
    static void setPortName(std::string const& name)
    {
        client()->SetPortName(zvCFRef(zvCFAssume, newString(name.c_str())).get());
    }

    // A login controller peer answering "TRUE" for user, started through
    // prefix (the interpreter, perhaps behind setpriv); extra arguments
    // script it. The n-th peer of a test logs to log(n) and takes the first
    // free port.
    std::unique_ptr<PeerProcess> startController(std::string const& user, std::vector<std::string> extra = {},
                                                 std::vector<std::string> prefix = {ZV_TEST_PYTHON})
    {
        int const index = m_peers++;
        std::vector<std::string> argv = prefix;
        argv.insert(argv.end(), {peerPath("login_controller.py"), "--user", user, "--log", logPath(index),
                                 "--ready-file", peerDir.file("ready" + std::to_string(index))});
        argv.insert(argv.end(), extra.begin(), extra.end());
        auto peer = std::make_unique<PeerProcess>(argv, peerDir.file("ready" + std::to_string(index)));
        EXPECT_TRUE(peer->ready()) << "login controller peer did not start";
        return peer;
    }
    std::string logPath(int index) const { return peerDir.file("controller" + std::to_string(index) + ".log"); }
    PeerLog log(int index) const { return PeerLog(logPath(index)); }

    std::string triggerPath() const { return zvRootedPath(kPipe_LaunchTriggerFile); }

    // Every trace message that starts with text.
    std::vector<std::string> tracedStartingWith(std::string const& text) const
    {
        std::vector<std::string> found;
        for (std::string const& message : messages())
            if (message.rfind(text, 0) == 0)
                found.push_back(message);
        return found;
    }

    TempDir root;
    ScopedEnv rootEnv{"ZV_ROOT", root.path().c_str()};
    TempDir peerDir;

private:
    int m_peers = 0;
};

} // namespace zvtest
