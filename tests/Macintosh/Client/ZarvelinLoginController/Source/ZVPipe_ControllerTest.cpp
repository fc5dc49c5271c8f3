// The pipe server against the backends' own pipe client and raw
// connections: the job conversation, the port range, who is served, bad
// frames, the answer, lost connections and stopping.
#include "PipeServerTestSupport.h"
#include "PipeTestSupport.h"
#include "ZVMessageClient.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

namespace {

using namespace zvtest;

class ZVPipeControllerTest : public PipeTest
{
protected:
    std::unique_ptr<ZVPipe_Controller> start(ZVPipe_ServerTiming timing = fastServerTiming())
    {
        auto controller = std::make_unique<ZVPipe_Controller>(manager, timing);
        EXPECT_EQ(controller->zvInitialize(), 0);
        return controller;
    }
    static bool bound(ZVPipe_Controller& controller)
    {
        return eventually([&] { return controller.port() != 0; });
    }
    // Listening sockets on ports of the range, as the "other users" that
    // hold them.
    static std::vector<ZVScopedFd> holdPorts(unsigned first, unsigned last)
    {
        std::vector<ZVScopedFd> held;
        for (unsigned port = first; port <= last; ++port) {
            ZVScopedFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            int const on = 1; // earlier connections may linger in TIME_WAIT
            ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            sockaddr_in address = {};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<std::uint16_t>(port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            EXPECT_EQ(::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << port;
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
            int const fd = std::stoi(entry.path().filename().string());
            sockaddr_in address = {};
            socklen_t length = sizeof address;
            if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
                address.sin_family == AF_INET && ntohs(address.sin_port) == port)
                ++count;
        }
        return count;
    }

    FakeJobManager manager;
};

TEST_F(ZVPipeControllerTest, TheBackendsClientRunsAWholeJobAgainstTheServer)
{
    auto const controller = start();
    ASSERT_TRUE(bound(*controller));
    EXPECT_EQ(controller->port(), 1950u);
    manager.answerAtOnce = controller.get();
    manager.answer.account = zvCFRef(zvCFAssume, newString("alice"));
    manager.answer.releaseKey = zvCFRef(zvCFAssume, newString("4711"));
    manager.answer.costPreview = true;

    ASSERT_TRUE(client()->SendJobInfo(CFSTR("srv"), CFSTR("Printer 1"), CFSTR("App"), CFSTR("Doc.pdf")));
    EPipe_CancelType cancelType = ePipe_CancelType_Error;
    unsigned jobKey = 0;
    CFStringRef account = nullptr, accountType = nullptr, releaseKey = nullptr, document = nullptr;
    CFDictionaryRef combined = nullptr;
    bool costPreview = false;
    ASSERT_TRUE(
        client()->GetLoginInfo(cancelType, jobKey, account, accountType, releaseKey, document, combined, costPreview));
    zvCFRef<CFStringRef> const owners[] = {zvCFRef(zvCFAssume, account), zvCFRef(zvCFAssume, accountType),
                                           zvCFRef(zvCFAssume, releaseKey), zvCFRef(zvCFAssume, document)};
    zvCFRef const combinedOwner(zvCFAssume, combined);
    EXPECT_EQ(cancelType, ePipe_CancelType_Proceed);
    EXPECT_EQ(jobKey, 41u) << "the print-job key, not the connection key";
    EXPECT_EQ(utf8(account), "alice");
    EXPECT_EQ(utf8(accountType), "");
    EXPECT_EQ(utf8(releaseKey), "4711");
    EXPECT_EQ(combined, nullptr);
    EXPECT_TRUE(costPreview);
    ASSERT_TRUE(client()->SendJobId(jobKey, 977));
    ASSERT_TRUE(client()->SendJobDone(jobKey));

    ASSERT_EQ(manager.added().size(), 1u);
    auto const added = manager.added()[0];
    EXPECT_NE(added.connectionKey, 41u);
    EXPECT_EQ(added.server + "|" + added.printer + "|" + added.document + "|" + added.application,
              "srv|Printer 1|Doc.pdf|App");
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
    auto const held = holdPorts(1950, 1951);
    auto const controller = start();
    ASSERT_TRUE(bound(*controller));
    EXPECT_EQ(controller->port(), 1952u);
    EXPECT_EQ(descriptorsOnPort(1950), 1) << "only the holder's";
    EXPECT_EQ(descriptorsOnPort(1951), 1);
}

TEST_F(ZVPipeControllerTest, WithEveryPortHeldAPortFreedLaterIsTaken)
{
    auto held = holdPorts(1950, 1960);
    auto const controller = start();
    EXPECT_TRUE(eventually([&] { return tracedStartingWith("Run out of ports.").size() >= 2; }));
    EXPECT_EQ(controller->port(), 0u);
    held[5].reset();
    ASSERT_TRUE(bound(*controller));
    EXPECT_EQ(controller->port(), 1955u);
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
    ChildResult const result = runChild("setpriv", {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                                    "/usr/bin/python3", "-c", script});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    RawBackend own(1950);
    ASSERT_TRUE(own.send(kPipe_Command_PortName, {{kPipe_Key_PortName, "nobody"}}));
    EXPECT_TRUE(own.read().has_value()) << "the session's own user is still served";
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
        RawBackend backend(controller->port());
        ASSERT_TRUE(backend.connected());
        ASSERT_TRUE(backend.sendRaw(bad.bytes)) << bad.name;
        backend.send(kPipe_Command_PortName, {{kPipe_Key_PortName, currentUserName().c_str()}});
        auto const answer = backend.read();
        EXPECT_EQ(answer.has_value(), bad.connectionGoesOn) << bad.name;
        if (answer) {
            EXPECT_EQ(valueOf(*answer, kPipe_Key_PortNameOK), "TRUE") << bad.name;
        }
    }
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

TEST_F(ZVPipeControllerTest, TheAnswerIsSentOnceAndACancelEndsTheConnection)
{
    auto const controller = start();
    ASSERT_TRUE(bound(*controller));
    RawBackend backend(controller->port(), std::chrono::milliseconds(100));
    backend.send(kPipe_Command_Login, {{kPipe_Key_Printer, "P"}});
    ASSERT_TRUE(eventually([&] { return manager.added().size() == 1; }));
    unsigned const key = manager.added()[0].connectionKey;
    ZVPipe_LoginInfo info;
    info.releaseKey = zvCFRef(zvCFAssume, newString("secret"));
    controller->SetLoginInfo(key, ePipe_CancelType_Proceed, &info);
    auto const answer = backend.read();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(valueOf(*answer, kPipe_Key_ReleaseKey), "secret");
    EXPECT_EQ(valueOf(*answer, kPipe_Key_CombinedJobInfo), "(missing)");
    EXPECT_EQ(valueOf(*answer, kPipe_Key_CostPreview), "FALSE");
    controller->SetLoginInfo(key, ePipe_CancelType_Proceed, &info);
    EXPECT_FALSE(backend.read().has_value()) << "no second answer";

    RawBackend cancelled(controller->port());
    cancelled.send(kPipe_Command_Login);
    ASSERT_TRUE(eventually([&] { return manager.added().size() == 2; }));
    controller->SetLoginInfo(manager.added()[1].connectionKey, ePipe_CancelType_UserCancelled, nullptr);
    auto const refusal = cancelled.read();
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(valueOf(*refusal, kPipe_Key_CancelType), "1");
    EXPECT_EQ(valueOf(*refusal, kPipe_Key_JobKey), "42");
    EXPECT_TRUE(cancelled.closedUnanswered()) << "the connection ends after a cancel";
}

TEST_F(ZVPipeControllerTest, AConnectionLostBeforeTheJobIdMarksItsJobForRemoval)
{
    auto const controller = start();
    ASSERT_TRUE(bound(*controller));
    {
        RawBackend finished(controller->port());
        finished.send(kPipe_Command_Login);
        finished.send(kPipe_Command_JobID, {{kPipe_Key_JobKey, "41"}, {kPipe_Key_JobID, "7"}});
        ASSERT_TRUE(eventually([&] { return manager.jobIds().size() == 1; }));
    }
    {
        RawBackend lost(controller->port());
        lost.send(kPipe_Command_Login);
        ASSERT_TRUE(eventually([&] { return manager.added().size() == 2; }));
    }
    ASSERT_TRUE(eventually([&] { return !manager.removed().empty(); }));
    controller->SetLoginInfo(manager.added()[1].connectionKey, ePipe_CancelType_Proceed, nullptr);
    controller->zvTerminate();
    EXPECT_EQ(manager.removed(), std::vector<unsigned>{42u}) << "only the job whose id never came";
}

TEST_F(ZVPipeControllerTest, ACancelWithAnErrorShowsItsMessageOnce)
{
    ZVMessageClient messages(nullptr);
    messages.zvInitThread();
    auto const controller = start();
    controller->SetMessageClient(&messages);
    ASSERT_TRUE(bound(*controller));
    struct
    {
        char const* code;
        char const* expected; // null: no message
    } const cases[] = {{"5", "Print job failed.\rerrMsg = '打印失败' iErr = 5"}, {"0", nullptr}};
    for (auto const& cancel : cases) {
        messages.zvClearMsgs();
        RawBackend backend(controller->port());
        backend.send(kPipe_Command_JobCancel,
                     {{kPipe_Key_JobKey, "9"}, {kPipe_Key_ErrorCode, cancel.code}, {kPipe_Key_Message, "打印失败"}});
        EXPECT_TRUE(backend.closedUnanswered());
        std::string text;
        EXPECT_EQ(messages.zvGetMsgAtIndex(0, text), cancel.expected != nullptr) << cancel.code;
        if (cancel.expected != nullptr) {
            EXPECT_EQ(text, cancel.expected);
        }
    }
    EXPECT_EQ(manager.removed(), (std::vector<unsigned>{9u, 9u}));
}

TEST_F(ZVPipeControllerTest, ConnectionsAboveTheCapAreClosedUnread)
{
    ZVPipe_ServerTiming timing = fastServerTiming();
    timing.maxConnections = 1;
    auto const controller = start(timing);
    ASSERT_TRUE(bound(*controller));
    RawBackend first(controller->port());
    first.send(kPipe_Command_PortName, {{kPipe_Key_PortName, "x"}});
    ASSERT_TRUE(first.read().has_value());
    RawBackend second(controller->port());
    second.send(kPipe_Command_PortName, {{kPipe_Key_PortName, "x"}});
    EXPECT_TRUE(second.closedUnanswered());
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
    EXPECT_EQ(threadCount(), before + 4);
    controller->zvTerminate();
    EXPECT_EQ(threadCount(), before);
    for (auto& backend : backends)
        EXPECT_TRUE(backend->closedUnanswered());
}

} // namespace
