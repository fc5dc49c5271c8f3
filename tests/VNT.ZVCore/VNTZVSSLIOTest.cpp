// The second revision's TLS session and filter without a network (a TLS
// server on memory buffers, a scripted session under the filter) and over
// loopback against a peer that ends TLS and then sends plain text.
#include "VNTZVSSLIO.h"
#include "ChildProcess.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "TlsTestKit.h"
#include "VNTIOTestKit.h"
#include "VNTZVIOTaskManager_Sync.h"
#include "VNTZVSecureTransportConnection.h"
#include "VNTZVSocketConnector.h"
#include "VNTZVSocketIO.h"
#include "ZVCoreTestSupport.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

// A namespace of its own, not an anonymous one: the suite is one unit, and
// the names this file takes from the second revision must not meet the
// first revision's of the same name in the other files.
namespace vntssliotest {

using VNT::Cancellation::Token;
using vnttest::Completion;
using VNTZVCore::ZVIOCompletionHandlerIf;
constexpr auto eRead = ZVIOCompletionHandlerIf::eRead;
constexpr auto eWrite = ZVIOCompletionHandlerIf::eWrite;

std::string extractAll(VNTZVCore::ZVSSLConnectionIf& session)
{
    std::string out;
    char block[4096];
    int got = 0;
    while ((got = session.extract_ciphertext(block, sizeof block)) > 0)
        out.append(block, static_cast<std::size_t>(got));
    return out;
}

class Session : public ::testing::Test
{
protected:
    zvtest::ScopedEnv trustTestCA{"SSL_CERT_FILE", zvtlstest::certificateFile("ca.pem").c_str()};
    std::shared_ptr<zvtest::RecordingLogger> logger = std::make_shared<zvtest::RecordingLogger>();

    // A connected client session with the memory server.
    std::unique_ptr<VNTZVCore::ZVSecureTransportConnection> connect(zvtlstest::MemoryServer& server)
    {
        auto client = std::make_unique<VNTZVCore::ZVSecureTransportConnection>(logger);
        EXPECT_EQ(client->InitializeAsClient("localhost", false, {}), 0);
        for (int round = 0; round < 10 && !server.connected(); ++round) {
            server.receive(extractAll(*client));
            std::string const back = server.send();
            client->inject_ciphertext(back.data(), static_cast<int>(back.size()));
        }
        server.receive(extractAll(*client));
        return client;
    }
};

// The first flight is a TLS handshake record; a record that has come only
// in part is no plaintext yet, and the session says it wants more.
TEST_F(Session, StartsWithAClientHelloAndWaitsForWholeRecords)
{
    VNTZVCore::ZVSecureTransportConnection client(logger);
    ASSERT_EQ(client.InitializeAsClient("localhost", false, {}), 0);
    std::string const hello = extractAll(client);
    ASSERT_GE(hello.size(), 6u);
    EXPECT_EQ(hello[0], '\x16'); // handshake record
    EXPECT_EQ(hello[5], '\x01'); // client hello

    zvtlstest::MemoryServer server("trusted");
    auto session = connect(server);
    ASSERT_TRUE(server.connected());
    server.writePlain("whole record");
    std::string const record = server.send();
    char buffer[64];
    session->inject_ciphertext(record.data(), 3);
    EXPECT_EQ(session->read_plaintext(buffer, sizeof buffer), 0);
    EXPECT_TRUE(session->want_read());
    session->inject_ciphertext(record.data() + 3, static_cast<int>(record.size() - 3));
    EXPECT_EQ(session->read_plaintext(buffer, sizeof buffer), 12);
    EXPECT_EQ(std::string(buffer, 12), "whole record");
}

// Plaintext that came with the peer's close_notify is handed out; then the
// stream ends cleanly (0) and the session is shutting down; our close
// answers the peer's.
TEST_F(Session, ThePeersCloseNotifyEndsThePlaintextCleanly)
{
    zvtlstest::MemoryServer server("trusted");
    auto session = connect(server);
    server.writePlain("last words");
    server.close();
    std::string const tail = server.send();
    ASSERT_EQ(session->inject_ciphertext(tail.data(), static_cast<int>(tail.size())), static_cast<int>(tail.size()));
    char buffer[64];
    EXPECT_EQ(session->read_plaintext(buffer, sizeof buffer), 10);
    EXPECT_EQ(session->read_plaintext(buffer, sizeof buffer), 0);
    EXPECT_TRUE(session->shutting_down());
    EXPECT_EQ(session->read_plaintext(buffer, sizeof buffer), 0);
    EXPECT_EQ(session->shutdown(true), 0);
    EXPECT_TRUE(session->shutdown_is_complete());
    server.receive(extractAll(*session));
    bool closed = false;
    server.readPlain(closed);
    EXPECT_TRUE(closed);
}

// Whether a manager set up so gives out a session for localhost.
bool makesSession(VNTZVCore::ZVSSLClientConnectionManagerInitOnDemand::Init init)
{
    init.peerName = "localhost";
    VNTZVCore::ZVSSLClientConnectionManagerInitOnDemand manager;
    manager.Initialize(init, nullptr, false);
    VNTZVCore::ZVSSLConnectionIf* session = manager.GetConnection();
    manager.ReleaseConnection(session);
    return session != nullptr;
}

TEST(SessionMakers, TheProviderDecidesWhetherSessionsAreMade)
{
    for (auto const& [provider, made] : {std::pair{2, true}, std::pair{3, false}, std::pair{7, true}}) {
        SCOPED_TRACE(provider);
        VNTZVCore::ZVSSLClientConnectionManagerInitOnDemand::Init init;
        init.provider = provider;
        EXPECT_EQ(makesSession(init), made);
    }
}

// A mode the transport does not know would check nothing: no session.
TEST(SessionMakers, OnlyTheKnownCertificateModesMakeSessions)
{
    for (auto const& [mode, made] : {std::pair{0, true}, std::pair{1, true}, std::pair{2, true}, std::pair{3, false},
                                     std::pair{-1, false}, std::pair{99, false}}) {
        SCOPED_TRACE(mode);
        VNTZVCore::ZVSSLClientConnectionManagerInitOnDemand::Init init;
        init.certificateValidationMode = mode;
        EXPECT_EQ(makesSession(init), made);
    }
}

// -- the filter over scripted neighbours --------------------------------------

struct Start
{
    bool read;
    unsigned long bytes;
    void const* buffer;
    bool operator==(Start const&) const = default;
};

class ScriptedLower final : public VNTZVCore::ZVIOObjectIf
{
public:
    unsigned long RegisterIOCompletionHandler(ZVIOCompletionHandlerIf* h) override
    {
        handler = h;
        return 0;
    }
    void UnRegisterIOCompletionHandler() override { handler = nullptr; }
    unsigned long StartRead(unsigned long bytes, void* buffer) override
    {
        starts.push_back({true, bytes, buffer});
        return 0;
    }
    unsigned long StartWrite(unsigned long bytes, void* buffer) override
    {
        starts.push_back({false, bytes, buffer});
        written.append(static_cast<char const*>(buffer), bytes);
        pendingWrite = bytes;
        return 0;
    }
    // Completes every write the layer above starts, one after the other.
    void completeWrites()
    {
        while (unsigned long const bytes = pendingWrite) {
            pendingWrite = 0;
            handler->CompleteTask(ZVIOCompletionHandlerIf::eWrite, true, bytes);
        }
    }
    unsigned long StartShutdown() override { return 0; }

    ZVIOCompletionHandlerIf* handler = nullptr;
    std::vector<Start> starts;
    std::string written;
    unsigned long pendingWrite = 0;
};

class TaskQueue final : public VNTZVCore::ZVUserTaskScheduleIf, public VNTZVCore::ZVUserTaskCancelIf
{
public:
    unsigned long ScheduleTask(VNTZVCore::ZVTaskIf* task) override
    {
        tasks.push_back(task);
        return 0;
    }
    void CancelUserTask(VNTZVCore::ZVTaskIf* task) override { std::erase(tasks, task); }
    void run()
    {
        while (!tasks.empty()) {
            auto* task = tasks.front();
            tasks.pop_front();
            task->DoTask();
        }
    }
    std::deque<VNTZVCore::ZVTaskIf*> tasks;
};

// A session that "encrypts" by writing 'c' for every plaintext byte it
// takes, takes at most `accept` bytes in all, and closes at once.
class ScriptedSession final : public VNTZVCore::ZVSSLConnectionIf
{
public:
    void SetVerboseLogging(bool) override {}
    int read_plaintext(void*, int) override { return 0; }
    int write_plaintext(void const* data, int size) override
    {
        int const taken = std::min(size, accept);
        accept -= taken;
        plaintext.append(static_cast<char const*>(data), static_cast<std::size_t>(taken));
        outgoing.append(static_cast<std::size_t>(taken), 'c');
        return taken;
    }
    int inject_ciphertext(void const*, int size) override { return size; }
    int extract_ciphertext(void* buffer, int size) override
    {
        std::size_t const count = std::min(outgoing.size(), static_cast<std::size_t>(size));
        outgoing.copy(static_cast<char*>(buffer), count);
        outgoing.erase(0, count);
        return static_cast<int>(count);
    }
    bool want_read() override { return false; }
    bool want_write() override { return !outgoing.empty(); }
    int request_renegotiate() override { return 0; }
    int shutdown(bool) override
    {
        if (!closed)
            outgoing += 'N';
        closed = true;
        return 0;
    }
    bool shutdown_is_complete() override { return closed; }
    bool shutting_down() override { return closed; }
    int extract_buffered_data(void*, int) override { return 0; }

    int accept = 0;
    bool closed = false;
    std::string plaintext;
    std::string outgoing;
};

class OneSession final : public VNTZVCore::ZVSSLConnectionManagerIf
{
public:
    VNTZVCore::ZVSSLConnectionIf* GetConnection() override { return &session; }
    void ReleaseConnection(VNTZVCore::ZVSSLConnectionIf*) override { ++released; }
    ScriptedSession session;
    int released = 0;
};

class Notifier final : public VNTZVCore::ZVSSLNotifierIf
{
public:
    void SSLIsStopped() override { ++stopped; }
    void SSLFatalError() override { ++fatal; }
    int stopped = 0;
    int fatal = 0;
};

struct Filter
{
    Filter()
    {
        EXPECT_EQ(tls.Initialize(&manager, &lower, &tasks, 1, &notifier, &tasks, nullptr), 0u);
        EXPECT_EQ(tls.RegisterIOCompletionHandler(&upper), 0u);
    }
    ~Filter()
    {
        tls.UnRegisterIOCompletionHandler();
        tls.Terminate();
    }
    ScriptedLower lower;
    TaskQueue tasks;
    OneSession manager;
    Notifier notifier;
    vnttest::RecordingHandler upper;
    VNTZVCore::ZVSSLIO tls{nullptr};
};

TEST(VntTlsFilter, WhileOffRequestsAndCompletionsPassThroughUnchanged)
{
    Filter f;
    char buffer[100];
    EXPECT_EQ(f.tls.StartRead(100, buffer), 0u);
    EXPECT_EQ(f.tls.StartWrite(7, buffer), 0u);
    EXPECT_EQ(f.lower.starts, (std::vector<Start>{{true, 100, buffer}, {false, 7, buffer}}));
    f.lower.handler->CompleteTask(eRead, true, 42);
    f.lower.handler->CompleteTask(eWrite, true, 7);
    EXPECT_TRUE(f.tasks.tasks.empty());
    EXPECT_EQ(f.upper.completions, (std::vector<Completion>{{eRead, true, 42}, {eWrite, true, 7}}));
}

// TLS stops while a write is half taken by the session: the write completes
// with what the session took, that part never goes down in clear, and the
// rest, written again by the caller, goes down once after the stop.
TEST(VntTlsFilter, StoppingTlsInTheMiddleOfAWriteSendsEveryByteOnce)
{
    Filter f;
    f.manager.session.accept = 40;
    std::string plain(100, '\0');
    for (std::size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<char>('A' + i % 26);
    f.tls.StartSSL();
    ASSERT_EQ(f.tls.StartWrite(100, plain.data()), 0u);
    f.tls.StopSSL(true);
    ASSERT_FALSE(f.lower.starts.empty());
    f.lower.completeWrites();
    f.tasks.run();
    ASSERT_EQ(f.upper.completions, (std::vector<Completion>{{eWrite, true, 40}}));
    EXPECT_EQ(f.notifier.stopped, 1);
    EXPECT_EQ(f.manager.released, 1);
    ASSERT_EQ(f.tls.StartWrite(60, plain.data() + 40), 0u);
    EXPECT_EQ(f.manager.session.plaintext, plain.substr(0, 40));
    EXPECT_EQ(f.lower.written, std::string(40, 'c') + "N" + plain.substr(40));
    for (Start const& start : f.lower.starts)
        EXPECT_NE(start.buffer, plain.data()) << "the taken part went down in clear";
}

// -- the filter over loopback --------------------------------------------------

class PlainAfterPeer
{
public:
    explicit PlainAfterPeer(char const* close)
        : m_process(std::vector<std::string>{ZV_TEST_PYTHON, ZV_TEST_PEERS_DIR "/tls_peer.py", "--cert-dir",
                                             zvtlstest::certificateFolder(), "--start", "plainafter", "--close", close,
                                             "--ready-file", m_dir.file("ready")},
                    m_dir.file("ready"))
    {
    }
    bool ready() const { return m_process.ready(); }
    unsigned short port() const { return static_cast<unsigned short>(m_process.port()); }

private:
    zvtest::TempDir m_dir;
    zvtest::PeerProcess m_process;
};

struct LoopbackFilter
{
    explicit LoopbackFilter(unsigned short port)
    {
        VNTZVCore::ZVSSLClientConnectionManagerInitOnDemand::Init init;
        init.peerName = "localhost";
        manager.Initialize(init, nullptr, false);
        connected = connector.Connect("127.0.0.1", port, 5, nullptr, 0) == 0 &&
                    socket.Attach(connector.GetConnectedSocket(), &tasks, &tasks, nullptr) == 0 &&
                    tls.Initialize(&manager, &socket, &tasks, 2, &notifier, &tasks, nullptr) == 0 &&
                    tls.RegisterIOCompletionHandler(&upper) == 0;
    }
    ~LoopbackFilter()
    {
        tls.UnRegisterIOCompletionHandler();
        tls.Terminate();
    }
    // One upper read, pumped until it completes.
    Completion read(std::string& text)
    {
        char buffer[256];
        std::size_t const before = upper.completions.size();
        EXPECT_EQ(tls.StartRead(sizeof buffer, buffer), 0u);
        while (upper.completions.size() == before && tasks.IOIsPending())
            if (tasks.DoPendingIO(10, Token::none()) != 0)
                break;
        if (upper.completions.size() == before)
            return {eRead, false, 12345};
        Completion const done = upper.completions.back();
        if (done.success && done.bytes != ~0UL)
            text.append(buffer, done.bytes);
        return done;
    }

    VNTZVCore::ZVSocketConnector connector{nullptr};
    VNTZVCore::ZVIOTaskManager_Sync tasks{nullptr};
    VNTZVCore::ZVSocketIO socket;
    VNTZVCore::ZVSSLClientConnectionManagerInitOnDemand manager;
    Notifier notifier;
    vnttest::RecordingHandler upper;
    VNTZVCore::ZVSSLIO tls{nullptr};
    bool connected = false;
};

// The peer ends TLS and sends "after\n" in clear: the stream ended at its
// close_notify, so those bytes are never read, later reads keep giving the
// end and a write fails instead of going out in clear.
TEST(VntTlsFilterAgainstPeer, ThePeersCloseNotifyEndsTheStreamForGood)
{
    zvtest::ScopedEnv trust("SSL_CERT_FILE", zvtlstest::certificateFile("ca.pem").c_str());
    PlainAfterPeer peer("notify");
    ASSERT_TRUE(peer.ready());
    LoopbackFilter f(peer.port());
    ASSERT_TRUE(f.connected);
    f.tls.StartSSL();
    std::string text;
    Completion got{eRead, true, 1};
    while (got.success && got.bytes > 0 && text.size() < 100)
        got = f.read(text);
    EXPECT_EQ(text, "inside\n");
    EXPECT_EQ(got, (Completion{eRead, true, 0}));
    EXPECT_TRUE(f.tls.StreamEndedByPeer());
    EXPECT_EQ(f.read(text), (Completion{eRead, true, 0}));
    EXPECT_EQ(text, "inside\n");
    std::string request = "GET / HTTP/1.1\r\n\r\n";
    ASSERT_EQ(f.tls.StartWrite(request.size(), request.data()), 0u);
    f.tasks.DoPendingIO(1, Token::none());
    EXPECT_EQ(f.upper.completions.back(), (Completion{eWrite, false, 0}));
    f.tls.StartSSL();
    EXPECT_EQ(f.read(text), (Completion{eRead, true, 0}));
    EXPECT_EQ(f.notifier.stopped, 1);
    EXPECT_EQ(f.notifier.fatal, 0);
}

TEST(VntTlsFilterAgainstPeer, ATcpCloseUnderTlsFailsTheRead)
{
    zvtest::ScopedEnv trust("SSL_CERT_FILE", zvtlstest::certificateFile("ca.pem").c_str());
    PlainAfterPeer peer("abrupt");
    ASSERT_TRUE(peer.ready());
    LoopbackFilter f(peer.port());
    ASSERT_TRUE(f.connected);
    f.tls.StartSSL();
    std::string text;
    Completion got{eRead, true, 1};
    while (got.success && got.bytes > 0 && text.size() < 100)
        got = f.read(text);
    EXPECT_EQ(text, "inside\n");
    EXPECT_EQ(got, (Completion{eRead, false, 0}));
    EXPECT_EQ(f.notifier.stopped, 0);
}

} // namespace vntssliotest
