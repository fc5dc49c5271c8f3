// The engine over a real loopback socket, driven by the task manager's loop
// as a synchronous caller drives it, against the scripted HTTP peer: answers
// cut into pieces, hostile answers (each in a child process whose peak
// memory is measured), and request bodies that the peer hashes on arrival.
#include "ChildProcess.h"
#include "HttpEngineDoubles.h"
#include "TempDir.h"
#include "ZVHttpClientConnection.h"
#include "ZVIOTaskManager_Sync.h"
#include "ZVSocketConnector.h"
#include "ZVSocketIO.h"

#include <gtest/gtest.h>

#include <memory>
#include <openssl/evp.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using zvhttptest::BodyCounter;
using zvhttptest::WholeAnswer;

// The hostile cases measure the program's own memory: blocks it frees go
// back soon instead of filling AddressSanitizer's quarantine (256 MiB by
// default) and counting as resident.
extern "C" char const* __asan_default_options()
{
    // AddressSanitizer reads its options from this hook's string at startup; 8 MiB keeps the
    // quarantine far below the 100 MiB bound checked in the hostile cases.
    return "quarantine_size_mb=8";
}

namespace {

#if defined(__SANITIZE_THREAD__)
// GCC marks ThreadSanitizer with this macro; Clang reports it through __has_feature below.
constexpr bool kMeasuresPeakMemory = false; // its shadow memory multiplies every block
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kMeasuresPeakMemory = false;
#else
constexpr bool kMeasuresPeakMemory = true;
#endif
#else
constexpr bool kMeasuresPeakMemory = true;
#endif

// One connection's stack: connector, task manager, socket I/O, engine.
class LoopbackStack final : public ZVTerminatorIf
{
public:
    // The && chain stops at the first nonzero step, so connected is true only when connecting,
    // attaching and initializing all returned 0.
    explicit LoopbackStack(unsigned port)
    {
        std::string const host = "127.0.0.1:" + std::to_string(port);
        connected =
            m_connector.Connect("127.0.0.1", static_cast<unsigned short>(port), false, 10, nullptr, 0, false) == 0 &&
            m_socket.Attach(m_connector.GetConnectedSocket(), &m_tasks, &m_tasks, nullptr) == 0 &&
            http.Initialize(&m_socket, this, host.c_str(), &m_tasks, nullptr) == 0;
    }
    // Lets a test check for no teardown on a good exchange and exactly one on a hostile one.
    void Terminate() override { ++terminated; }

    // Runs the loop until done() or until nothing is pending any more.
    template <typename Done>
    bool pumpUntil(Done done)
    {
        // Returns false at once on a DoPendingIO error. When nothing is pending any more the
        // result is done() itself, so an exchange that stalled without its event fails the
        // caller's ASSERT.
        while (!done() && m_tasks.IOIsPending())
            if (m_tasks.DoPendingIO(10) != 0)
                return false;
        return done();
    }

private:
    // Members are destroyed in reverse declaration order, so the engine in http goes before the
    // socket, task manager and connector it was handed.
    ZVSocketConnector m_connector;
    ZVIOTaskManager_Sync m_tasks;
    ZVSocketIO m_socket;

public:
    ZVHttpClientConnection http;
    bool connected = false;
    int terminated = 0;
};

// The peer, playing one script; its request log is read once it is done.
class Peer
{
public:
    // The ready-file path goes both to the peer's command line and to PeerProcess.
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
    // The request lines of the log, in arrival order.
    std::vector<std::string> requests() const
    {
        std::vector<std::string> found;
        // Matches the literal "event": "request" text with one space after the colon; other log
        // events are skipped.
        for (auto const& line : zvtest::readLines(m_dir.file("log.jsonl")))
            if (line.find("\"event\": \"request\"") != std::string::npos)
                found.push_back(line);
        return found;
    }

private:
    // Declared first, so the peer process object is destroyed before the directory holding its
    // files.
    zvtest::TempDir m_dir;
    std::unique_ptr<zvtest::PeerProcess> m_process;
};

// {"a", "b"} gives {"connections": [a,b]}; entries are spliced in unchanged as JSON text.
std::string connections(std::vector<std::string> const& each)
{
    std::string list;
    for (auto const& connection : each)
        list += (list.empty() ? "" : ",") + connection;
    return "{\"connections\": [" + list + "]}";
}

// cutting is raw JSON members placed after the answer array, so it needs no leading or trailing
// comma. Answer A, cutting "pause": 0 and reads 1 give {"exchanges": [{"read": 1, "answer": [A],
// "pause": 0}]}.
std::string oneExchange(std::string const& answer, std::string const& cutting, int reads = 1)
{
    return "{\"exchanges\": [{\"read\": " + std::to_string(reads) + ", \"answer\": [" + answer + "], " + cutting +
           "}]}";
}

// Lowercase hex of the 32-byte SHA-256, 64 characters, the form of the peer's logged hashes; a
// byte 0xa5 prints as "a5".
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

// Byte i is i % 251, as the peer makes a "body_size" body.
std::string peerBody(std::size_t size)
{
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        body[i] = static_cast<char>(i % 251);
    return body;
}

// ---------------------------------------------------------------------------
// Answers in pieces

TEST(EngineAgainstPeer, ASmallAnswerCutAtEveryOffsetGivesTheSameBody)
{
    std::string const answer = "{\"form\": \"fixed\", \"body\": \"hello, world\"}";
    // Written with only a Content-Length field the answer is 51 bytes (17 status line, 20 field, 2
    // blank line, 12 body), so cuts run from 1 to 50 and each leaves bytes on both sides.
    std::size_t const length = std::string("HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\nhello, world").size();
    std::vector<std::string> each;
    for (std::size_t cut = 1; cut < length; ++cut)
        each.push_back(oneExchange(answer, "\"pieces\": [" + std::to_string(cut) + "], \"pause\": 0.005"));
    Peer peer(connections(each));
    ASSERT_TRUE(peer.ready());
    for (std::size_t cut = 1; cut < length; ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        // A fresh stack per cut, so no engine state carries over.
        LoopbackStack stack(peer.port());
        ASSERT_TRUE(stack.connected);
        WholeAnswer handler(stack.http);
        ASSERT_EQ(stack.http.SendRequest("GET", "/small", false, &handler, nullptr, 0, nullptr, false, false), 0);
        ASSERT_TRUE(stack.pumpUntil([&] { return handler.answers + handler.fatal > 0; }));
        EXPECT_EQ(handler.status, 200u);
        EXPECT_EQ(handler.body, "hello, world");
    }
}

// GETs sent one after the other, each as soon as the one before is written,
// so that their answers may come back to back.
class RequestChain final : public ZVHttpRequestNotifierIf
{
public:
    // The chain is each request's notifier, and the engine's ReadyForNextRequest call sends the
    // next GET. A plain loop of sends would meet the engine's 203 refusal while the previous
    // request is still being written.
    RequestChain(ZVHttpClientConnection& http, std::size_t count) : m_http(http)
    {
        for (std::size_t i = 0; i < count; ++i)
            handlers.push_back(std::make_unique<WholeAnswer>(http));
    }
    long sendNext()
    {
        return m_http.SendRequest("GET", "/piece", false, handlers[m_sent++].get(), this, 0, nullptr, false, false);
    }
    void ReadyForNextRequest() override
    {
        // The last request's notification finds every handler used; any nonzero send code stays in
        // result through the OR.
        if (m_sent < handlers.size())
            result |= sendNext();
    }
    void FatalError() override {}

    std::vector<std::unique_ptr<WholeAnswer>> handlers;
    long result = 0;

private:
    ZVHttpClientConnection& m_http;
    std::size_t m_sent = 0;
};

// bodies holds one expected body per answer; its count is also the number of GETs and the peer's
// read count.
struct SplitCase
{
    char const* name;
    std::string answers; // the forms of one exchange
    std::vector<std::string> bodies;
};

TEST(EngineAgainstPeer, AnswersInSmallPiecesGiveTheirBodies)
{
    // The same bytes the peer makes for each "body_size": 5000 below.
    std::string const body = peerBody(5000);
    std::vector<SplitCase> const cases = {
        {.name = "chunked with extensions",
         .answers = "{\"form\": \"chunked\", \"body_size\": 5000, \"chunks\": [1, 999, 3000], \"extension\": "
                    "\";name=value\", \"trailer\": [[\"X-Sum\", \"1\"]]}",
         .bodies = {body}},
        {.name = "compressed whole",
         .answers = "{\"form\": \"fixed\", \"body_size\": 5000, \"coding\": \"zvdeflate\"}",
         .bodies = {body}},
        {.name = "compressed chunked",
         .answers = "{\"form\": \"chunked\", \"body_size\": 5000, \"chunks\": [100, 200], \"coding\": \"deflate\"}",
         .bodies = {body}},
        {.name = "read until close", .answers = "{\"form\": \"until_close\", \"body_size\": 5000}", .bodies = {body}},
        {.name = "interim first",
         .answers = "{\"form\": \"interim\"}, {\"form\": \"interim\", \"status\": 102}, "
                    "{\"form\": \"fixed\", \"body_size\": 5000}",
         .bodies = {body}},
        {.name = "pipelined",
         .answers = "{\"form\": \"fixed\", \"body\": \"first\"}, {\"form\": \"chunked\", \"body_size\": 5000, "
                    "\"chunks\": [7]}",
         .bodies = {"first", body}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Peer peer(connections(
            {oneExchange(c.answers, "\"piece_size\": 333, \"pause\": 0.002", static_cast<int>(c.bodies.size()))}));
        ASSERT_TRUE(peer.ready());
        LoopbackStack stack(peer.port());
        ASSERT_TRUE(stack.connected);
        RequestChain chain(stack.http, c.bodies.size());
        ASSERT_EQ(chain.sendNext(), 0);
        // Waits on the last handler only; the loop below checks every handler for exactly one
        // answer.
        WholeAnswer const& last = *chain.handlers.back();
        ASSERT_TRUE(stack.pumpUntil([&] { return last.answers + last.fatal > 0; }));
        for (std::size_t i = 0; i < c.bodies.size(); ++i) {
            EXPECT_EQ(chain.handlers[i]->answers, 1);
            EXPECT_EQ(chain.handlers[i]->body, c.bodies[i]);
        }
        EXPECT_EQ(chain.result, 0);
        EXPECT_EQ(stack.terminated, 0);
    }
}

// ---------------------------------------------------------------------------
// Hostile answers, memory bounded

struct HostileCase
{
    char const* name;
    std::string answers;
};

// Escapes CR and LF as the JSON sequences backslash-r and backslash-n so the bytes fit in a JSON
// string; other characters are copied unchanged.
std::string raw(std::string const& text, int repeat = 1)
{
    std::string escaped;
    for (char c : text)
        escaped += c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
    return "{\"form\": \"raw\", \"text\": \"" + escaped + "\", \"repeat\": " + std::to_string(repeat) + "}";
}

// The defaults stay when fork or wait4 fails or when the child ends by a signal, so the status
// check fails.
struct ChildOutcome
{
    int exitStatus = -1;
    long peakKiB = 0;
};

// Runs the exchange in a child process, so that its peak resident size is
// the child's own: exit status 0 when the handler heard FatalError (and no
// answer) and the owner was told to tear the stack down. The handler keeps
// no body, so the memory measured is the engine's.
ChildOutcome hostileExchangeInChild(unsigned port)
{
    // The child never returns. _exit ends it without going back into the test framework or running
    // static destructors, so only its exit status and usage reach the parent.
    pid_t const child = fork();
    if (child == 0) {
        LoopbackStack stack(port);
        BodyCounter handler(stack.http);
        bool const sent = stack.connected && stack.http.SendRequest("GET", "/hostile", false, &handler, nullptr, 0,
                                                                    nullptr, false, false) == 0;
        bool const ended = sent && stack.pumpUntil([&] { return handler.answers + handler.fatal > 0; });
        // Status 0 needs four things: the pump ended on its condition, there was exactly one
        // FatalError, there was no answer, and there was exactly one teardown.
        _exit(ended && handler.fatal == 1 && handler.answers == 0 && stack.terminated == 1 ? 0 : 1);
    }
    ChildOutcome outcome;
    int status = 0;
    rusage usage{};
    if (child > 0 && wait4(child, &status, 0, &usage) == child && WIFEXITED(status)) {
        outcome.exitStatus = WEXITSTATUS(status);
        // ru_maxrss is the child's peak resident size, in KiB on Linux.
        outcome.peakKiB = usage.ru_maxrss;
    }
    return outcome;
}

TEST(EngineAgainstPeer, AHostileAnswerIsFatalWithMemoryBounded)
{
    std::string const ok = "HTTP/1.1 200 OK\r\n";
    std::string const chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
    std::vector<HostileCase> const cases = {
        {"Content-Length -1", "{\"form\": \"fixed\", \"body\": \"abc\", \"content_length\": \"-1\"}"},
        {"Content-Length past 64 bits",
         "{\"form\": \"fixed\", \"body\": \"abc\", \"content_length\": \"99999999999999999999\"}"},
        {"Content-Length with junk", "{\"form\": \"fixed\", \"body\": \"abc\", \"content_length\": \"12abc\"}"},
        {"chunk size zz", raw(chunked + "zz\r\nabc\r\n0\r\n\r\n")},
        {"chunk size of 64 bits", raw(chunked + "FFFFFFFFFFFFFFFF\r\nabc\r\n")},
        {"chunk data without CR LF", raw(chunked + "3\r\nabcXY0\r\n\r\n")},
        {"1 MiB header", raw(ok) + ", " + raw("X-Pad: " + std::string(1016, 'p') + "\r\n", 1024) + ", " + raw("\r\n")},
        {"1 GiB zlib bomb", "{\"form\": \"bomb\", \"mib\": 1024, \"chunked\": false}"},
        {"1 GiB zlib bomb, chunked", "{\"form\": \"bomb\", \"mib\": 1024, \"chunked\": true}"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Peer peer(connections({oneExchange(c.answers, "\"pause\": 0")}));
        ASSERT_TRUE(peer.ready());
        ChildOutcome const outcome = hostileExchangeInChild(peer.port());
        EXPECT_EQ(outcome.exitStatus, 0);
        // Still checked when the bound below is skipped: a peak of zero means no measurement came
        // back.
        EXPECT_GT(outcome.peakKiB, 0);
        if (kMeasuresPeakMemory) {
            // 100 MiB expressed in KiB; a 1 GiB bomb inflated into memory would pass it about
            // tenfold.
            EXPECT_LT(outcome.peakKiB, 100L * 1024);
        }
    }
}

// ---------------------------------------------------------------------------
// Request bodies, byte-exact at the peer

// Streams the body in pieces of 16 KiB, each when the engine asks.
class BodySender final : public ZVHttpNotifierIf
{
public:
    // The body is copied, so the bytes given to ContinueRequest live as long as the sender.
    BodySender(ZVHttpClientConnection& http, std::string const& body) : m_http(http), m_body(body) {}
    void ReadyForNextChunk() override
    {
        // m_at steps past the size once EndRequest has been called, so later calls do nothing.
        // 70000 bytes go as four 16384-byte pieces (65536), then 4464, then EndRequest on the
        // sixth call.
        if (m_at > m_body.size())
            return;
        if (m_at == m_body.size()) {
            ++m_at;
            result |= m_http.EndRequest();
            return;
        }
        std::size_t const piece = std::min<std::size_t>(16384, m_body.size() - m_at);
        result |= m_http.ContinueRequest(piece, m_body.data() + m_at);
        m_at += piece;
    }
    long result = 0;

private:
    ZVHttpClientConnection& m_http;
    std::string m_body;
    std::size_t m_at = 0;
};

// compressed is what the case expects the server name to cause.
struct UploadCase
{
    char const* name;
    char const* server;
    bool streamed;
    bool compressed;
};

TEST(EngineAgainstPeer, ARequestBodyArrivesByteExact)
{
    std::string body = peerBody(70000);
    std::vector<UploadCase> const cases = {
        {"one-shot, plain", "Other/1.0", false, false},
        {"one-shot, compressed", "KUMIRO/2.0", false, true},
        {"chunked, plain", "KUMIRO/1.0", true, false},
        {"chunked, compressed", "KUMIRO/3.1", true, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The greeting answers GET /hello with this Server field, so the engine knows the server
        // before the upload; the second exchange answers the POST.
        std::string const greeting =
            "{\"form\": \"fixed\", \"body\": \"\", \"headers\": [[\"Server\", \"" + std::string(c.server) + "\"]]}";
        Peer peer(connections({"{\"exchanges\": [{\"answer\": [" + greeting +
                               "]}, {\"answer\": [{\"form\": \"fixed\", \"body\": \"stored\"}]}]}"}));
        ASSERT_TRUE(peer.ready());
        LoopbackStack stack(peer.port());
        ASSERT_TRUE(stack.connected);
        WholeAnswer hello(stack.http);
        ASSERT_EQ(stack.http.SendRequest("GET", "/hello", false, &hello, nullptr, 0, nullptr, false, false), 0);
        ASSERT_TRUE(stack.pumpUntil([&] { return hello.answers > 0; }));

        WholeAnswer stored(stack.http);
        BodySender sender(stack.http, body);
        // true asks for chunked framing, as the in-memory streaming test shows; one-shot hands the
        // whole body to SendRequest.
        long const started =
            c.streamed ? stack.http.StartRequest("POST", "/up", false, &stored, nullptr, &sender, true, 0, false, false)
                       : stack.http.SendRequest("POST", "/up", false, &stored, nullptr, body.size(), body.data(), false,
                                                false);
        ASSERT_EQ(started, 0);
        ASSERT_TRUE(stack.pumpUntil([&] { return stored.answers + stored.fatal > 0; }));
        EXPECT_EQ(sender.result, 0);
        EXPECT_EQ(stored.body, "stored");

        // Read after the exchange; the upload is the second logged request, after the greeting.
        std::vector<std::string> const requests = peer.requests();
        ASSERT_EQ(requests.size(), 2u);
        std::string const& upload = requests[1];
        EXPECT_EQ(upload.find("\"chunks\"") != std::string::npos, c.streamed);
        // Both hashes are compared with the plain body's SHA-256, so a compressed upload must
        // inflate to exactly the 70000 bytes.
        std::string const digest = c.compressed ? "\"inflated_sha256\": \"" : "\"body_sha256\": \"";
        EXPECT_NE(upload.find(digest + sha256(body) + "\""), std::string::npos) << upload;
        EXPECT_EQ(upload.find("[\"Content-Encoding\", \"zvdeflate\"]") != std::string::npos, c.compressed);
    }
}

} // namespace
