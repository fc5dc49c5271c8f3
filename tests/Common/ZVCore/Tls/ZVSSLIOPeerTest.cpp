// The TLS filter in a real stack (connector, task manager, socket I/O,
// filter, and the HTTP engine or a plain reader above it) against the TLS
// peer over loopback: TLS from the first byte, TLS started and stopped on a
// live connection, large bodies both ways, and a peer that cuts the stream.
#include "ChildProcess.h"
#include "HttpEngineDoubles.h"
#include "ScopedEnv.h"
#include "TlsTestKit.h"
#include "TraceFileFixture.h"
#include "ZVHttpClientConnection.h"
#include "ZVIOTaskManager_Sync.h"
#include "ZVSSLIO.h"
#include "ZVSecureTransportClientConnectionManager.h"
#include "ZVSocketConnector.h"
#include "ZVSocketIO.h"

#include <gtest/gtest.h>

#include <memory>
#include <openssl/evp.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using zvhttptest::WholeAnswer;

// Runs tls_peer.py as a child process with the shared certificate folder, the chosen certificate
// kind, a JSON-lines log and a ready file. An optional script is written into the temporary folder
// first, and extra options go last on the command line.
class TlsPeer
{
public:
    TlsPeer(std::string const& certificate, std::vector<std::string> const& options, std::string const& script = "")
    {
        // The interpreter path is repeated as the first argument, as in the certificate maker's
        // call.
        std::vector<std::string> argv = {ZV_TEST_PYTHON, ZV_TEST_PEERS_DIR "/tls_peer.py",
                                         "--cert-dir",   zvtlstest::certificateFolder(),
                                         "--cert",       certificate,
                                         "--log",        m_dir.file("log.jsonl"),
                                         "--ready-file", m_dir.file("ready")};
        if (!script.empty()) {
            zvtest::writeFile(m_dir.file("script.json"), script);
            argv.insert(argv.end(), {"--script", m_dir.file("script.json")});
        }
        argv.insert(argv.end(), options.begin(), options.end());
        m_process = std::make_unique<zvtest::PeerProcess>(argv, m_dir.file("ready"));
    }
    bool ready() const { return m_process->ready(); }
    unsigned port() const { return m_process->port(); }
    // Rereads the whole log on each call and keeps every line containing the exact text "event":
    // "NAME", with the spacing the peer writes. The tests poll this while the peer is still
    // running.
    std::vector<std::string> log(char const* event) const
    {
        std::vector<std::string> found;
        for (auto const& line : zvtest::readLines(m_dir.file("log.jsonl")))
            if (line.find(std::string("\"event\": \"") + event + "\"") != std::string::npos)
                found.push_back(line);
        return found;
    }

private:
    // Declared before m_process, so it is destroyed after the peer process, and the log and ready
    // files exist for the process's whole life.
    zvtest::TempDir m_dir;
    std::unique_ptr<zvtest::PeerProcess> m_process;
};

// The connection's own maker of sessions, watched: the session it handed
// out last, while the filter holds it.
class WatchedManager final : public ZVSSLConnectionManagerIf
{
public:
    // dynamic_cast leaves last null if the session is of any other type.
    ZVSSLConnectionIf* GetConnection() override
    {
        ZVSSLConnectionIf* const session = inner.GetConnection();
        last = dynamic_cast<ZVSecureTransportConnection*>(session);
        return session;
    }
    // Clearing last when the session comes back means the test sees null instead of a session that
    // has been released.
    void ReleaseConnection(ZVSSLConnectionIf* session) override
    {
        if (session == last)
            last = nullptr;
        inner.ReleaseConnection(session);
    }

    ZVSSLClientConnectionManagerInitOnDemand inner;
    ZVSecureTransportConnection* last = nullptr;
};

// Connector, task manager, socket I/O and the filter over them.
class TlsStack : public ZVSSLNotifierIf, public ZVTerminatorIf
{
public:
    // The manager gets the peer name and the check mode before anything connects. The three steps
    // short-circuit: a failing Connect skips Attach and Initialize, and connected is true only
    // when all three return 0.
    TlsStack(unsigned port, std::string const& peerName, int mode)
    {
        ZVSSLClientConnectionManagerInitOnDemand::Init init;
        init.peerName = peerName;
        init.certificateCheckMode = mode;
        manager.inner.Initialize(init);
        connected =
            m_connector.Connect("127.0.0.1", static_cast<unsigned short>(port), false, 10, nullptr, 0, false) == 0 &&
            m_socket.Attach(m_connector.GetConnectedSocket(), &tasks, &tasks, nullptr) == 0 &&
            tls.Initialize(&manager, &m_socket, &tasks, 0, this, &tasks, nullptr) == 0;
    }
    // The handler is unregistered before Terminate because in the tests a LineReader is destroyed
    // before its stack.
    ~TlsStack()
    {
        tls.UnRegisterIOCompletionHandler();
        tls.Terminate();
    }
    // These counters are read by the tests; stopped counts completed StopSSL requests.
    void SSLIsStopped() override { ++stopped; }
    void SSLFatalError() override { ++fatal; }
    void Terminate() override {}

    // Runs pending I/O with a wait argument of 10 until done holds or nothing is pending. It
    // returns false on a DoPendingIO error, and otherwise returns done() at the end, so running
    // out of I/O before done also gives false.
    template <typename Done>
    bool pumpUntil(Done done)
    {
        while (!done() && tasks.IOIsPending())
            if (tasks.DoPendingIO(10) != 0)
                return false;
        return done();
    }

private:
    // Members are built in declaration order whatever their access: connector, manager, tasks,
    // socket, then the filter. The manager and tasks therefore exist before the constructor body
    // uses them, and the filter is destroyed before the socket and tasks beneath it.
    ZVSocketConnector m_connector;

public:
    WatchedManager manager;
    ZVIOTaskManager_Sync tasks;

private:
    ZVSocketIO m_socket;

public:
    ZVSSLIO tls;
    bool connected = false;
    int stopped = 0;
    int fatal = 0;
};

// The HTTP engine on the filter, TLS on from the first byte.
class HttpsStack : public TlsStack
{
public:
    // StartSSL comes before the HTTP engine is set up, so the engine's first bytes already go
    // through TLS. A failure in the base class keeps connected false.
    HttpsStack(unsigned port, std::string const& peerName, int mode) : TlsStack(port, peerName, mode)
    {
        tls.StartSSL();
        connected = connected && http.Initialize(&tls, this, "localhost", &tasks, nullptr) == 0;
    }
    ~HttpsStack() { http.Terminate(); }

    ZVHttpClientConnection http;
};

// Builds a peer script with one default exchange. The extra text lands inside the exchange object
// after the answer, so it must start with a comma. For example, answering("X", ", \"close_at\":
// 50000") gives {"otherwise": {"exchanges": [{"answer": [X], "close_at": 50000}]}}.
std::string answering(std::string const& answer, std::string const& extra = "")
{
    return "{\"otherwise\": {\"exchanges\": [{\"answer\": [" + answer + "]" + extra + "}]}}";
}

std::string peerBody(std::size_t size)
{
    // Byte i is i % 251, so byte 251 is 0 again. A period of 251 lines up with no power-of-two
    // block size.
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        body[i] = static_cast<char>(i % 251);
    return body;
}

// What the client sends: a pattern apart from the peer's.
std::string ourBody(std::size_t size)
{
    // 13 is odd, so every 256 consecutive bytes hold each value exactly once.
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        body[i] = static_cast<char>(i * 13 % 256);
    return body;
}

// Gives the lowercase hex SHA-256 of the bytes, two digits per byte with the high nibble first, to
// compare with the body_sha256 the peer logs.
std::string sha256(std::string const& bytes)
{
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static char const hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned i = 0; i < length; ++i)
        text += {hex[digest[i] >> 4], hex[digest[i] & 15]};
    return text;
}

class TlsFilterAgainstPeer : public zvtest::TraceFileTest
{
protected:
    // A member initializer points SSL_CERT_FILE at the test CA for each test's whole lifetime.
    zvtest::ScopedEnv trustTestCA{"SSL_CERT_FILE", zvtlstest::certificateFile("ca.pem").c_str()};
};

struct FirstByteCase
{
    char const* certificate;
    int mode;
    bool answered;
};

TEST_F(TlsFilterAgainstPeer, ARequestOverTlsFromTheFirstByteIsAnsweredOnlyWhenTheCheckPasses)
{
    // In mode 1 only the trusted certificate passes; in mode 0 the self-signed, expired and other
    // certificates are answered as well.
    FirstByteCase const cases[] = {
        {.certificate = "trusted", .mode = 1, .answered = true},
        {.certificate = "self", .mode = 1, .answered = false},
        {.certificate = "expired", .mode = 1, .answered = false},
        {.certificate = "other", .mode = 1, .answered = false},
        {.certificate = "self", .mode = 0, .answered = true},
        {.certificate = "expired", .mode = 0, .answered = true},
        {.certificate = "other", .mode = 0, .answered = true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.certificate) + " in mode " + std::to_string(c.mode));
        // Each case gets its own peer and stack, so no session or connection carries over between
        // cases.
        TlsPeer peer(c.certificate, {}, answering("{\"form\": \"fixed\", \"body\": \"hello over tls\"}"));
        ASSERT_TRUE(peer.ready());
        HttpsStack stack(peer.port(), "localhost", c.mode);
        ASSERT_TRUE(stack.connected);
        WholeAnswer handler(stack.http);
        ASSERT_EQ(stack.http.SendRequest("GET", "/tls", false, &handler, nullptr, 0, nullptr, false, false), 0);
        // The result is not asserted: a timeout shows up as zero answers and zero fatal errors in
        // the checks that follow.
        stack.pumpUntil([&] { return handler.answers + handler.fatal > 0; });
        EXPECT_EQ(handler.answers, c.answered ? 1 : 0);
        EXPECT_EQ(handler.fatal, c.answered ? 0 : 1);
        if (c.answered) {
            EXPECT_EQ(handler.status, 200u);
            EXPECT_EQ(handler.body, "hello over tls");
            EXPECT_EQ(peer.log("request").size(), 1u);
        } else {
            // The handshake failure is expected in the trace file, and the empty request log shows
            // the peer never received the HTTP request.
            EXPECT_NE(zvtest::readAll(path).find("SSLHandshake returned error status -98"), std::string::npos);
            EXPECT_TRUE(peer.log("request").empty());
        }
    }
}

TEST_F(TlsFilterAgainstPeer, TenMebibytesGoEachWayWhole)
{
    // 10 << 20 is 10,485,760 bytes.
    std::size_t const size = 10u << 20;
    TlsPeer peer("trusted", {}, answering("{\"form\": \"fixed\", \"body_size\": " + std::to_string(size) + "}"));
    ASSERT_TRUE(peer.ready());
    HttpsStack stack(peer.port(), "localhost", 1);
    ASSERT_TRUE(stack.connected);
    std::string upload = ourBody(size);
    WholeAnswer handler(stack.http);
    // The body is passed by pointer, so upload must outlive the pumping below.
    ASSERT_EQ(stack.http.SendRequest("POST", "/big", false, &handler, nullptr, size, upload.data(), true, true), 0);
    ASSERT_TRUE(stack.pumpUntil([&] { return handler.answers + handler.fatal > 0; }));
    // EXPECT_TRUE on == is used rather than EXPECT_EQ so that a failure does not print two 10 MiB
    // strings.
    EXPECT_TRUE(handler.body == peerBody(size));
    auto const requests = peer.log("request");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("\"body_sha256\": \"" + sha256(upload) + "\""), std::string::npos);
}

// A body of several steps goes to a peer that takes it slowly: the
// session's ciphertext waits within one step (and the header and tag TLS
// adds to each record of at most 16 KiB), and the body arrives whole and
// in order.
TEST_F(TlsFilterAgainstPeer, ABodyToASlowReaderKeepsTheSessionsQueueWithinOneStep)
{
    // The bound allows 64 bytes of header and tag per record. The size is 32 whole steps plus
    // 4321, so the last step is partial.
    unsigned long const step = ZVSSLIO::kPlaintextStep;
    unsigned long const recordRoom = 64;
    std::size_t const size = 32 * step + 4321;
    // The peer reads 262144 bytes at a time and pauses 0.02 s between reads.
    TlsPeer peer(
        "trusted", {},
        answering("{\"form\": \"fixed\", \"body\": \"stored\"}", ", \"read_piece\": 262144, \"read_pause\": 0.02"));
    ASSERT_TRUE(peer.ready());
    HttpsStack stack(peer.port(), "localhost", 1);
    ASSERT_TRUE(stack.connected);
    std::string upload = ourBody(size);
    WholeAnswer handler(stack.http);
    ASSERT_EQ(stack.http.SendRequest("PUT", "/slow", false, &handler, nullptr, size, upload.data(), true, true), 0);
    ASSERT_TRUE(stack.pumpUntil([&] { return handler.answers + handler.fatal > 0; }));
    EXPECT_EQ(handler.body, "stored");
    // A non-null last means the filter still holds the session after the answer.
    ASSERT_NE(stack.manager.last, nullptr);
    EXPECT_GE(stack.manager.last->CiphertextHighWater(), step);
    // A step of S bytes fills at most S / 16384 + 1 records. For example, if the step were 65536,
    // the bound would be 65536 + 5 * 64 = 65856.
    EXPECT_LE(stack.manager.last->CiphertextHighWater(), step + (step / 16384 + 1) * recordRoom);
    auto const requests = peer.log("request");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("\"body_sha256\": \"" + sha256(upload) + "\""), std::string::npos);
}

// A body cut short is never taken as whole, whether the peer says
// close_notify first or cuts the stream under the session.
TEST_F(TlsFilterAgainstPeer, APeerThatClosesInTheMiddleOfABodyFailsTheRequest)
{
    // "abrupt" cuts the stream, while "notify" sends close_notify before closing.
    for (char const* close : {"abrupt", "notify"}) {
        SCOPED_TRACE(close);
        TlsPeer peer("trusted", {"--close", close},
                     answering("{\"form\": \"fixed\", \"body_size\": 100000}", ", \"close_at\": 50000"));
        ASSERT_TRUE(peer.ready());
        HttpsStack stack(peer.port(), "localhost", 1);
        ASSERT_TRUE(stack.connected);
        WholeAnswer handler(stack.http);
        ASSERT_EQ(stack.http.SendRequest("GET", "/cut", false, &handler, nullptr, 0, nullptr, false, false), 0);
        stack.pumpUntil([&] { return handler.answers + handler.fatal > 0; });
        EXPECT_EQ(handler.answers, 0);
        EXPECT_EQ(handler.fatal, 1);
    }
}

// A reader of whole lines above the filter.
class LineReader final : public ZVIOCompletionHandlerIf
{
public:
    explicit LineReader(TlsStack& stack) : m_stack(stack) {}
    // Any failure sticks. Bytes of a successful read are taken from m_buffer, and the flag of the
    // direction that finished is cleared.
    void CompleteTask(TaskType type, bool success, unsigned long bytes) override
    {
        failed = failed || !success;
        if (type == eRead && success)
            m_received.append(m_buffer, bytes);
        (type == eRead ? m_reading : m_writing) = false;
    }
    void AbortTask(TaskType) override { failed = true; }
    void ShutdownComplete() override {}

    bool write(std::string const& text)
    {
        // The text is kept in m_out because StartWrite gets only a pointer to it. Success needs
        // StartWrite to return 0, the pump to reach done, and no failure.
        m_out = text;
        m_writing = true;
        return m_stack.tls.StartWrite(m_out.size(), m_out.data()) == 0 &&
               m_stack.pumpUntil([&] { return !m_writing || failed; }) && !failed;
    }
    // The next line, its "\n" included.
    std::string readLine()
    {
        // Reads of up to 4096 bytes are issued until a newline is buffered. A failed StartRead or
        // pump returns empty text.
        while (m_received.find('\n') == std::string::npos && !failed) {
            m_reading = true;
            if (m_stack.tls.StartRead(sizeof m_buffer, m_buffer) != 0 ||
                !m_stack.pumpUntil([&] { return !m_reading || failed; }))
                return "";
        }
        // When the loop ends on a failure with no newline, npos + 1 wraps to 0, so the result is
        // empty text and nothing is erased.
        std::size_t const end = m_received.find('\n') + 1;
        std::string line = m_received.substr(0, end);
        // Bytes after the newline stay buffered, so two lines that arrive in one read both come
        // out in turn.
        m_received.erase(0, end);
        return line;
    }

    bool failed = false;

private:
    TlsStack& m_stack;
    char m_buffer[4096];
    std::string m_received;
    std::string m_out;
    bool m_reading = false;
    bool m_writing = false;
};

TEST_F(TlsFilterAgainstPeer, TlsStartsAndStopsOnALiveConnectionByteExact)
{
    // With "--start inband" the peer starts in plain text and switches on the STARTTLS and STOPTLS
    // commands.
    TlsPeer peer("trusted", {"--start", "inband"});
    ASSERT_TRUE(peer.ready());
    TlsStack stack(peer.port(), "localhost", 1);
    ASSERT_TRUE(stack.connected);
    LineReader reader(stack);
    ASSERT_EQ(stack.tls.RegisterIOCompletionHandler(&reader), 0u);
    // Verbose logging feeds the trace checks at the end.
    stack.tls.SetVerboseLogging(true);

    ASSERT_TRUE(reader.write("ECHO before\n"));
    EXPECT_EQ(reader.readLine(), "before\n");
    ASSERT_TRUE(reader.write("STARTTLS\n"));
    EXPECT_EQ(reader.readLine(), "OK\n");
    // StartSSL is called only after the peer's plain "OK" has been read, so the handshake starts
    // once the peer has switched.
    stack.tls.StartSSL();
    ASSERT_TRUE(reader.write("ECHO inside\n"));
    EXPECT_EQ(reader.readLine(), "inside\n");
    ASSERT_TRUE(reader.write("STOPTLS\n"));
    EXPECT_EQ(reader.readLine(), "OK\n");
    // The plain "ECHO after" is sent only after SSLIsStopped has been reported.
    stack.tls.StopSSL(true);
    ASSERT_TRUE(stack.pumpUntil([&] { return stack.stopped > 0; }));
    ASSERT_TRUE(reader.write("ECHO after\n"));
    EXPECT_EQ(reader.readLine(), "after\n");
    ASSERT_TRUE(reader.write("QUIT\n"));

    std::vector<std::string> const expected = {
        "\"phase\": \"plain\", \"text\": \"ECHO before\"", "\"phase\": \"plain\", \"text\": \"STARTTLS\"",
        "\"phase\": \"tls\", \"text\": \"ECHO inside\"",   "\"phase\": \"tls\", \"text\": \"STOPTLS\"",
        "\"phase\": \"plain\", \"text\": \"ECHO after\"",  "\"phase\": \"plain\", \"text\": \"QUIT\""};
    // After QUIT, the peer's log is polled every 10 ms, up to 500 times, until it records
    // "closed".
    for (int wait = 0; wait < 500 && peer.log("closed").empty(); ++wait)
        usleep(10000);
    auto const lines = peer.log("line");
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NE(lines[i].find(expected[i]), std::string::npos) << lines[i];
    EXPECT_EQ(peer.log("tls_stopped").size(), 1u);
    EXPECT_EQ(stack.stopped, 1);
    EXPECT_FALSE(reader.failed);
    // Verbose tracing is expected to name ContinueSSL but never to contain the "inside" plaintext
    // sent under TLS.
    std::string const traced = zvtest::readAll(path);
    EXPECT_NE(traced.find("ZVSSLIO::ContinueSSL"), std::string::npos);
    EXPECT_EQ(traced.find("inside"), std::string::npos);
}

} // namespace
