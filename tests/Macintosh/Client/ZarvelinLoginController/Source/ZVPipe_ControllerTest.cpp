// The pipe server against the backends' own pipe client and raw
// connections: the job conversation, the port range, who is served, bad
// frames, slow and stalled clients, the answer, lost connections and
// stopping.
#include "LoopbackListener.h"
#include "ManagedJobTestSupport.h"
#include "PipeServerTestSupport.h"
#include "PipeTestSupport.h"
#include "ZVMessageClient.h"
#include "ZVPipe_Job.h"
#include "ZVPrintJobManager.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <pwd.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace zvtest;
using namespace std::chrono_literals;

// The product's frame waits, with a quick start.
ZVPipe_ServerTiming productFrameWaits()
{
    // These are the product's frame waits. Only the retry after a failed bind is shortened, so a
    // port freed later is taken quickly.
    ZVPipe_ServerTiming timing;
    timing.portRetry = 10ms;
    return timing;
}

// Bytes of a frame that is never finished: a length, then part of the body.
std::string frameBeginning()
{
    // The length is written for a 1000-byte body, but only the first 10 bytes of the framed string
    // are kept. The frame can never be completed from what is sent.
    return withLength(std::string(1000, 'x')).substr(0, 10);
}

// Sends one byte on each connection at every interval until destroyed, as
// clients do that keep a frame open without ever pausing long.
class Trickle
{
public:
    Trickle(std::vector<int> sockets, std::chrono::milliseconds interval)
        : m_thread([this, sockets = std::move(sockets), interval] {
              while (!m_stop) {
                  for (int const socket : sockets)
                      ::send(socket, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                  std::this_thread::sleep_for(interval);
              }
          })
    {
    }
    ~Trickle()
    {
        // The loop checks m_stop once per interval, so the join waits at most about one interval
        // plus a round of sends.
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// How a client holds a place: which of its frames it never finishes.
enum class Stall
{
    None,            // is answered once, makes its job request, then waits for its user's answer
    Silent,          // never sends a byte
    FirstFrame,      // trickles its first frame
    AfterFirstFrame, // is answered once, then trickles the next frame
};

char const* nameOf(Stall stall)
{
    switch (stall) {
    case Stall::None:
        return "waiting for its user";
    case Stall::Silent:
        return "silent";
    case Stall::FirstFrame:
        return "trickling its first frame";
    case Stall::AfterFirstFrame:
        return "trickling a later frame";
    }
    // Reached only for a value outside the four enumerators.
    return "?";
}

// Connects and stalls as told; false when the answer before the stall is
// missing.
bool stall(RawBackend& backend, Stall how)
{
    // Both of these kinds first finish a port-name exchange. A missing answer makes the whole
    // stall fail.
    if (how == Stall::None || how == Stall::AfterFirstFrame) {
        backend.send(kPipe_Command_PortName, {{kPipe_Key_PortName, "x"}});
        if (!backend.read())
            return false;
    }
    if (how == Stall::None)
        return backend.send(kPipe_Command_Login, {{kPipe_Key_Server, "srv"}});
    // Silent sends nothing and succeeds. The two trickling kinds send only the beginning of a
    // frame, and the Trickle class keeps it growing later.
    return how == Stall::Silent || backend.sendRaw(frameBeginning());
}

std::optional<uid_t> uidOf(char const* name)
{
    passwd const* const entry = ::getpwnam(name);
    // getpwnam returns a record that later calls overwrite, so only the uid is copied out.
    return entry != nullptr ? std::optional(entry->pw_uid) : std::nullopt;
}

// The command run as user through setpriv, with no group of the caller's.
std::vector<std::string> asUser(char const* user, std::vector<std::string> const& command)
{
    // The group given is the one named like the user, and --clear-groups drops the caller's
    // supplementary groups.
    std::vector<std::string> argv{"setpriv", std::string("--reuid=") + user, std::string("--regid=") + user,
                                  "--clear-groups"};
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
}

class ZVPipeControllerTest : public PipeTest
{
protected:
    // The controller shares the fixture's manager. installationReplaced defaults to an empty
    // function.
    std::unique_ptr<ZVPipe_Controller> start(ZVPipe_ServerTiming timing = fastServerTiming(),
                                             std::function<bool()> installationReplaced = {})
    {
        auto controller = std::make_unique<ZVPipe_Controller>(manager, timing, std::move(installationReplaced));
        EXPECT_EQ(controller->zvInitialize(), 0);
        return controller;
    }
    static bool bound(ZVPipe_Controller& controller)
    {
        // port() reads 0 until the controller has bound one, as the all-ports-held test shows.
        return eventually([&] { return controller.port() != 0; });
    }
    // Listening sockets on ports of the range, as the "other users" that
    // hold them.
    static std::vector<ZVScopedFd> holdPorts(unsigned first, unsigned last)
    {
        std::vector<ZVScopedFd> held;
        for (unsigned port = first; port <= last; ++port) {
            // Each socket is moved into the vector, so its port stays held until the returned
            // vector is destroyed.
            ZVScopedFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            int const on = 1; // earlier connections may linger in TIME_WAIT
            ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            sockaddr_in address = {};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<std::uint16_t>(port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            EXPECT_EQ(::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << port;
            // A listening socket on loopback is what makes the controller's bind to that port
            // fail.
            EXPECT_EQ(::listen(socket.get(), 4), 0);
            held.push_back(std::move(socket));
        }
        return held;
    }
    // The descriptors of this process bound to the local port.
    static int descriptorsOnPort(unsigned port)
    {
        int count = 0;
        for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            // Entries that are not sockets, including the directory iterator's own descriptor,
            // fail getsockname and are not counted. Listening and connected sockets on the port
            // both count.
            int const fd = std::stoi(entry.path().filename().string());
            sockaddr_in address = {};
            socklen_t length = sizeof address;
            if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
                address.sin_family == AF_INET && ntohs(address.sin_port) == port)
                ++count;
        }
        return count;
    }

    // The CUPS user's idle holder of every place of the controller on
    // port (tests/peers/idle_pipe_holder.py); ready() says whether it took them.
    std::unique_ptr<PeerProcess> holdEveryPlaceAsLp(unsigned port)
    {
        // The CUPS user writes its ready file here.
        std::filesystem::permissions(peerDir.path(), std::filesystem::perms::all);
        std::string const ready = peerDir.file("lp-ready");
        // The holder opens as many connections as fastServerTiming's cap. The controllers in these
        // tests are started with that same timing, so the holder fills every place.
        return std::make_unique<PeerProcess>(
            asUser("lp", {ZV_TEST_PYTHON, "-B", peerPath("idle_pipe_holder.py"), std::to_string(port),
                          std::to_string(fastServerTiming().maxConnections), ready}),
            ready);
    }

    // This manager serves the controllers made by start(). Tests that build their own manager use
    // a local one instead.
    FakeJobManager manager;
};

TEST_F(ZVPipeControllerTest, TheBackendsClientRunsAWholeJobAgainstTheServer)
{
    auto const controller = start();
    ASSERT_TRUE(bound(*controller));
    // 1950 is the first port of the range, and 1960 is the last, as the port tests show.
    EXPECT_EQ(controller->port(), 1950u);
    // With answerAtOnce set, the manager answers each job request through this controller without
    // a user.
    manager.answerAtOnce = controller.get();
    manager.answer.account = zvCFRef(zvCFAssume, newString("alice"));
    manager.answer.releaseKey = zvCFRef(zvCFAssume, newString("4711"));
    manager.answer.costPreview = true;

    ASSERT_TRUE(client()->SendJobInfo(CFSTR("srv"), CFSTR("Printer 1"), CFSTR("App"), CFSTR("Doc.pdf")));
    ZVPipe_LoginAnswer answer;
    // Starting from Error shows that the answer really set the cancel type to Proceed.
    answer.cancelType = ePipe_CancelType_Error;
    ASSERT_TRUE(client()->GetLoginInfo(answer));
    EXPECT_EQ(answer.cancelType, ePipe_CancelType_Proceed);
    EXPECT_EQ(answer.jobKey, 41u) << "the print-job key, not the connection key";
    EXPECT_EQ(utf8(answer.account.get()), "alice");
    EXPECT_EQ(utf8(answer.accountType.get()), "");
    EXPECT_EQ(utf8(answer.releaseKey.get()), "4711");
    EXPECT_EQ(answer.combinedJobInfo.get(), nullptr);
    EXPECT_TRUE(answer.costPreview);
    ASSERT_TRUE(client()->SendJobId(answer.jobKey, 977));
    ASSERT_TRUE(client()->SendJobDone(answer.jobKey));

    ASSERT_EQ(manager.added().size(), 1u);
    auto const added = manager.added()[0];
    // The connection key the manager was given differs from the job key 41 sent to the backend.
    EXPECT_NE(added.connectionKey, 41u);
    EXPECT_EQ(added.server + "|" + added.printer + "|" + added.document + "|" + added.application,
              "srv|Printer 1|Doc.pdf|App");
    // Job ids reach the manager asynchronously, so the check polls.
    EXPECT_TRUE(eventually([&] { return manager.jobIds().size() == 1; }));
    EXPECT_EQ(manager.jobIds()[0], std::make_pair(41u, 977u));
    client()->Disconnect();
    controller->zvTerminate();
    EXPECT_TRUE(manager.removed().empty()) << "a job whose id came is the manager's to finish";
}

TEST_F(ZVPipeControllerTest, ASecondControllerTakesTheNextPort)
{
    auto const first = start();
    ASSERT_TRUE(bound(*first));
    auto const second = start();
    ASSERT_TRUE(bound(*second));
    EXPECT_EQ(first->port(), 1950u);
    EXPECT_EQ(second->port(), 1951u);
}

TEST_F(ZVPipeControllerTest, HeldPortsAreSkippedWithoutLeakingTheirSockets)
{
    // With 1950 and 1951 held, the controller has to skip two ports.
    auto const held = holdPorts(1950, 1951);
    auto const controller = start();
    ASSERT_TRUE(bound(*controller));
    EXPECT_EQ(controller->port(), 1952u);
    // Only the holder's socket is counted, so the controller's failed attempts on this port left
    // no descriptor open.
    EXPECT_EQ(descriptorsOnPort(1950), 1) << "only the holder's";
    EXPECT_EQ(descriptorsOnPort(1951), 1);
}

TEST_F(ZVPipeControllerTest, WithEveryPortHeldAPortFreedLaterIsTaken)
{
    // This holds all eleven ports of the range.
    auto held = holdPorts(1950, 1960);
    auto const controller = start();
    // At least two "Run out of ports." traces show that the controller retried after a full scan
    // instead of giving up.
    EXPECT_TRUE(eventually([&] { return tracedStartingWith("Run out of ports.").size() >= 2; }));
    EXPECT_EQ(controller->port(), 0u);
    // held[5] is port 1955, since the vector starts at 1950.
    held[5].reset();
    ASSERT_TRUE(bound(*controller));
    EXPECT_EQ(controller->port(), 1955u);
}

TEST_F(ZVPipeControllerTest, WithEveryPortHeldTheTraceNamesEachPortsOwnerOnce)
{
    // Each look-up reuses the same record: only the uids are kept.
    std::optional<uid_t> const nobody = uidOf("nobody"), daemon = uidOf("daemon");
    if (::getuid() != 0 || !nobody || !daemon)
        GTEST_SKIP() << "needs root and the users nobody and daemon";
    std::vector<ZVScopedFd> held;
    for (int port = 1950; port <= 1960; ++port)
        held.push_back(listenAs(port <= 1955 ? *nobody : port == 1958 ? 0 : *daemon, port));
    auto const controller = start();
    ASSERT_TRUE(eventually([&] { return tracedStartingWith("Run out of ports.").size() >= 3; }));
    std::vector<std::string> const traced = tracedStartingWith("Every pipe port");
    // Three scans with the same holders produce one owner report, so the report is not repeated
    // while nothing changes.
    ASSERT_EQ(traced.size(), 1u) << "the holders stayed the same";
    // Each uid is listed once with its name. Consecutive ports join into ranges, and the uids
    // appear in the order of the first port each holds.
    EXPECT_EQ(traced[0], "Every pipe port 1950-1960 is taken, so no print job reaches this controller. Held by uid " +
                             std::to_string(*nobody) + " (nobody): 1950-1955; uid " + std::to_string(*daemon) +
                             " (daemon): 1956-1957, 1959-1960; uid 0 (root): 1958.");
    EXPECT_EQ(controller->port(), 0u);
}

TEST_F(ZVPipeControllerTest, AConnectionFromAnotherUserIsClosedUnread)
{
    if (::getuid() != 0 || ::access("/usr/bin/python3", X_OK) != 0 || ::getpwnam("nobody") == nullptr)
        GTEST_SKIP() << "needs root, /usr/bin/python3 and the user nobody";
    auto const controller = start();
    ASSERT_TRUE(bound(*controller));
    // Sends a port-name frame and exits 0 only when the server closes
    // without a byte of answer (a reset: it left the frame unread).
    std::string const script =
        "import socket,struct,sys\n"
        "s=socket.create_connection(('127.0.0.1',1950))\n"
        "b=b'<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Command</key>"
        "<string>Command_PortName</string><key>PortName</key><string>nobody</string></dict></plist>'\n"
        "s.sendall(struct.pack('=I',len(b))+b)\n"
        "s.settimeout(5)\n"
        "try:\n"
        "    sys.exit(0 if s.recv(1)==b'' else 1)\n"
        "except ConnectionResetError:\n"
        "    sys.exit(0)\n";
    // The client runs as nobody with a foreign uid, so its frame must go unanswered.
    ChildResult const result = runChild("setpriv", {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                                    "/usr/bin/python3", "-c", script});
    // Exit 0 covers both an end of stream and a reset, since the script accepts either as a close
    // without an answer.
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    RawBackend own(1950);
    // The same port still answers the session's own user after the foreign connection.
    ASSERT_TRUE(own.send(kPipe_Command_PortName, {{kPipe_Key_PortName, "nobody"}}));
    EXPECT_TRUE(own.read().has_value()) << "the session's own user is still served";
}

TEST_F(ZVPipeControllerTest, IdleConnectionsOfTheCupsUserNeverKeepRootsBackendOut)
{
    std::optional<uid_t> const lp = uidOf("lp");
    if (::getuid() != 0 || !lp)
        GTEST_SKIP() << "needs root and the user lp";
    auto const controller = start();
    ASSERT_TRUE(bound(*controller));
    manager.answerAtOnce = controller.get();
    // lp's holder takes every place before root's backend connects. Root's jobs can run only if
    // lp's idle connections give way.
    auto const holder = holdEveryPlaceAsLp(controller->port());
    ASSERT_TRUE(holder->ready()) << "lp could not take every place";

    for (int job = 0; job < 3; ++job) {
        ASSERT_TRUE(client()->SendJobInfo(CFSTR("srv"), CFSTR("Printer 1"), CFSTR("App"), CFSTR("Doc.pdf"))) << job;
        ZVPipe_LoginAnswer answer;
        answer.cancelType = ePipe_CancelType_Error;
        ASSERT_TRUE(client()->GetLoginInfo(answer)) << job;
        EXPECT_EQ(answer.cancelType, ePipe_CancelType_Proceed);
        ASSERT_TRUE(client()->SendJobDone(answer.jobKey));
        client()->Disconnect();
    }
    // Only connection 1's line is matched: exactly one of lp's connections, which made no job
    // request, was ended.
    std::string const ended = "Pipe connection 1 of uid " + std::to_string(*lp) + ", which made no job request";
    EXPECT_EQ(tracedStartingWith(ended).size(), 1u);
    // No backend was turned away for lack of room in any of the three jobs.
    EXPECT_EQ(tracedStartingWith("Too many pipe connections").size(), 0u);
}

// A backend's conversation up to its answer: the port name, the job
// request, the answer. Exits 0 when the answer came, 1 when the server
// closed or reset the connection before.
char const kBackendJob[] = R"(import socket, struct, sys
port = int(sys.argv[1])
def frame(command, keys):
    body = b'<?xml version="1.0"?><plist version="1.0"><dict><key>Version</key><string>2</string>'
    body += b'<key>Command</key><string>' + command + b'</string>'
    for key, value in keys:
        body += b'<key>' + key + b'</key><string>' + value + b'</string>'
    body += b'</dict></plist>'
    return struct.pack('=I', len(body)) + body
def take(s, n):
    got = b''
    while len(got) < n:
        piece = s.recv(n - len(got))
        if not piece:
            sys.exit(1)
        got += piece
    return got
def answer(s):
    return take(s, struct.unpack('=I', take(s, 4))[0])
try:
    s = socket.create_connection(('127.0.0.1', port))
    s.settimeout(10)
    s.sendall(frame(b'Command_PortName', [(b'PortName', b'lp')]))
    answer(s)
    s.sendall(frame(b'Command_Login', [(b'Server', b'srv'), (b'Printer', b'P1'), (b'Document', b'Doc.pdf'),
                                       (b'Application', b'App')]))
    sys.exit(0 if b'Command_UserJobInfo' in answer(s) else 1)
except ConnectionError:
    sys.exit(1)
)";

// Every backend reaches the controller as the CUPS user: a program of that
// account holding every place with answered frames and then idle keeps no
// backend of the same account out, job after job.
TEST_F(ZVPipeControllerTest, AnIdleHolderOfTheBackendsOwnAccountNeverKeepsABackendOut)
{
    std::optional<uid_t> const lp = uidOf("lp");
    if (::getuid() != 0 || !lp)
        GTEST_SKIP() << "needs root and the user lp";
    auto const controller = start();
    ASSERT_TRUE(bound(*controller));
    manager.answerAtOnce = controller.get();
    auto const holder = holdEveryPlaceAsLp(controller->port());
    ASSERT_TRUE(holder->ready()) << "lp could not take every place";
    // The port is passed to the Python script as its argument.
    std::string const port = std::to_string(controller->port());

    for (int job = 0; job < 3; ++job) {
        // Each backend runs as lp, the same account as the holder, which is exactly what this test
        // is about.
        ChildResult const backend = runChild("setpriv", asUser("lp", {ZV_TEST_PYTHON, "-c", kBackendJob, port}));
        EXPECT_EQ(backend.exitStatus, 0) << "job " << job << ": " << backend.err;
    }
    // Each of the three backends reached the job manager.
    EXPECT_EQ(manager.added().size(), 3u);
    EXPECT_EQ(tracedStartingWith("Too many pipe connections").size(), 0u);
    // Each backend's connection took the place of one that made no request,
    // never of a backend before it.
    std::vector<std::string> const ended = tracedStartingWith("Pipe connection ");
    for (std::string const& line : ended) {
        // Only ends made to admit a new connection are checked, and each must name a connection
        // without a job request.
        if (line.find("ended for a new one") != std::string::npos) {
            EXPECT_NE(line.find("which made no job request"), std::string::npos) << line;
        }
    }
}

// The CUPS user is the one cups-files.conf names, as the backends take it:
// its backends are served, and lp, when it is not that user, is not.
TEST_F(ZVPipeControllerTest, TheCupsUserIsTheOneCupsFilesConfNames)
{
    if (::getuid() != 0 || !uidOf("daemon") || !uidOf("lp"))
        GTEST_SKIP() << "needs root and the users daemon and lp";
    TempDir serverRoot;
    writeFile(serverRoot.file("cups-files.conf"), "# the CUPS user\nUser daemon\nGroup lp\n");
    // CUPS_SERVERROOT points at the temporary cups-files.conf and is set before the controller
    // starts. The setting lasts to the end of the test.
    ScopedEnv const setting("CUPS_SERVERROOT", serverRoot.path().c_str());
    auto const controller = start();
    ASSERT_TRUE(bound(*controller));
    manager.answerAtOnce = controller.get();
    std::string const port = std::to_string(controller->port());
    // daemon is the CUPS user named in the file, so it is served. lp is not that user here, and
    // its backend exits 1.
    for (auto const& [user, served] : {std::pair{"daemon", true}, {"lp", false}}) {
        ChildResult const backend = runChild("setpriv", asUser(user, {ZV_TEST_PYTHON, "-c", kBackendJob, port}));
        EXPECT_EQ(backend.exitStatus, served ? 0 : 1) << user << ": " << backend.err;
    }
    // Only daemon's job reached the manager.
    EXPECT_EQ(manager.added().size(), 1u);
}

// Each bad frame, then a port-name probe: served or not.
struct BadFrame
{
    char const* name;
    std::string bytes;
    bool connectionGoesOn;
};

TEST_F(ZVPipeControllerTest, BadFramesNeverBreakTheServer)
{
    auto const controller = start();
    ASSERT_TRUE(bound(*controller));
    std::string const noCommand = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>PortName</key>"
                                  "<string>x</string></dict></plist>";
    std::string const array = "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>Command_JobDone"
                              "</string></array></plist>";
    // The first two cases send just a length: one byte above the maximum, and the largest 32-bit
    // value.
    std::uint32_t const huge = kPipe_MaxMessageLength + 1;
    std::uint32_t const all = 0xffffffffu;
    BadFrame const cases[] = {
        {.name = "length above 1 MiB",
         .bytes = std::string(reinterpret_cast<char const*>(&huge), 4),
         .connectionGoesOn = false},
        {.name = "length 4 GiB",
         .bytes = std::string(reinterpret_cast<char const*>(&all), 4),
         .connectionGoesOn = false},
        {.name = "not XML", .bytes = withLength("\x01\x02garbage"), .connectionGoesOn = true},
        {.name = "empty body", .bytes = withLength(""), .connectionGoesOn = true},
        {.name = "array at the root", .bytes = withLength(array), .connectionGoesOn = true},
        {.name = "no command", .bytes = withLength(noCommand), .connectionGoesOn = true},
        {.name = "cut short", .bytes = withLength(noCommand).substr(0, 20), .connectionGoesOn = false},
    };
    for (BadFrame const& bad : cases) {
        // Each case uses a new connection, so one case's closed connection cannot affect the next.
        RawBackend backend(controller->port());
        ASSERT_TRUE(backend.connected());
        ASSERT_TRUE(backend.sendRaw(bad.bytes)) << bad.name;
        // The probe is sent even after a connection was cut. The read result alone decides whether
        // the connection went on.
        backend.send(kPipe_Command_PortName, {{kPipe_Key_PortName, currentUserName().c_str()}});
        auto const answer = backend.read();
        EXPECT_EQ(answer.has_value(), bad.connectionGoesOn) << bad.name;
        if (answer) {
            // A surviving connection answers the current user's name with TRUE, so a bad frame did
            // not change the answer.
            EXPECT_EQ(valueOf(*answer, kPipe_Key_PortNameOK), "TRUE") << bad.name;
        }
    }
    // No bad frame was taken as a job request.
    EXPECT_TRUE(manager.added().empty());
}

TEST_F(ZVPipeControllerTest, PortNamesAreComparedExactly)
{
    auto const controller = start();
    ASSERT_TRUE(bound(*controller));
    std::string upper = currentUserName();
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct
    {
        std::optional<std::string> offered;
        char const* expected;
    } const cases[] = {
        {currentUserName(), "TRUE"}, {upper, "FALSE"}, {"someone-else", "FALSE"}, {std::nullopt, "FALSE"}};
    // One connection serves all four probes, so a FALSE answer does not end the connection.
    RawBackend backend(controller->port());
    for (auto const& probe : cases) {
        if (probe.offered)
            backend.send(kPipe_Command_PortName, {{kPipe_Key_PortName, probe.offered->c_str()}});
        else
            backend.send(kPipe_Command_PortName);
        auto const answer = backend.read();
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(valueOf(*answer, kPipe_Key_Command), kPipe_Command_PortNameOK);
        EXPECT_EQ(valueOf(*answer, kPipe_Key_PortNameOK), probe.expected) << probe.offered.value_or("(none)");
    }
}

// Once the installation it started from is replaced, the controller is no
// job's: the backend that asks goes on looking for another.
TEST_F(ZVPipeControllerTest, AControllerWhoseInstallationWasReplacedIsNoUsersController)
{
    std::atomic<bool> replaced{false};
    // The check reads the atomic on each call, so changing it between probes changes the answer.
    auto const controller = start(fastServerTiming(), [&replaced] { return replaced.load(); });
    ASSERT_TRUE(bound(*controller));
    for (bool const state : {false, true}) {
        replaced = state;
        RawBackend backend(controller->port());
        backend.send(kPipe_Command_PortName, {{kPipe_Key_PortName, currentUserName().c_str()}});
        auto const answer = backend.read();
        ASSERT_TRUE(answer.has_value()) << state;
        // Once the installation counts as replaced, the port-name check answers FALSE even for the
        // session's own user.
        EXPECT_EQ(valueOf(*answer, kPipe_Key_PortNameOK), state ? "FALSE" : "TRUE");
    }
}

TEST_F(ZVPipeControllerTest, TheAnswerIsSentOnceAndACancelEndsTheConnection)
{
    auto const controller = start();
    ASSERT_TRUE(bound(*controller));
    RawBackend backend(controller->port(), std::chrono::milliseconds(100));
    backend.send(kPipe_Command_Login, {{kPipe_Key_Printer, "P"}});
    ASSERT_TRUE(eventually([&] { return manager.added().size() == 1; }));
    // The key the manager was given identifies the connection to answer.
    unsigned const key = manager.added()[0].connectionKey;
    ZVPipe_LoginInfo info;
    info.releaseKey = zvCFRef(zvCFAssume, newString("secret"));
    controller->SetLoginInfo(key, ePipe_CancelType_Proceed, &info);
    auto const answer = backend.read();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(valueOf(*answer, kPipe_Key_ReleaseKey), "secret");
    // valueOf returns "(missing)" for a key the answer lacks, so no combined job info was sent.
    EXPECT_EQ(valueOf(*answer, kPipe_Key_CombinedJobInfo), "(missing)");
    EXPECT_EQ(valueOf(*answer, kPipe_Key_CostPreview), "FALSE");
    // Answering the same connection again must send nothing more.
    controller->SetLoginInfo(key, ePipe_CancelType_Proceed, &info);
    EXPECT_FALSE(backend.read().has_value()) << "no second answer";

    RawBackend cancelled(controller->port());
    cancelled.send(kPipe_Command_Login);
    ASSERT_TRUE(eventually([&] { return manager.added().size() == 2; }));
    // A user cancel with no info sends cancel type 1. The key 42 is the second job's key.
    controller->SetLoginInfo(manager.added()[1].connectionKey, ePipe_CancelType_UserCancelled, nullptr);
    auto const refusal = cancelled.read();
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(valueOf(*refusal, kPipe_Key_CancelType), "1");
    EXPECT_EQ(valueOf(*refusal, kPipe_Key_JobKey), "42");
    // After a cancel, the server closes the connection without sending anything more.
    EXPECT_TRUE(cancelled.closedUnanswered()) << "the connection ends after a cancel";
}

TEST_F(ZVPipeControllerTest, AConnectionLostBeforeTheJobIdMarksItsJobForRemoval)
{
    auto const controller = start();
    ASSERT_TRUE(bound(*controller));
    {
        RawBackend finished(controller->port());
        finished.send(kPipe_Command_Login);
        // The id for job 41 arrives before the close, so that job is the manager's to finish.
        finished.send(kPipe_Command_JobID, {{kPipe_Key_JobKey, "41"}, {kPipe_Key_JobID, "7"}});
        ASSERT_TRUE(eventually([&] { return manager.jobIds().size() == 1; }));
    }
    {
        RawBackend lost(controller->port());
        lost.send(kPipe_Command_Login);
        // This connection closes before any job id, so its job, 42, is the one the manager should
        // remove.
        ASSERT_TRUE(eventually([&] { return manager.added().size() == 2; }));
    }
    ASSERT_TRUE(eventually([&] { return !manager.removed().empty(); }));
    // Answering a connection that is already gone must not add another removal.
    controller->SetLoginInfo(manager.added()[1].connectionKey, ePipe_CancelType_Proceed, nullptr);
    controller->zvTerminate();
    EXPECT_EQ(manager.removed(), std::vector<unsigned>{42u}) << "only the job whose id never came";
}

TEST_F(ZVPipeControllerTest, ACancelWithAnErrorShowsItsMessageOnce)
{
    // The messages client is never connected. zvInitThread is enough for messages to be added to
    // its list.
    ZVMessageClient messages(nullptr);
    messages.zvInitThread();
    auto const controller = start();
    controller->SetMessageClient(&messages);
    ASSERT_TRUE(bound(*controller));
    struct
    {
        char const* code;
        char const* expected; // null: no message
        char const* jobKey;   // of the job the connection's request makes
    } const cases[] = {{"5", "Print job failed.\rerrMsg = '打印失败' iErr = 5", "41"}, {"0", nullptr, "42"}};
    for (auto const& cancel : cases) {
        // The list is cleared each round, so index 0 can only hold this round's message.
        messages.zvClearMsgs();
        RawBackend backend(controller->port());
        backend.send(kPipe_Command_Login);
        backend.send(
            kPipe_Command_JobCancel,
            {{kPipe_Key_JobKey, cancel.jobKey}, {kPipe_Key_ErrorCode, cancel.code}, {kPipe_Key_Message, "打印失败"}});
        EXPECT_TRUE(backend.closedUnanswered());
        std::string text;
        // Index 0 exists exactly when a message is expected.
        EXPECT_EQ(messages.zvGetMsgAtIndex(0, text), cancel.expected != nullptr) << cancel.code;
        if (cancel.expected != nullptr) {
            EXPECT_EQ(text, cancel.expected);
        }
    }
    // Both cancelled jobs were removed, in the order of the rounds.
    EXPECT_EQ(manager.removed(), (std::vector<unsigned>{41u, 42u}));
}

// Any program of the CUPS user may connect: a command that names another
// connection's job (or comes before any job request) is traced and
// refused, and its connection ends unanswered. The named job is left as it
// was: its backend still waits, nothing of it is withdrawn, removed or
// given an id, and no text reaches the messages window; its own backend
// still ends it.
TEST_F(ZVPipeControllerTest, ACommandNamingAnotherConnectionsJobIsRefusedAndEndsTheConnection)
{
    ZVMessageClient messages(nullptr);
    messages.zvInitThread();
    auto const controller = start();
    controller->SetMessageClient(&messages);
    ASSERT_TRUE(bound(*controller));
    RawBackend first(controller->port(), 5s);
    ASSERT_TRUE(first.send(kPipe_Command_Login, {{kPipe_Key_Printer, "Floor-2"}}));
    ASSERT_TRUE(eventually([&] { return manager.added().size() == 1; }));
    // Job keys count up from 41 in the order requests are added, so the first connection's job is
    // 41.
    unsigned const firstConnection = manager.added()[0].connectionKey;
    unsigned const firstJob = 41;

    struct Case
    {
        char const* command;
        std::vector<std::pair<char const*, char const*>> keys;
        bool jobRequest; // the refused connection has a job of its own
    };
    Case const cases[] = {
        {.command = kPipe_Command_JobCancel,
         .keys = {{kPipe_Key_JobKey, "41"}, {kPipe_Key_ErrorCode, "5"}, {kPipe_Key_Message, "Forged failure"}},
         .jobRequest = true},
        {.command = kPipe_Command_JobID,
         .keys = {{kPipe_Key_JobKey, "41"}, {kPipe_Key_JobID, "666"}},
         .jobRequest = true},
        {.command = kPipe_Command_JobDone, .keys = {{kPipe_Key_JobKey, "41"}}, .jobRequest = true},
        {.command = kPipe_Command_JobCancel,
         .keys = {{kPipe_Key_JobKey, "41"}, {kPipe_Key_ErrorCode, "5"}, {kPipe_Key_Message, "Forged failure"}},
         .jobRequest = false},
        {.command = kPipe_Command_JobID,
         .keys = {{kPipe_Key_JobKey, "41"}, {kPipe_Key_JobID, "666"}},
         .jobRequest = false},
    };
    // This counts how often job 41 appears among withdrawn, removed and given-id jobs. It should
    // stay 0 throughout the refusals and reach 2 at the end.
    auto const touchedFirstJob = [&] {
        std::vector<unsigned> touched = manager.withdrawn();
        std::vector<unsigned> const removed = manager.removed();
        touched.insert(touched.end(), removed.begin(), removed.end());
        for (auto const& [jobKey, jobId] : manager.jobIds())
            touched.push_back(jobKey);
        return std::count(touched.begin(), touched.end(), firstJob);
    };
    std::vector<std::string> refusals;
    for (Case const& test : cases) {
        std::string const name = std::string(test.command) + (test.jobRequest ? " from another job" : " from no job");
        RawBackend other(controller->port());
        // Half the cases make a job request of their own first. The others only finish a port-name
        // exchange, so they have no job at all.
        if (test.jobRequest) {
            std::size_t const jobs = manager.added().size();
            ASSERT_TRUE(other.send(kPipe_Command_Login, {{kPipe_Key_Printer, "Floor-3"}})) << name;
            ASSERT_TRUE(eventually([&] { return manager.added().size() == jobs + 1; })) << name;
        } else {
            ASSERT_TRUE(other.send(kPipe_Command_PortName, {{kPipe_Key_PortName, "x"}})) << name;
            ASSERT_TRUE(other.read().has_value()) << name;
        }
        ASSERT_TRUE(other.send(test.command, test.keys)) << name;
        EXPECT_TRUE(other.closedUnanswered()) << name;
        // The expected traces build up case by case. The comparison shows exactly one new refusal
        // each time, with this text.
        refusals.push_back("Refused " + std::string(test.command) +
                           ": JobKey 41 is not this connection's job - ending the connection.");
        EXPECT_EQ(tracedStartingWith("Refused "), refusals) << name;
        if (test.jobRequest) {
            // The refused connection's own job goes with it, as after any lost connection.
            unsigned const ownJob = firstJob + static_cast<unsigned>(manager.added().size()) - 1;
            EXPECT_TRUE(eventually([&] {
                std::vector<unsigned> const removed = manager.removed();
                return std::find(removed.begin(), removed.end(), ownJob) != removed.end();
            })) << name;
        }
        EXPECT_EQ(touchedFirstJob(), 0) << name;
        EXPECT_EQ(messages.zvGetMsgCount(), 0) << name;
        // After every forged command, job 41's backend still awaits its answer.
        EXPECT_TRUE(controller->AnswerAwaited(firstConnection)) << name << ": the named job's backend still waits";
    }

    // Only now is the first connection answered, and its own commands are then accepted.
    controller->SetLoginInfo(firstConnection, ePipe_CancelType_Proceed, nullptr);
    auto const answer = first.read();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(valueOf(*answer, kPipe_Key_JobKey), "41");
    first.send(kPipe_Command_JobID, {{kPipe_Key_JobKey, "41"}, {kPipe_Key_JobID, "7"}});
    first.send(kPipe_Command_JobCancel,
               {{kPipe_Key_JobKey, "41"}, {kPipe_Key_ErrorCode, "5"}, {kPipe_Key_Message, "Out of paper"}});
    EXPECT_TRUE(first.closedUnanswered());
    // Two touches: the id 7 and the removal after the cancel.
    EXPECT_TRUE(eventually([&] { return touchedFirstJob() == 2; })) << "its id and its removal";
    // The forged id 666 never reached the manager.
    EXPECT_EQ(manager.jobIds(), (std::vector<std::pair<unsigned, unsigned>>{{41u, 7u}}));
    std::string text;
    EXPECT_TRUE(messages.zvGetMsgAtIndex(0, text));
    EXPECT_EQ(text, "Print job failed.\rerrMsg = 'Out of paper' iErr = 5");
    controller->zvTerminate();
}

TEST_F(ZVPipeControllerTest, ConnectionsAboveTheCapAreClosedUnread)
{
    ZVPipe_ServerTiming timing = fastServerTiming();
    timing.maxConnections = 1;
    auto const controller = start(timing);
    ASSERT_TRUE(bound(*controller));
    RawBackend first(controller->port());
    // The only place holds a connection waiting for its user. That connection is not stalled, so
    // nothing may be ended to admit the newcomer.
    ASSERT_TRUE(stall(first, Stall::None));
    ASSERT_TRUE(eventually([&] { return manager.added().size() == 1; }));
    RawBackend second(controller->port());
    second.send(kPipe_Command_PortName, {{kPipe_Key_PortName, "x"}});
    EXPECT_TRUE(second.closedUnanswered());
}

TEST_F(ZVPipeControllerTest, SlowSendersCannotKeepABackendFromItsAnswer)
{
    long const before = baselineThreadCount();
    ZVPipe_ServerTiming const timing = productFrameWaits();
    auto const controller = start(timing);
    ASSERT_TRUE(bound(*controller));
    std::vector<std::unique_ptr<RawBackend>> senders;
    std::vector<int> sockets;
    for (int i = 0; i < 70; ++i) {
        // Connections cycle through silent, trickling the first frame and trickling a later frame,
        // by i % 3.
        Stall const how = std::array{Stall::Silent, Stall::FirstFrame, Stall::AfterFirstFrame}[i % 3];
        senders.push_back(std::make_unique<RawBackend>(controller->port()));
        ASSERT_TRUE(stall(*senders.back(), how)) << i << " " << nameOf(how);
        // Silent connections are left out of the trickle, since they send no byte at all.
        if (how != Stall::Silent)
            sockets.push_back(senders.back()->socket());
    }
    // A byte every 200 ms keeps each open frame growing without a pause. Room can only come from
    // the frame waits, not from idleness.
    Trickle const trickle(sockets, 200ms);

    for (int probe = 0; probe < 3; ++probe) {
        RawBackend backend(controller->port());
        ASSERT_TRUE(backend.send(kPipe_Command_PortName, {{kPipe_Key_PortName, currentUserName().c_str()}}));
        auto const answer = backend.read();
        // Each probe must get its answer despite the 70 occupied connections.
        ASSERT_TRUE(answer.has_value()) << "probe " << probe;
        EXPECT_EQ(valueOf(*answer, kPipe_Key_PortNameOK), "TRUE");
    }
    // The connections that made room are gone: no more threads than places.
    EXPECT_TRUE(eventually([&] { return threadCount() <= before + 1 + long(timing.maxConnections); }));
}

TEST_F(ZVPipeControllerTest, AFrameMustBeFinishedInTimeHoweverItTrickles)
{
    ZVPipe_ServerTiming timing = fastServerTiming();
    // Both waits are 500 ms, far shorter than the 5 s read wait the backend is given.
    timing.frameWait = 500ms;
    timing.firstFrameWait = 500ms;
    auto const controller = start(timing);
    ASSERT_TRUE(bound(*controller));
    for (Stall const how : {Stall::Silent, Stall::FirstFrame, Stall::AfterFirstFrame}) {
        RawBackend backend(controller->port(), 5s);
        ASSERT_TRUE(stall(backend, how)) << nameOf(how);
        // A byte every 50 ms: no pause ever comes near the wait.
        Trickle const trickle({backend.socket()}, 50ms);
        // The trickle is destroyed at the end of the iteration, after the connection has been seen
        // closed.
        EXPECT_TRUE(backend.closedUnanswered()) << nameOf(how);
    }
}

TEST_F(ZVPipeControllerTest, ABackendWaitingBetweenFramesIsNeverEnded)
{
    ZVPipe_ServerTiming timing = fastServerTiming();
    timing.frameWait = 500ms;
    timing.firstFrameWait = 500ms;
    auto const controller = start(timing);
    ASSERT_TRUE(bound(*controller));
    RawBackend backend(controller->port());
    // None makes the job request, so between frames this connection owes nothing.
    ASSERT_TRUE(stall(backend, Stall::None));
    for (int frame = 0; frame < 2; ++frame) {
        // As while the user answers the prompts.
        std::this_thread::sleep_for(1500ms);
        // Pauses of 1.5 s, three times the frame waits, still leave the connection served.
        ASSERT_TRUE(backend.send(kPipe_Command_PortName, {{kPipe_Key_PortName, "x"}}));
        ASSERT_TRUE(backend.read().has_value()) << "frame " << frame;
    }
}

// Answered frames buy nothing: a connection that makes no job request is
// ended once the first-frame wait from its acceptance is over.
TEST_F(ZVPipeControllerTest, AConnectionThatMakesNoJobRequestIsEndedAfterTheFirstFrameWait)
{
    ZVPipe_ServerTiming timing = fastServerTiming();
    // The frame wait is far longer than the first-frame wait, so only the first-frame wait from
    // acceptance can end this connection.
    timing.frameWait = 5000ms;
    timing.firstFrameWait = 800ms;
    auto const controller = start(timing);
    ASSERT_TRUE(bound(*controller));
    // Read before connecting: the controller may accept, and start its wait,
    // before connect() returns here.
    auto const beforeConnect = std::chrono::steady_clock::now();
    RawBackend backend(controller->port(), 5s);
    // Three answered frames, each followed by a 200 ms pause, use up most of the 800 ms. The close
    // then comes while the connection still has made no job request.
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_TRUE(backend.send(kPipe_Command_PortName, {{kPipe_Key_PortName, "x"}}));
        ASSERT_TRUE(backend.read().has_value()) << "frame " << frame;
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_TRUE(backend.closedUnanswered());
    // At least 800 ms from before connect() shows the connection was not ended before its wait was
    // over.
    EXPECT_GE(std::chrono::steady_clock::now() - beforeConnect, 800ms);
    // Traced just after the end, which the backend may see first.
    EXPECT_TRUE(eventually([&] {
        return tracedStartingWith("Pipe connection 1 did not finish its frame or make its job request in time")
                   .size() == 1u;
    }));
}

// The answer a job request gets while another request waits past the answer
// wait: at once, as unanswered, and the connection ends after it.
bool answeredAtOnceAsUnanswered(RawBackend& backend)
{
    auto const answer = backend.read();
    // Cancel type "2" is the unanswered answer. The connection must then close without anything
    // more.
    return answer && valueOf(*answer, kPipe_Key_Command) == kPipe_Command_UserJobInfo &&
           valueOf(*answer, kPipe_Key_CancelType) == "2" && backend.closedUnanswered();
}

// Until the user is seen again: the prompt is answered (or closed, which
// answers too), or the waiting request leaves the controller once the job
// manager has let its job go.
TEST_F(ZVPipeControllerTest, WhileARequestWaitsPastTheAnswerWaitNewRequestsAreAnsweredAtOnceAsUnanswered)
{
    struct Case
    {
        char const* name;
        void (*userSeen)(ZVPipe_Controller& controller, unsigned connectionKey, RawBackend& waiting);
    };
    Case const cases[] = {
        {.name = "the user answers",
         .userSeen =
             [](ZVPipe_Controller& controller, unsigned key, RawBackend& waiting) {
                 controller.SetLoginInfo(key, ePipe_CancelType_Proceed, nullptr);
                 EXPECT_TRUE(waiting.read().has_value());
             }},
        {.name = "the waiting backend gives up and its job is let go",
         .userSeen = [](ZVPipe_Controller&, unsigned,
                        RawBackend& waiting) { ::shutdown(waiting.socket(), SHUT_RDWR); }},
    };
    for (Case const& test : cases) {
        // A new manager and controller each round mean the second case starts with no waiting
        // request and no jobs.
        FakeJobManager jobs;
        ZVPipe_ServerTiming timing = fastServerTiming();
        timing.answerWait = 300ms;
        auto const controller = std::make_unique<ZVPipe_Controller>(jobs, timing);
        ASSERT_EQ(controller->zvInitialize(), 0);
        ASSERT_TRUE(bound(*controller)) << test.name;
        RawBackend waiting(controller->port(), 5s);
        ASSERT_TRUE(stall(waiting, Stall::None)) << test.name;
        ASSERT_TRUE(eventually([&] { return jobs.added().size() == 1; })) << test.name;
        // Nothing counts as unanswered before the 300 ms wait has passed.
        EXPECT_FALSE(controller->PromptsGoUnanswered()) << test.name;
        // 400 ms takes the waiting request past the 300 ms answer wait.
        std::this_thread::sleep_for(400ms);
        EXPECT_TRUE(controller->PromptsGoUnanswered()) << test.name;

        for (int job = 0; job < 3; ++job) {
            RawBackend later(controller->port());
            ASSERT_TRUE(stall(later, Stall::None)) << test.name;
            EXPECT_TRUE(answeredAtOnceAsUnanswered(later)) << test.name << " job " << job;
        }
        // The three later requests were answered by the controller itself and never reached the
        // manager.
        EXPECT_EQ(jobs.added().size(), 1u) << test.name << ": none of them reached the job manager";

        test.userSeen(*controller, jobs.added()[0].connectionKey, waiting);
        // Once the user is seen, prompts count as answered again.
        EXPECT_TRUE(eventually([&] { return !controller->PromptsGoUnanswered(); })) << test.name;
        RawBackend next(controller->port());
        ASSERT_TRUE(stall(next, Stall::None)) << test.name;
        // The next request reaches the manager and is prompted.
        EXPECT_TRUE(eventually([&] { return jobs.added().size() == 2; })) << test.name << ": prompted again";
    }
}

// A backend that stops waiting with its answer owed (its own wait is over,
// its job was cancelled) has its job withdrawn at once, even while the
// manager keeps the connection's thread waiting for a removal, and counts
// as unanswered no more: the next request is prompted, not held unasked.
// A backend whose answer was sent has nothing withdrawn.
TEST_F(ZVPipeControllerTest, ABackendThatStopsWaitingHasItsJobWithdrawnAndCountsAsUnansweredNoMore)
{
    struct Case
    {
        char const* name;
        void (*leave)(RawBackend& waiting);
    };
    Case const cases[] = {
        {.name = "it closes the connection",
         .leave = [](RawBackend& waiting) { ::shutdown(waiting.socket(), SHUT_RDWR); }},
        {.name = "it cancels its job",
         .leave =
             [](RawBackend& waiting) {
                 waiting.send(kPipe_Command_JobCancel, {{kPipe_Key_JobKey, "41"}, {kPipe_Key_ErrorCode, "0"}});
             }},
    };
    for (Case const& test : cases) {
        FakeJobManager jobs;
        // Held removals keep the connection's thread waiting on the manager. The test shows the
        // withdrawal does not wait for the removal.
        jobs.holdRemovals();
        ZVPipe_ServerTiming timing = fastServerTiming();
        timing.answerWait = 300ms;
        auto const controller = std::make_unique<ZVPipe_Controller>(jobs, timing);
        ASSERT_EQ(controller->zvInitialize(), 0);
        ASSERT_TRUE(bound(*controller)) << test.name;
        RawBackend waiting(controller->port(), 5s);
        ASSERT_TRUE(stall(waiting, Stall::None)) << test.name;
        ASSERT_TRUE(eventually([&] { return jobs.added().size() == 1; })) << test.name;
        unsigned const first = jobs.added()[0].connectionKey;
        EXPECT_TRUE(controller->AnswerAwaited(first)) << test.name;
        std::this_thread::sleep_for(400ms);
        // Past the wait, prompts count as unanswered, so the departure below must clear that
        // state.
        ASSERT_TRUE(controller->PromptsGoUnanswered()) << test.name;

        test.leave(waiting);
        // The first job, 41, is withdrawn as soon as its backend leaves, while its removal is
        // still held.
        EXPECT_TRUE(eventually([&] { return jobs.withdrawn() == std::vector<unsigned>{41u}; })) << test.name;
        EXPECT_FALSE(controller->AnswerAwaited(first)) << test.name;
        EXPECT_FALSE(controller->PromptsGoUnanswered()) << test.name;
        EXPECT_TRUE(jobs.removed().empty()) << test.name << ": the removal still waits for the prompt";
        RawBackend next(controller->port(), 5s);
        ASSERT_TRUE(stall(next, Stall::None)) << test.name;
        EXPECT_TRUE(eventually([&] { return jobs.added().size() == 2; })) << test.name << ": prompted";

        jobs.freeRemovals();
        unsigned const second = jobs.added()[1].connectionKey;
        // The second job is answered in time before its backend closes, so it must not be
        // withdrawn.
        controller->SetLoginInfo(second, ePipe_CancelType_Proceed, nullptr);
        ASSERT_TRUE(next.read().has_value()) << test.name;
        EXPECT_FALSE(controller->AnswerAwaited(second)) << test.name;
        ::shutdown(next.socket(), SHUT_RDWR);
        // With removals freed, both jobs are removed, but only the first was ever withdrawn.
        EXPECT_TRUE(eventually([&] { return jobs.removed().size() == 2; })) << test.name;
        EXPECT_EQ(jobs.withdrawn(), std::vector<unsigned>{41u}) << test.name << ": the answered one is not";
        controller->zvTerminate();
    }
}

// The user leaves a prompt open past the first-frame wait while two more
// jobs of theirs connect: each connection's thread queues its job at once
// and goes on answering its frames (none waits on the job manager's list),
// and every job is answered in turn once the prompt closes.
TEST_F(ZVPipeControllerTest, AnOpenPromptKeepsNoConnectionWaitingAndTheJobsBehindItAreAnsweredAfterIt)
{
    ZVPipe_ServerTiming timing = fastServerTiming();
    // A first-frame wait of 300 ms is shorter than the open prompt, so a connection stuck behind
    // the prompt would be ended.
    timing.firstFrameWait = 300ms;
    Recorder recorder;
    FakeWindows windows(recorder);
    Gate prompt;
    std::atomic<ZVPipe_Controller*> pipe = nullptr;
    std::atomic<std::uint32_t> made = 0;
    // The first job made waits on the gate for its prompt. Every job answers its own connection
    // through pipe once it runs.
    auto const factory = [&](unsigned connectionKey, CFStringRef, CFStringRef, CFStringRef, CFStringRef) {
        std::uint32_t const key = ++made;
        JobScript script{.promptGate = key == 1 ? &prompt : nullptr, .answer = [&pipe, connectionKey] {
                             pipe.load()->SetLoginInfo(connectionKey, ePipe_CancelType_Proceed, nullptr);
                         }};
        return std::make_unique<FakeJob>(key, std::move(script), recorder);
    };
    // The real job manager runs here with fake windows. The order of prompts and setups is read
    // from the recorder.
    ZVPrintJobManager jobs(factory, windows);
    jobs.zvInit();
    auto const controller = std::make_unique<ZVPipe_Controller>(jobs, timing);
    // pipe is set before zvInitialize, so any job's answer finds the controller.
    pipe = controller.get();
    ASSERT_EQ(controller->zvInitialize(), 0);
    ASSERT_TRUE(bound(*controller));
    // However the test ends, the user closes the prompt before the
    // connections are ended.
    struct ClosedAtEnd
    {
        Gate& prompt;
        ~ClosedAtEnd() { prompt.open(); }
    } const closedAtEnd{prompt};

    RawBackend first(controller->port(), 5s);
    ASSERT_TRUE(stall(first, Stall::None));
    ASSERT_TRUE(eventually([&] { return recorder.has("1: Prompt"); }));
    std::vector<std::unique_ptr<RawBackend>> behind;
    for (int job = 0; job < 2; ++job) {
        behind.push_back(std::make_unique<RawBackend>(controller->port()));
        ASSERT_TRUE(stall(*behind.back(), Stall::None)) << "job " << job;
        // Each job behind the prompt waits a whole first-frame wait. Any connection whose thread
        // stopped answering frames would show it below.
        std::this_thread::sleep_for(timing.firstFrameWait);
    }
    for (std::size_t job = 0; job < behind.size(); ++job) {
        ASSERT_TRUE(behind[job]->send(kPipe_Command_PortName, {{kPipe_Key_PortName, "x"}}));
        auto const answer = behind[job]->read();
        ASSERT_TRUE(answer.has_value()) << "the thread of job " << job << " waits for the open prompt";
        EXPECT_EQ(valueOf(*answer, kPipe_Key_Command), kPipe_Command_PortNameOK);
    }
    // The second job's setup has not run while the prompt stays open.
    EXPECT_FALSE(recorder.has("2: Setup")) << "the jobs behind the prompt wait for it";

    prompt.open();
    // Once the prompt closes, all three backends receive a proceed answer, cancel type "0", in the
    // order they connected.
    for (RawBackend* const backend : {&first, behind[0].get(), behind[1].get()}) {
        auto const answer = backend->read();
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(valueOf(*answer, kPipe_Key_Command), kPipe_Command_UserJobInfo);
        EXPECT_EQ(valueOf(*answer, kPipe_Key_CancelType), "0");
    }
    controller->zvTerminate();
    EXPECT_EQ(jobs.zvTerminate(), 0);
}

// A job held because nobody answered stays in the messages list, naming the
// job and the command that releases it: whether its backend gave up after
// the answer wait or the controller answered it at once as unanswered. A
// job answered in time, or whose backend left early (a cancel), is not.
TEST_F(ZVPipeControllerTest, AJobHeldUnansweredIsNoticedWithItsReleaseCommand)
{
    ZVMessageClient messages(nullptr);
    messages.zvInitThread();
    FakeJobManager jobs;
    ZVPipe_ServerTiming timing = fastServerTiming();
    timing.answerWait = 300ms;
    auto const controller = std::make_unique<ZVPipe_Controller>(jobs, timing);
    controller->SetMessageClient(&messages);
    ASSERT_EQ(controller->zvInitialize(), 0);
    ASSERT_TRUE(bound(*controller));
    // Each request finishes a port-name exchange and then makes its job request with a document
    // and a CUPS job id, which the held-job notice names.
    auto const request = [&](RawBackend& backend, char const* document, char const* id) {
        backend.send(kPipe_Command_PortName, {{kPipe_Key_PortName, "x"}});
        return backend.read() && backend.send(kPipe_Command_Login, {{kPipe_Key_Server, "srv"},
                                                                    {kPipe_Key_Printer, "Floor-2"},
                                                                    {kPipe_Key_Document, document},
                                                                    {kPipe_Key_CupsJobID, id}});
    };
    auto const notices = [&] {
        std::vector<std::string> texts(static_cast<std::size_t>(messages.zvGetMsgCount()));
        for (std::size_t n = 0; n < texts.size(); ++n)
            messages.zvGetMsgAtIndex(static_cast<int>(n), texts[n]);
        return texts;
    };

    RawBackend cancelled(controller->port(), 5s);
    ASSERT_TRUE(request(cancelled, "Early.pdf", "41"));
    ASSERT_TRUE(eventually([&] { return jobs.added().size() == 1; }));
    ::shutdown(cancelled.socket(), SHUT_RDWR);
    RawBackend answered(controller->port(), 5s);
    ASSERT_TRUE(request(answered, "Answered.pdf", "40"));
    ASSERT_TRUE(eventually([&] { return jobs.added().size() == 2; }));
    // Answered in time, so no notice for this job.
    controller->SetLoginInfo(jobs.added()[1].connectionKey, ePipe_CancelType_Proceed, nullptr);
    ASSERT_TRUE(answered.read().has_value());

    RawBackend waiting(controller->port(), 5s);
    ASSERT_TRUE(request(waiting, "Report.pdf", "42"));
    ASSERT_TRUE(eventually([&] { return jobs.added().size() == 3; }));
    // 400 ms takes the Report.pdf request past the 300 ms answer wait.
    std::this_thread::sleep_for(400ms);
    RawBackend later(controller->port());
    ASSERT_TRUE(request(later, "Later.pdf", "43"));
    EXPECT_TRUE(answeredAtOnceAsUnanswered(later));
    ::shutdown(waiting.socket(), SHUT_RDWR);

    // The job answered at once is noticed before the one whose backend gave up afterwards.
    std::vector<std::string> const expected{zvHeldJobNotice("Later.pdf", "Floor-2", 43),
                                            zvHeldJobNotice("Report.pdf", "Floor-2", 42)};
    EXPECT_TRUE(eventually([&] { return notices().size() == 2; }));
    EXPECT_EQ(notices(), expected);
    EXPECT_NE(expected[1].find("“Report.pdf” on Floor-2"), std::string::npos) << expected[1];
    // The notice contains the exact command that releases CUPS job 42.
    EXPECT_NE(expected[1].find("lp -i 42 -H resume"), std::string::npos) << expected[1];
    controller->zvTerminate();
}

// Whoever holds it: a backend has given up by then, so only a program that
// keeps places with requests nobody answers is ended, and its places free.
TEST_F(ZVPipeControllerTest, ARequestStillWaitingPastTheAnswerWaitAndItsMarginIsEnded)
{
    ZVPipe_ServerTiming timing = fastServerTiming();
    timing.maxConnections = 2;
    timing.answerWait = 300ms;
    // Each request is ended 300 ms + 300 ms after it was made, so the two places free after about
    // 600 ms.
    timing.answerMargin = 300ms;
    auto const controller = start(timing);
    ASSERT_TRUE(bound(*controller));
    std::vector<std::unique_ptr<RawBackend>> requests;
    for (int place = 0; place < 2; ++place) {
        requests.push_back(std::make_unique<RawBackend>(controller->port(), 5s));
        ASSERT_TRUE(stall(*requests.back(), Stall::None));
    }
    ASSERT_TRUE(eventually([&] { return manager.added().size() == 2; }));
    auto const asked = std::chrono::steady_clock::now();
    RawBackend refused(controller->port());
    refused.send(kPipe_Command_PortName, {{kPipe_Key_PortName, "x"}});
    // Both places hold job requests waiting for the user, so the newcomer cannot take either.
    EXPECT_TRUE(refused.closedUnanswered()) << "the account holds every place with its requests";

    for (auto const& request : requests)
        EXPECT_TRUE(request->closedUnanswered());
    // The requests were made before asked was read, so their ends come at least about 500 ms after
    // it.
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 500ms);
    EXPECT_TRUE(eventually([&] {
        return tracedStartingWith("Pipe connection 1 waited past the answer wait for the user's answer - ended.")
                   .size() == 1u;
    }));
    RawBackend newcomer(controller->port());
    ASSERT_TRUE(newcomer.send(kPipe_Command_PortName, {{kPipe_Key_PortName, "x"}}));
    // A place freed when the requests were ended admits the newcomer.
    EXPECT_TRUE(newcomer.read().has_value());
}

TEST_F(ZVPipeControllerTest, WhenEveryPlaceIsTakenTheLongestStalledConnectionMakesRoom)
{
    struct Case
    {
        char const* name;
        std::vector<bool> stalled; // the places, in order of connecting
        int endedPlace;            // -1: the newcomer is closed unread
    };
    // Two stalled places: the first to connect, which has owed longest, is ended. If the older
    // place waits for its user, the stalled newer one goes. If both wait for users, the newcomer
    // is refused.
    Case const cases[] = {
        {.name = "all stalled", .stalled = {true, true}, .endedPlace = 0},
        {.name = "the older one waiting for its user", .stalled = {false, true}, .endedPlace = 1},
        {.name = "both waiting for their users", .stalled = {false, false}, .endedPlace = -1},
    };
    for (Case const& test : cases) {
        // The product's 30 s waits mean no stall ends by its own deadline during the test. Only
        // the room-making choice ends one.
        ZVPipe_ServerTiming timing = productFrameWaits();
        timing.maxConnections = 2;
        auto const controller = start(timing);
        ASSERT_TRUE(bound(*controller)) << test.name;
        std::vector<std::unique_ptr<RawBackend>> places;
        for (bool const stalled : test.stalled) {
            places.push_back(std::make_unique<RawBackend>(controller->port()));
            ASSERT_TRUE(stall(*places.back(), stalled ? Stall::Silent : Stall::None)) << test.name;
            // Kept apart, so that the order of connecting is the order of owing.
            std::this_thread::sleep_for(20ms);
        }

        RawBackend newcomer(controller->port());
        newcomer.send(kPipe_Command_PortName, {{kPipe_Key_PortName, "x"}});
        if (test.endedPlace < 0) {
            EXPECT_TRUE(newcomer.closedUnanswered()) << test.name;
        } else {
            EXPECT_TRUE(newcomer.read().has_value()) << test.name;
            EXPECT_TRUE(places[std::size_t(test.endedPlace)]->closedUnanswered()) << test.name;
        }
        // Every place that was not chosen is still served after the newcomer.
        for (std::size_t place = 0; place < places.size(); ++place) {
            if (int(place) == test.endedPlace)
                continue;
            places[place]->send(kPipe_Command_PortName, {{kPipe_Key_PortName, "x"}});
            EXPECT_TRUE(places[place]->read().has_value()) << test.name << ", place " << place;
        }
        controller->zvTerminate();
    }
}

TEST_F(ZVPipeControllerTest, TerminatingEndsAReadInsideAFrame)
{
    auto const controller = start(productFrameWaits());
    ASSERT_TRUE(bound(*controller));
    RawBackend backend(controller->port());
    // The frame's beginning leaves the connection's thread reading a frame that will never be
    // completed.
    ASSERT_TRUE(backend.sendRaw(frameBeginning()));
    // 100 ms lets the server take in the partial frame before the stop.
    std::this_thread::sleep_for(100ms);

    auto const stopping = std::chrono::steady_clock::now();
    controller->zvTerminate();
    // Far below the frame wait of 30 s that the read would otherwise sit out.
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 5s);
    EXPECT_TRUE(backend.closedUnanswered());
}

// The stop may come before the thread has started, or while a connection's
// wake-up is being handled; either way the thread ends.
TEST_F(ZVPipeControllerTest, AStopIsSeenWheneverItComes)
{
    // Even rounds stop at once, possibly before the thread has started. Odd rounds stop while two
    // frames are being handled.
    for (int round = 0; round < 50; ++round) {
        auto const controller = start();
        if (round % 2 == 1) {
            ASSERT_TRUE(bound(*controller));
            RawBackend backend(controller->port());
            backend.send(kPipe_Command_PortName, {{kPipe_Key_PortName, "x"}});
            backend.send(kPipe_Command_PortName, {{kPipe_Key_PortName, "x"}});
        }
        controller->zvTerminate();
        EXPECT_EQ(controller->zvThreadState(), ZVSocketPThread::kThreadStopped) << round;
    }
}

TEST_F(ZVPipeControllerTest, TerminatingJoinsEveryThread)
{
    long const before = baselineThreadCount();
    auto const controller = start();
    ASSERT_TRUE(bound(*controller));
    std::vector<std::unique_ptr<RawBackend>> backends;
    for (int i = 0; i < 3; ++i) {
        backends.push_back(std::make_unique<RawBackend>(controller->port()));
        backends.back()->send(kPipe_Command_Login);
    }
    ASSERT_TRUE(eventually([&] { return manager.added().size() == 3; }));
    // One thread for accepting plus one for each of the three connections.
    EXPECT_EQ(threadCount(), before + 4);
    controller->zvTerminate();
    // Every connection thread has been joined by the time zvTerminate returns.
    EXPECT_EQ(threadCount(), before);
    for (auto& backend : backends)
        EXPECT_TRUE(backend->closedUnanswered());
}

} // namespace
