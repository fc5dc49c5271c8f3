// The second revision's engine over a real loopback socket, driven by its
// task manager as a blocking caller drives it: against the scripted HTTP
// peer for answers, and against a listener that keeps the request's bytes.
#include "ChildProcess.h"
#include "LoopbackListener.h"
#include "TempDir.h"
#include "VNTResultCodes.h"
#include "VNTZVHttpClientConnection.h"
#include "VNTZVIOTaskManager_Sync.h"
#include "VNTZVSocketConnector.h"
#include "VNTZVSocketIO.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using VNT::Cancellation::Token;
using VNTZVCore::ZVHttpClientConnection;
using VNTZVCore::ZVHttpNotifierIf;
using VNTZVCore::ZVHttpRequestNotifierIf;
using VNTZVCore::ZVHttpResponseHandlerIf;

// Takes an answer whole or in pieces, accepting each piece at once; what
// it heard goes into calls, one letter a call: S(tart) C(hunk) F(inish)
// H(andleResponse) X (FatalError).
class Answer final : public ZVHttpResponseHandlerIf
{
public:
    // Holds the engine by reference so each chunked callback can ask for the next piece at once;
    // the engine must outlive this handler.
    explicit Answer(ZVHttpClientConnection& http) : m_http(http) {}

    // Records 'S' and the status, then calls ReadyForNextChunk immediately, so reading goes on
    // without the test holding the engine back; the second argument is ignored.
    unsigned long StartHandlingChunkedResponse(unsigned long code, unsigned long) override
    {
        calls += 'S';
        status = code;
        m_http.ReadyForNextChunk();
        return 0;
    }
    // Appends rather than assigns, so body ends up as every chunk joined in order, which the
    // chunked cases compare against peerBody(5000).
    unsigned long HandleResponseChunk(unsigned long length, void* data) override
    {
        calls += 'C';
        body.append(static_cast<char const*>(data), length);
        m_http.ReadyForNextChunk();
        return 0;
    }
    // Only the letter is recorded; ended() treats a trailing 'F' as the end of the answer.
    unsigned long FinishHandlingChunkedResponse() override
    {
        calls += 'F';
        return 0;
    }
    // The whole-answer path: assign replaces body, so one 'H' carries the entire body, and an
    // empty length gives an empty body.
    unsigned long HandleResponse(unsigned long code, void* data, unsigned long length) override
    {
        calls += 'H';
        status = code;
        body.assign(static_cast<char const*>(data), length);
        return 0;
    }
    void FatalError() override { calls += 'X'; }
    // An empty record or one ending in 'S' or 'C' means more is still due, so pumpUntil keeps
    // running; 'F', 'H' and 'X' each end it.
    bool ended() const { return !calls.empty() && (calls.back() == 'F' || calls.back() == 'H' || calls.back() == 'X'); }

    // Callbacks in arrival order, e.g. "SCCCF" for a start, three chunks and a finish.
    std::string calls;
    unsigned long status = 0;
    std::string body;

private:
    ZVHttpClientConnection& m_http;
};

// Sends a chunked request's pieces one by one, as the engine asks for them.
class PieceSender final : public ZVHttpNotifierIf, public ZVHttpRequestNotifierIf
{
public:
    PieceSender(ZVHttpClientConnection& http, std::vector<std::string> pieces)
        : m_http(http), m_pieces(std::move(pieces))
    {
    }
    // Each call sends the next stored piece, and the call after the last piece ends the request;
    // with two pieces the third call sends EndRequest. Return codes are OR-ed into result, so any
    // nonzero code stays visible.
    void ReadyForNextChunk() override
    {
        if (m_next == m_pieces.size()) {
            result |= m_http.EndRequest();
            return;
        }
        // The piece stays owned by m_pieces, so the pointer handed to ContinueRequest points into
        // storage that lives as long as the sender.
        std::string& piece = m_pieces[m_next++];
        result |= m_http.ContinueRequest(piece.size(), piece.data());
    }
    // The chunked test takes this flag as proof that the engine finished with the request and
    // would accept another.
    void ReadyForNextRequest() override { sent = true; }
    // Sets bit 1, so the check that result is 0 also catches a fatal error.
    void FatalError() override { result |= 1; }

    unsigned long result = 0;
    bool sent = false;

private:
    ZVHttpClientConnection& m_http;
    std::vector<std::string> m_pieces;
    std::size_t m_next = 0;
};

// One connection's stack: connector, task manager, socket I/O, engine.
class Stack final : public VNTZVCore::ZVTerminatorIf
{
public:
    explicit Stack(unsigned port, VNTZVCore::ZVSSLControlIf* tls = nullptr)
    {
        std::string const host = "127.0.0.1:" + std::to_string(port);
        connected = m_connector.Connect("127.0.0.1", static_cast<unsigned short>(port), 5, nullptr, 0) == 0 &&
                    m_socket.Attach(m_connector.GetConnectedSocket(), &m_tasks, &m_tasks, nullptr) == 0 &&
                    http.Initialize(&m_socket, this, host.c_str(), &m_tasks, tls) == 0;
    }
    // Counted so the answer test can expect exactly one Terminate when the handler saw FatalError,
    // and none otherwise.
    void Terminate() override { ++terminated; }

    // Runs the task manager in slices with a 5 s idle limit until done holds or no I/O is pending;
    // a nonzero DoPendingIO result, such as a time-out, returns false. The final done() makes a
    // pump that ran out of pending I/O first report false.
    template <typename Done>
    bool pumpUntil(Done done)
    {
        while (!done() && m_tasks.IOIsPending())
            if (m_tasks.DoPendingIO(5, Token::none()) != 0)
                return false;
        return done();
    }

private:
    // Members are built in declaration order, and http comes after these, so it is destroyed
    // before the socket and task manager it was given.
    VNTZVCore::ZVSocketConnector m_connector{nullptr};
    VNTZVCore::ZVIOTaskManager_Sync m_tasks{nullptr};
    VNTZVCore::ZVSocketIO m_socket;

public:
    ZVHttpClientConnection http;
    bool connected = false;
    int terminated = 0;
};

class Peer
{
public:
    // Writes the script into a fresh temp directory and starts the peer, which signals readiness
    // through the "ready" file whose path both the peer and PeerProcess receive. m_dir is declared
    // first, so the directory outlives the process.
    explicit Peer(std::string const& script)
    {
        zvtest::writeFile(m_dir.file("script.json"), script);
        m_process = std::make_unique<zvtest::PeerProcess>(
            std::vector<std::string>{ZV_TEST_PYTHON, ZV_TEST_PEERS_DIR "/http_peer.py", "--script",
                                     m_dir.file("script.json"), "--log", m_dir.file("log.jsonl"), "--ready-file",
                                     m_dir.file("ready")},
            m_dir.file("ready"));
    }
    bool ready() const { return m_process->ready(); }
    unsigned port() const { return m_process->port(); }

private:
    zvtest::TempDir m_dir;
    std::unique_ptr<zvtest::PeerProcess> m_process;
};

// Wraps HTTP text as a "raw" form for the peer's JSON script, escaping CR, LF and double quotes:
// "A\r\n" becomes {"form": "raw", "text": "A\\r\\n"}. Backslashes and other characters are copied
// as they are.
std::string raw(std::string const& text)
{
    std::string escaped;
    for (char c : text)
        escaped += c == '\r' ? "\\r" : c == '\n' ? "\\n" : c == '"' ? "\\\"" : std::string(1, c);
    return "{\"form\": \"raw\", \"text\": \"" + escaped + "\"}";
}

// Byte i is i % 251, as the peer makes a "body_size" body.
std::string peerBody(std::size_t size)
{
    // Byte 251 wraps back to 0, so 5000 bytes hold 19 full runs of 0..250 (4769 bytes) followed by
    // 0..230.
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        body[i] = static_cast<char>(i % 251);
    return body;
}

// The defaults describe a GET answered by one HandleResponse call with status 200 and an empty
// body.
struct EngineCase
{
    char const* what;
    // Spliced into a JSON array, so several forms joined by commas give one exchange several
    // answers, as the 100-then-200 case does.
    std::string answers; // the forms of one exchange
    char const* method = "GET";
    char const* calls = "H";
    unsigned long status = 200;
    std::string body{};
};

// The peer keeps every connection open after its answer ("wait"), so an
// answer that the engine wrongly thinks longer than it is never ends.
TEST(VntEngineAgainstPeer, ReadsEachKindOfAnswer)
{
    std::string const big = peerBody(5000);
    // Cases ending in 'X' expect the answer to be rejected: the huge chunk size after the start
    // call, the length beside chunked before any call. The 204, 304 and HEAD cases expect an empty
    // body despite Content-Length 10.
    std::vector<EngineCase> const cases = {
        {.what = "fixed", .answers = "{\"form\": \"fixed\", \"body\": \"hello\"}", .body = "hello"},
        {.what = "chunked",
         .answers = "{\"form\": \"chunked\", \"body_size\": 5000, \"chunks\": [1, 999]}",
         .calls = "SCCCF",
         .body = big},
        {.what = "read until close",
         .answers = "{\"form\": \"until_close\", \"body_size\": 5000}",
         .calls = "SCF",
         .body = big},
        {.what = "100, then 200",
         .answers = "{\"form\": \"interim\"}, {\"form\": \"fixed\", \"body\": \"after\"}",
         .body = "after"},
        {.what = "204 with a length",
         .answers = raw("HTTP/1.1 204 No Content\r\nContent-Length: 10\r\n\r\n"),
         .status = 204},
        {.what = "304 with a length",
         .answers = raw("HTTP/1.1 304 Not Modified\r\nContent-Length: 10\r\n\r\n"),
         .status = 304},
        {.what = "HEAD with a length",
         .answers = raw("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n"),
         .method = "HEAD"},
        {.what = "lower-case content-length",
         .answers = raw("HTTP/1.1 200 OK\r\ncontent-length: 5\r\n\r\nhello"),
         .body = "hello"},
        {.what = "transfer-encoding: Chunked",
         .answers = raw("HTTP/1.1 200 OK\r\ntransfer-encoding: Chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"),
         .calls = "SCF",
         .body = "hello"},
        {.what = "a chunk size of 2^64 - 1",
         .answers = raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFF\r\nabc\r\n"),
         .calls = "SX"},
        {.what = "a length beside chunked",
         .answers = raw("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n"),
         .calls = "X"},
    };
    // Each case gets its own peer process and connection, so nothing carries over between cases.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // One connection with one exchange whose answer list is c.answers, then "wait": the peer
        // never closes the connection itself.
        Peer peer("{\"connections\": [{\"exchanges\": [{\"answer\": [" + c.answers + "]}], \"end\": \"wait\"}]}");
        ASSERT_TRUE(peer.ready());
        Stack stack(peer.port());
        ASSERT_TRUE(stack.connected);
        Answer answer(stack.http);
        ASSERT_EQ(stack.http.SendRequest(c.method, "/x", false, &answer, nullptr, 0, nullptr), 0U);
        auto const start = Clock::now();
        // Only a correct end of message ends the pump; an engine waiting for bytes that never come
        // would hit the 2 s bound.
        EXPECT_TRUE(stack.pumpUntil([&] { return answer.ended(); }));
        EXPECT_LT(Clock::now() - start, 2s);
        EXPECT_EQ(answer.calls, c.calls);
        // A failed answer must terminate the connection exactly once; status and body are checked
        // only for answers that succeeded.
        bool const failed = answer.calls.back() == 'X';
        EXPECT_EQ(stack.terminated, failed ? 1 : 0);
        if (!failed) {
            EXPECT_EQ(answer.status, c.status);
            EXPECT_EQ(answer.body, c.body);
        }
    }
}

// Reports a fixed enabled state and logs each switch the engine asks for; EnableSSL does not
// change enabled.
class RecordingTLS final : public VNTZVCore::ZVSSLControlIf
{
public:
    explicit RecordingTLS(bool on) : enabled(on) {}
    bool SSLIsEnabled() override { return enabled; }
    long EnableSSL() override
    {
        calls += "enable;";
        return 0;
    }
    long DisableSSL() override
    {
        calls += "disable;";
        return 0;
    }
    bool enabled;
    std::string calls;
};

// A 101 answer switches TLS on only after a request that asked for the
// upgrade, and never switches it off; the final answer still reaches the handler.
TEST(VntEngineAgainstPeer, SwitchesTLSOnlyForAnUpgradeItAskedFor)
{
    struct Case
    {
        char const* what;
        char const* asked; // the request's Upgrade field, or none
        char const* offered;
        bool tlsOn;
        char const* calls;
    };
    // "asked" offers lower-case "tls/1.0" for the requested "TLS/1.0", so the match ignores case;
    // "something else on TLS" starts with TLS already on and expects no switch in either
    // direction.
    Case const cases[] = {
        {.what = "not asked", .asked = nullptr, .offered = "TLS/1.0", .tlsOn = false, .calls = ""},
        {.what = "asked", .asked = "TLS/1.0", .offered = "tls/1.0", .tlsOn = false, .calls = "enable;"},
        {.what = "something else on TLS", .asked = "TLS/1.0", .offered = "h2c", .tlsOn = true, .calls = ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // One exchange answers with a raw 101 carrying c.offered, then a fixed 200 with body
        // "done".
        Peer peer("{\"connections\": [{\"exchanges\": [{\"answer\": [" +
                  raw(std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: ") + c.offered + "\r\n\r\n") +
                  ", {\"form\": \"fixed\", \"body\": \"done\"}]}], \"end\": \"wait\"}]}");
        ASSERT_TRUE(peer.ready());
        RecordingTLS tls(c.tlsOn);
        Stack stack(peer.port(), &tls);
        ASSERT_TRUE(stack.connected);
        Answer answer(stack.http);
        // The field is added before SendRequest so that it travels with this request.
        if (c.asked != nullptr) {
            ASSERT_EQ(stack.http.AddHeaderField("Upgrade", c.asked), 0U);
        }
        ASSERT_EQ(stack.http.SendRequest("OPTIONS", "*", false, &answer, nullptr, 0, nullptr), 0U);
        EXPECT_TRUE(stack.pumpUntil([&] { return answer.ended(); }));
        EXPECT_EQ(tls.calls, c.calls);
        EXPECT_EQ(answer.calls, "H");
        EXPECT_EQ(answer.body, "done");
    }
}

// A refused field puts nothing on the wire and no request in the queue.
TEST(VntEngineAgainstPeer, RefusesLineBreaksInTheRequestBeforeWritingAnything)
{
    // The listener only accepts and then waits, so anything the engine wrote would appear in
    // received().
    zvtest::LoopbackListener listener({zvtest::ListenerStep::accept(), zvtest::ListenerStep::delay(300ms)});
    Stack stack(static_cast<unsigned>(listener.port()));
    ASSERT_TRUE(stack.connected);
    Answer answer(stack.http);
    // A CR LF in a value, an LF in a name and a CR LF hidden in the request target are each
    // refused with eRC_InvalidArgument.
    EXPECT_EQ(stack.http.AddHeaderField("X-A", "v\r\nInjected: 1"), VNTZVCore::eRC_InvalidArgument);
    EXPECT_EQ(stack.http.AddHeaderField("X-\nB", "v"), VNTZVCore::eRC_InvalidArgument);
    EXPECT_EQ(stack.http.SendRequest("GET", "/x HTTP/1.1\r\nHost: elsewhere", false, &answer, nullptr, 0, nullptr),
              VNTZVCore::eRC_InvalidArgument);
    // A refused request must not leave the connection marked as needing to close.
    EXPECT_FALSE(stack.http.IsConnectionCloseRequired());
    EXPECT_EQ(listener.received(), "");
    EXPECT_EQ(answer.calls, "");
}

TEST(VntEngineAgainstPeer, AChunkedRequestOf3And10BytesPutsExactlyItsBytesOnTheWire)
{
    // The listener reads up to the zero chunk "0\r\n\r\n" before writing an empty 200, so the
    // answer can only arrive after the whole chunked body.
    zvtest::LoopbackListener listener({zvtest::ListenerStep::accept(), zvtest::ListenerStep::readUntil("0\r\n\r\n"),
                                       zvtest::ListenerStep::write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")});
    Stack stack(static_cast<unsigned>(listener.port()));
    ASSERT_TRUE(stack.connected);
    Answer answer(stack.http);
    PieceSender sender(stack.http, {"abc", "0123456789"});
    ASSERT_EQ(stack.http.AddHeaderField("X-Trace", "1"), 0U);
    // The sender acts as both notifiers; the engine pulls each piece through ReadyForNextChunk.
    ASSERT_EQ(stack.http.StartRequest("PUT", "/up", false, &answer, &sender, &sender, true, 0), 0U);
    ASSERT_TRUE(stack.pumpUntil([&] { return answer.ended(); }));
    EXPECT_EQ(sender.result, 0U);
    EXPECT_TRUE(sender.sent);
    EXPECT_EQ(answer.calls, "H");
    std::string const host = "127.0.0.1:" + std::to_string(listener.port());
    // Host comes first, then Transfer-Encoding, then the added field; each piece is its size in
    // hex, CR LF, the bytes and CR LF, so 10 bytes become "A", and the zero chunk ends the body.
    EXPECT_EQ(listener.received(), "PUT /up HTTP/1.1\r\nHost: " + host +
                                       "\r\nTransfer-Encoding: chunked\r\nX-Trace: 1\r\n\r\n"
                                       "3\r\nabc\r\nA\r\n0123456789\r\n0\r\n\r\n");
}

} // namespace
