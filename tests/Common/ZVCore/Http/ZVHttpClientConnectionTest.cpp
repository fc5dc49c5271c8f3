// The engine against an I/O object in memory: exact request bytes, how
// answers are taken apart whatever the reads cut them into, and how a
// hostile or broken answer fails the connection.
#include "ZVHttpClientConnection.h"
#include "HttpEngineDoubles.h"
#include "ZVWireText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <zlib.h>

using zvhttptest::BodyCounter;
using zvhttptest::CountingTerminator;
using zvhttptest::MemoryIO;
using zvhttptest::RecordingNotifier;
using zvhttptest::StreamRecorder;
using zvhttptest::WholeAnswer;

namespace {

std::string zlibOf(std::string const& text, int level = Z_DEFAULT_COMPRESSION)
{
    // compressBound gives the worst-case size for the input; compress2 rewrites length to the
    // bytes it produced, and the resize trims the rest.
    uLongf length = compressBound(text.size());
    std::string out(length, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<Bytef const*>(text.data()), text.size(),
              level);
    out.resize(length);
    return out;
}

std::string inflated(std::string const& stream)
{
    z_stream z{};
    inflateInit(&z);
    std::string out;
    char piece[4096];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    int result = Z_OK;
    // inflate returns Z_OK while it makes progress and Z_STREAM_END at the stream's end. It
    // returns an error such as Z_BUF_ERROR when the input runs out first, which also ends the
    // loop.
    while (result == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(piece);
        z.avail_out = sizeof piece;
        result = inflate(&z, Z_NO_FLUSH);
        out.append(piece, sizeof piece - z.avail_out);
    }
    inflateEnd(&z);
    // Anything short of a whole stream gives a marker text, so a truncated stream can never match
    // an expected body.
    return result == Z_STREAM_END ? out : "<not a whole zlib stream>";
}

std::string patterned(std::size_t size)
{
    std::string text(size, '\0');
    // Cycles 'a' to 'w' every 23 bytes, so byte 23 is 'a' again; the repetition makes the text
    // compress well.
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('a' + i % 23);
    return text;
}

// The body of a request as the engine wrote it, de-chunked when chunked.
std::string requestBody(std::string const& request)
{
    // The body starts 4 bytes after the first CR LF CR LF, past the blank line.
    std::size_t const headerEnd = request.find("\r\n\r\n") + 4;
    std::string body = request.substr(headerEnd);
    // Any occurrence of the chunked field in the request selects de-chunking; otherwise the bytes
    // after the header are the body.
    if (request.find("Transfer-Encoding: chunked") == std::string::npos)
        return body;
    std::string joined;
    for (std::size_t at = 0;;) {
        std::size_t const lineEnd = body.find("\r\n", at);
        // std::stoul with base 16 reads the leading hex digits of the size line. For
        // "5\r\nhello\r\n0\r\n\r\n" it reads 5, appends "hello", moves to 1 + 2 + 5 + 2 = 10, and
        // then stops at the 0 line.
        std::size_t const size = std::stoul(body.substr(at, lineEnd - at), nullptr, 16);
        if (size == 0)
            return joined;
        joined += body.substr(lineEnd + 2, size);
        at = lineEnd + 2 + size + 2;
    }
}

class Engine : public ::testing::Test
{
protected:
    // The in-memory object serves as both the I/O and the task manager, and "srv.test:80" is what
    // the engine writes as the Host field.
    void SetUp() override { ASSERT_EQ(http.Initialize(&io, &terminator, "srv.test:80", &io, nullptr), 0); }

    // A GET, written out; the test then plays its answer.
    void get(ZVHttpResponseHandlerIf& handler)
    {
        // The pump writes the request out, so a later request is not refused for waiting on this
        // one.
        ASSERT_EQ(http.SendRequest("GET", "/x", false, &handler, nullptr, 0, nullptr, false, false), 0);
        io.pump();
    }
    void answer(std::string const& bytes)
    {
        io.answer(bytes);
        io.pump();
    }
    // Lets a "Server" field switch request compression on.
    void meetServer(char const* server)
    {
        WholeAnswer first(http);
        get(first);
        answer(std::string("HTTP/1.1 200 OK\r\nServer: ") + server + "\r\nContent-Length: 0\r\n\r\n");
        ASSERT_EQ(first.answers, 1);
    }
    // Ends the exchange, so that no handler of the test's own outlives it
    // in the queue.
    void answerNoContent() { answer("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n"); }
    // The bytes written since offset before, so a case in a loop sees only its own request.
    std::string lastRequest(std::size_t before) const { return io.written().substr(before); }

    // io and terminator are declared before http, so the engine is destroyed first.
    MemoryIO io;
    CountingTerminator terminator;
    ZVHttpClientConnection http;
};

// ---------------------------------------------------------------------------
// Request writing

struct RequestCase
{
    char const* name;
    bool closeAfter;
    bool noAcceptEncoding;
    std::vector<std::pair<char const*, char const*>> extraFields;
    std::string expected;
};

TEST_F(Engine, WritesOneShotRequestsLineForLine)
{
    // The expected bytes show the engine's field order: Connection: close before Host,
    // Accept-Encoding unless switched off, Content-Length, then the added fields in the order
    // AddHeaderField was called.
    std::vector<RequestCase> const cases = {
        {.name = "plain",
         .closeAfter = false,
         .noAcceptEncoding = false,
         .extraFields = {},
         .expected = "POST /a HTTP/1.1\r\nHost: srv.test:80\r\nAccept-Encoding: zvdeflate\r\n"
                     "Content-Length: 3\r\n\r\nabc"},
        {.name = "no accept-encoding",
         .closeAfter = false,
         .noAcceptEncoding = true,
         .extraFields = {},
         .expected = "POST /a HTTP/1.1\r\nHost: srv.test:80\r\nContent-Length: 3\r\n\r\nabc"},
        {.name = "close after, extra fields in call order",
         .closeAfter = true,
         .noAcceptEncoding = false,
         .extraFields = {{"Upgrade", "TLS/1.0"}, {"Connection", "Upgrade"}},
         .expected = "POST /a HTTP/1.1\r\nConnection: close\r\nHost: srv.test:80\r\nAccept-Encoding: zvdeflate\r\n"
                     "Content-Length: 3\r\nUpgrade: TLS/1.0\r\nConnection: Upgrade\r\n\r\nabc"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Offset into the growing output, since all cases share one fixture and one written
        // stream.
        std::size_t const before = io.written().size();
        for (auto const& [name, value] : c.extraFields)
            http.AddHeaderField(name, value);
        WholeAnswer handler(http);
        RecordingNotifier notifier;
        char body[] = "abc";
        ASSERT_EQ(http.SendRequest("POST", "/a", c.closeAfter, &handler, &notifier, 3, body, false, c.noAcceptEncoding),
                  0);
        io.pump();
        EXPECT_EQ(lastRequest(before), c.expected);
        // The notifier hears once that the request is out, even though no body is streamed.
        EXPECT_EQ(notifier.ready, 1);
        answerNoContent();
        ASSERT_EQ(handler.answers, 1);
    }
}

TEST_F(Engine, WritesTheRestOfAShortWriteUntilTheRequestIsOut)
{
    // Reads are unlimited and each write takes 7 bytes, so the engine must keep writing the rest
    // of the request until all of it is out.
    io.pieces(~std::size_t(0), 7);
    WholeAnswer handler(http);
    RecordingNotifier notifier;
    std::string body = patterned(100);
    ASSERT_EQ(http.SendRequest("PUT", "/p", false, &handler, &notifier, body.size(), body.data(), true, true), 0);
    io.pump();
    // The body lies at the end of the written bytes, so a dropped or repeated piece shows up here.
    EXPECT_EQ(requestBody(io.written()), body);
    EXPECT_EQ(notifier.ready, 1);
    answerNoContent();
}

// Streams a body through StartRequest/ContinueRequest/EndRequest, one
// piece whenever the engine asks for it.
class PieceSender final : public ZVHttpNotifierIf
{
public:
    PieceSender(ZVHttpClientConnection& http, std::vector<std::string> pieces) : m_http(http), m_pieces(pieces) {}
    // One call per engine request: a piece while any remain, then EndRequest once, then nothing.
    // Every return code is kept in call order.
    void ReadyForNextChunk() override
    {
        if (m_next < m_pieces.size())
            results.push_back(m_http.ContinueRequest(m_pieces[m_next].size(), m_pieces[m_next].data()));
        else if (m_next == m_pieces.size())
            results.push_back(m_http.EndRequest());
        ++m_next;
    }
    std::vector<long> results;

private:
    ZVHttpClientConnection& m_http;
    std::vector<std::string> m_pieces;
    std::size_t m_next = 0;
};

TEST_F(Engine, StreamsAChunkedBodyAndEndsItWithTheFiveByteLastChunk)
{
    WholeAnswer handler(http);
    RecordingNotifier notifier;
    PieceSender sender(http, {"hello", std::string(20, 'x')});
    ASSERT_EQ(http.StartRequest("POST", "/s", false, &handler, &notifier, &sender, true, 0, false, true), 0);
    io.pump();
    EXPECT_EQ(io.written(), "POST /s HTTP/1.1\r\nHost: srv.test:80\r\nTransfer-Encoding: chunked\r\n\r\n"
                            "5\r\nhello\r\n14\r\nxxxxxxxxxxxxxxxxxxxx\r\n0\r\n\r\n");
    // Three codes: the two ContinueRequest calls and the EndRequest.
    EXPECT_EQ(sender.results, (std::vector<long>{0, 0, 0}));
    EXPECT_EQ(notifier.ready, 1);
    answerNoContent();
}

TEST_F(Engine, AStreamedContentLengthBodyIsReportedSentWhenItsEndIsDeclared)
{
    WholeAnswer handler(http);
    RecordingNotifier notifier;
    PieceSender sender(http, {"abc", "de"});
    ASSERT_EQ(http.StartRequest("POST", "/s", false, &handler, &notifier, &sender, false, 5, false, true), 0);
    io.pump();
    // With Content-Length framing the pieces are written back to back, with no chunk lines.
    EXPECT_EQ(io.written(), "POST /s HTTP/1.1\r\nHost: srv.test:80\r\nContent-Length: 5\r\n\r\nabcde");
    EXPECT_EQ(notifier.ready, 1);
    answerNoContent();
}

struct CompressionCase
{
    char const* server;
    std::size_t bodySize;
    bool compressed;
};

TEST_F(Engine, CompressesOneShotBodiesOnlyForServersThatTakeThem)
{
    // For the same server, 300 bytes are compressed and 256 are not. The server name must match
    // case for case, and a version of 1.0, or none at all, does not qualify.
    std::vector<CompressionCase> const cases = {
        {.server = "KUMIRO/2.1", .bodySize = 300, .compressed = true},
        {.server = "KUMIRO/2.1", .bodySize = 256, .compressed = false},
        {.server = "KUMIRO/1.0", .bodySize = 300, .compressed = false},
        {.server = "KUMIRO/", .bodySize = 300, .compressed = false},
        {.server = "kumiro/2.1", .bodySize = 300, .compressed = false},
        {.server = "Other/2.1", .bodySize = 300, .compressed = false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.server) + " " + std::to_string(c.bodySize));
        // Each case meets its own server first, replacing the name the previous case left.
        meetServer(c.server);
        std::size_t const before = io.written().size();
        WholeAnswer handler(http);
        std::string body = patterned(c.bodySize);
        ASSERT_EQ(http.SendRequest("POST", "/c", false, &handler, nullptr, body.size(), body.data(), false, false), 0);
        io.pump();
        std::string const request = lastRequest(before);
        std::string const sent = requestBody(request);
        EXPECT_EQ(request.find("Content-Encoding: zvdeflate\r\n") != std::string::npos, c.compressed);
        // The length field counts the bytes actually sent: the compressed size when compressed,
        // not the 300 of the plain body.
        EXPECT_NE(request.find("Content-Length: " + std::to_string(sent.size()) + "\r\n"), std::string::npos);
        // inflated returns a marker on a broken stream, so this fails rather than passing on
        // partial output.
        EXPECT_EQ(c.compressed ? inflated(sent) : sent, body);
        answerNoContent();
    }
}

TEST_F(Engine, AStreamedCompressedBodyAsksForMoreWhenAPieceGivesNoOutput)
{
    meetServer("KUMIRO/2.1");
    std::size_t const before = io.written().size();
    WholeAnswer handler(http);
    RecordingNotifier notifier;
    std::string const big = patterned(70000);
    PieceSender sender(http, {"tiny", big});
    // Announced with a length, sent chunked: the compressed length is unknown.
    ASSERT_EQ(http.StartRequest("POST", "/z", false, &handler, &notifier, &sender, false, 4 + big.size(), false, false),
              0);
    io.pump();
    std::string const request = lastRequest(before);
    // The coding field comes directly before the chunked field, and no length field is written,
    // though the call announced 70004 bytes.
    EXPECT_NE(request.find("Content-Encoding: zvdeflate\r\nTransfer-Encoding: chunked\r\n"), std::string::npos);
    EXPECT_EQ(request.find("Content-Length"), std::string::npos);
    // The first piece stayed in the deflater: no chunk was written for it.
    EXPECT_EQ(io.tasksRun, 1);
    EXPECT_EQ(inflated(requestBody(request)), "tiny" + big);
    EXPECT_EQ(notifier.ready, 1);
    answerNoContent();
}

TEST_F(Engine, AnEmptyPieceWritesNothingAndAsksForTheNext)
{
    WholeAnswer handler(http);
    PieceSender sender(http, {"", "ab"});
    // true selects chunked framing here, with no notifier. A zero-size chunk would be the last
    // chunk and end the body early, so the empty piece must write nothing.
    ASSERT_EQ(http.StartRequest("POST", "/e", false, &handler, nullptr, &sender, true, 0, true, true), 0);
    io.pump();
    EXPECT_EQ(requestBody(io.written()), "ab");
    // The blank line after the header is followed directly by the "ab" chunk, with no chunk for
    // the empty piece.
    EXPECT_NE(io.written().find("\r\n\r\n2\r\nab\r\n0\r\n\r\n"), std::string::npos);
    answerNoContent();
}

TEST_F(Engine, RefusesRequestsBeforeInitializeAndWithoutAHandler)
{
    ZVHttpClientConnection idle;
    WholeAnswer handler(idle);
    // An engine never initialized refuses SendRequest, ContinueRequest and EndRequest with 7; a
    // null I/O object to Initialize and a null handler to SendRequest both get 5.
    EXPECT_EQ(idle.SendRequest("GET", "/", false, &handler, nullptr, 0, nullptr, false, false), 7);
    EXPECT_EQ(idle.ContinueRequest(0, nullptr), 7);
    EXPECT_EQ(idle.EndRequest(), 7);
    EXPECT_EQ(idle.Initialize(nullptr, &terminator, "h", nullptr, nullptr), 5);
    EXPECT_EQ(http.SendRequest("GET", "/", false, nullptr, nullptr, 0, nullptr, false, false), 5);
}

// ---------------------------------------------------------------------------
// Answers cut anywhere

struct AnswerCase
{
    char const* name;
    std::string bytes;
    unsigned long status;
    std::string body;
    // Makes the request ask for close and the wire close after the answer, which a
    // read-until-close body needs in order to end.
    bool closeAfter = false;
};

std::vector<AnswerCase> answerCases()
{
    // The chunked case splits the 300 bytes as 0x64 = 100 plus 0xc8 = 200, with size-line
    // extensions and a trailer. The compressed cases expect ZVdeflate in mixed case, and plain
    // deflate, to be inflated too.
    std::string const body = patterned(300);
    std::string const z = zlibOf(body);
    return {
        {.name = "fixed length",
         .bytes = "HTTP/1.1 200 OK\r\nContent-Length: 300\r\n\r\n" + body,
         .status = 200,
         .body = body},
        {.name = "chunked with extensions and a trailer",
         .bytes = "HTTP/1.1 201 Created\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"
                  "64;name=value\r\n" +
                  body.substr(0, 100) + "\r\nc8 ; x\r\n" + body.substr(100) + "\r\n0;last\r\nX-Sum: 1\r\n\r\n",
         .status = 201,
         .body = body},
        {.name = "compressed whole",
         .bytes = "HTTP/1.1 200 OK\r\nContent-Encoding: ZVdeflate\r\nContent-Length: " + std::to_string(z.size()) +
                  "\r\n\r\n" + z,
         .status = 200,
         .body = body},
        {.name = "compressed chunked",
         .bytes = "HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\nTransfer-Encoding: chunked\r\n\r\n" +
                  [&] {
                      char size[16];
                      // The first chunk is exactly 10 bytes, hence the fixed size line a; %zx
                      // prints the rest's size in the lowercase hex a size line takes.
                      std::snprintf(size, sizeof size, "%zx", z.size() - 10);
                      return std::string("a\r\n") + z.substr(0, 10) + "\r\n" + size + "\r\n" + z.substr(10) +
                             "\r\n0\r\n\r\n";
                  }(),
         .status = 200,
         .body = body},
        {.name = "read until close",
         .bytes = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body,
         .status = 200,
         .body = body,
         .closeAfter = true},
        {.name = "interim answers first",
         .bytes = "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX: y\r\n\r\n"
                  "HTTP/1.1 200 OK\r\nContent-Length: 300\r\n\r\n" +
                  body,
         .status = 200,
         .body = body},
    };
}

// Every case, with the answer cut into two reads at every byte offset.
TEST_F(Engine, AnAnswerCutAtAnyByteGivesTheSameBody)
{
    for (auto const& c : answerCases()) {
        for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
            SCOPED_TRACE(std::string(c.name) + ", cut at " + std::to_string(cut));
            // A fresh wire and engine per cut. The fixture's terminator is shared, so the check
            // after the loops covers every cut of every case.
            MemoryIO wire;
            ZVHttpClientConnection engine;
            ASSERT_EQ(engine.Initialize(&wire, &terminator, "h:1", &wire, nullptr), 0);
            WholeAnswer handler(engine);
            ASSERT_EQ(engine.SendRequest("GET", "/", c.closeAfter, &handler, nullptr, 0, nullptr, false, false), 0);
            wire.answer(c.bytes.substr(0, cut));
            wire.pump();
            // The second part is queued only after the first was pumped, so the engine takes the
            // answer in two separate reads.
            wire.answer(c.bytes.substr(cut));
            // A read-until-close body ends only when the wire closes.
            if (c.closeAfter)
                wire.closeAfterAnswer();
            wire.pump();
            ASSERT_EQ(handler.answers, 1);
            EXPECT_EQ(handler.status, c.status);
            EXPECT_EQ(handler.body, c.body);
            EXPECT_EQ(handler.fatal, 0);
        }
    }
    EXPECT_EQ(terminator.calls, 0);
}

TEST_F(Engine, AnAnswerReadOneByteAtATimeGivesTheSameBody)
{
    for (auto const& c : answerCases()) {
        SCOPED_TRACE(c.name);
        MemoryIO wire;
        wire.pieces(1, ~std::size_t(0));
        ZVHttpClientConnection engine;
        ASSERT_EQ(engine.Initialize(&wire, &terminator, "h:1", &wire, nullptr), 0);
        WholeAnswer handler(engine);
        ASSERT_EQ(engine.SendRequest("GET", "/", c.closeAfter, &handler, nullptr, 0, nullptr, false, false), 0);
        wire.answer(c.bytes);
        if (c.closeAfter)
            wire.closeAfterAnswer();
        wire.pump();
        ASSERT_EQ(handler.answers, 1);
        EXPECT_EQ(handler.body, c.body);
    }
}

TEST_F(Engine, PipelinedAnswersInOneReadGoToTheirHandlersInOrder)
{
    // Each get below pumps after sending, so every request is written before the next one is sent
    // and none is refused.
    WholeAnswer first(http);
    WholeAnswer second(http);
    StreamRecorder third(http);
    get(first);
    get(second);
    get(third);
    // All three answers arrive in one read; the third handler gets its body whole because all of
    // it is already buffered.
    answer("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\none"
           "HTTP/1.1 404 Not Found\r\nTransfer-Encoding: chunked\r\n\r\n3\r\ntwo\r\n0\r\n\r\n"
           "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nthree");
    EXPECT_EQ(first.body, "one");
    EXPECT_EQ(second.status, 404u);
    EXPECT_EQ(second.body, "two");
    EXPECT_EQ(third.calls, "whole 200;");
    EXPECT_EQ(third.body, "three");
}

// Sends its follow-up from inside the callback of the first answer, as a
// two-step exchange does.
class FollowUp final : public ZVHttpResponseHandlerIf_StdImpl
{
public:
    FollowUp(ZVHttpClientConnection& connection, ZVHttpResponseHandlerIf& next) : m_http(connection), m_next(next)
    {
        Initialize(&connection);
    }
    long HandleResponse(unsigned long, void*, unsigned long) override
    {
        // The return code of the send made inside the callback is kept for the test to check.
        sent = m_http.SendRequest("GET", "/next", false, &m_next, nullptr, 0, nullptr, false, false);
        return 0;
    }
    void FatalError() override { ++fatal; }

    long sent = -1;
    int fatal = 0;

private:
    ZVHttpClientConnection& m_http;
    ZVHttpResponseHandlerIf& m_next;
};

TEST_F(Engine, ARequestSentFromInsideAHandlerIsAnsweredOnTheSameRead)
{
    WholeAnswer second(http);
    FollowUp first(http, second);
    get(first);
    answer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(first.sent, 0);
    EXPECT_EQ(terminator.calls, 0);
    // The follow-up is written and a read is waiting for its answer before the test queues it.
    EXPECT_TRUE(io.readPending());
    EXPECT_NE(io.written().find("GET /next HTTP/1.1"), std::string::npos);
    answer("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nnext");
    EXPECT_EQ(second.body, "next");
    EXPECT_EQ(first.fatal + second.fatal, 0);
}

struct StreamCase
{
    char const* name;
    std::string head;
    std::string later;
    bool close;
    // The StreamRecorder's log. start carries the status and the announced length: 4 for
    // Content-Length: 4, and 0 when the length is unknown, as for read until close.
    std::string calls;
};

// A body that is all here arrives whole; one that is not streams, one
// piece per read; an empty read-until-close body arrives whole and empty.
TEST_F(Engine, DeliversWholeOrStreamedAsTheBytesCome)
{
    std::vector<StreamCase> const cases = {
        {.name = "all here",
         .head = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody",
         .later = "",
         .close = false,
         .calls = "whole 200;"},
        {.name = "empty",
         .head = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
         .later = "",
         .close = false,
         .calls = "whole 200;"},
        {.name = "rest later",
         .head = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbo",
         .later = "dy",
         .close = false,
         .calls = "start 200 4;chunk;chunk;finish;"},
        {.name = "until close",
         .head = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nbo",
         .later = "dy",
         .close = true,
         .calls = "start 200 0;chunk;chunk;finish;"},
        {.name = "until close, empty",
         .head = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n",
         .later = "",
         .close = true,
         .calls = "whole 200;"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryIO wire;
        ZVHttpClientConnection engine;
        ASSERT_EQ(engine.Initialize(&wire, &terminator, "h:1", &wire, nullptr), 0);
        StreamRecorder handler(engine);
        ASSERT_EQ(engine.SendRequest("GET", "/", false, &handler, nullptr, 0, nullptr, false, false), 0);
        wire.answer(c.head);
        wire.pump();
        // later is queued even when empty, and the close then ends a read-until-close body.
        wire.answer(c.later);
        if (c.close)
            wire.closeAfterAnswer();
        wire.pump();
        EXPECT_EQ(handler.calls, c.calls);
    }
}

TEST_F(Engine, AHandlerThatHoldsBackPausesTheAnswerUntilItAsks)
{
    StreamRecorder handler(http);
    // With holdBack set, the engine hands over nothing more until ReadyForNextChunk is called on
    // it; the first read brings only the start.
    handler.holdBack = true;
    get(handler);
    answer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n2\r\ncd\r\n0\r\n\r\n");
    EXPECT_EQ(handler.calls, "start 200 0;");
    // One call brings one chunk, ab, because the handler still holds back after it.
    http.ReadyForNextChunk();
    EXPECT_EQ(handler.calls, "start 200 0;chunk;");
    handler.holdBack = false;
    // With holdBack cleared, one call brings the rest: cd, the last chunk and the finish.
    http.ReadyForNextChunk();
    EXPECT_EQ(handler.calls, "start 200 0;chunk;chunk;finish;");
    EXPECT_EQ(handler.body, "abcd");
}

TEST_F(Engine, ReadyForNextChunkOutsideAPauseStartsNoSecondRead)
{
    WholeAnswer handler(http);
    get(handler);
    // The pump after get leaves a read pending. Calling ReadyForNextChunk now must not start a
    // second read beside it; the answer is still delivered once, with no teardown.
    io.pump();
    ASSERT_TRUE(io.readPending());
    http.ReadyForNextChunk();
    answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    EXPECT_EQ(handler.body, "ok");
    EXPECT_EQ(terminator.calls, 0);
}

// ---------------------------------------------------------------------------
// Header fields

TEST_F(Engine, KeepsTheLatestAnswersFieldsAfterItEnds)
{
    WholeAnswer handler(http);
    get(handler);
    answer("HTTP/1.1 200 OK\r\nX-One: first\r\nx-one: second\r\nContent-Length: 0\r\n\r\n");
    ASSERT_EQ(handler.answers, 1);
    ASSERT_NE(http.GetHeaderField("X-ONE"), nullptr);
    // Lookup ignores case and keeps the first value of a duplicated field: "first", not "second".
    EXPECT_STREQ(http.GetHeaderField("X-ONE"), "first");
    EXPECT_EQ(http.GetHeaderField("Absent"), nullptr);
    std::string names;
    http.GetAllHeaderFields([&](char const* name, char const*) { names += std::string(name) + ","; });
    // Each name is listed once, and not in arrival order: Content-Length comes first though X-One
    // arrived before it.
    EXPECT_EQ(names, "Content-Length,X-One,");
}

struct CloseCase
{
    char const* header;
    bool closeRequired;
};

TEST_F(Engine, TellsWhenTheServerWillCloseTheConnection)
{
    // HTTP/1.0 closes unless keep-alive is given; HTTP/1.1 stays open unless Connection says
    // close, here written as Close.
    std::vector<CloseCase> const cases = {
        {"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", true},
        {"HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 0\r\n\r\n", false},
        {"HTTP/1.1 200 OK\r\nConnection: Close\r\nContent-Length: 0\r\n\r\n", true},
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.header);
        MemoryIO wire;
        ZVHttpClientConnection engine;
        ASSERT_EQ(engine.Initialize(&wire, &terminator, "h:1", &wire, nullptr), 0);
        WholeAnswer handler(engine);
        ASSERT_EQ(engine.SendRequest("GET", "/", false, &handler, nullptr, 0, nullptr, false, false), 0);
        wire.answer(c.header);
        wire.pump();
        ASSERT_EQ(handler.answers, 1);
        EXPECT_EQ(engine.IsConnectionCloseRequired(), c.closeRequired);
    }
}

// Logs each switch and keeps the state that SSLIsEnabled reports.
class RecordingTLS final : public ZVSSLControlIf
{
public:
    bool SSLIsEnabled() override { return enabled; }
    long EnableSSL() override
    {
        calls += "enable;";
        enabled = true;
        return 0;
    }
    long DisableSSL() override
    {
        calls += "disable;";
        enabled = false;
        return 0;
    }
    bool enabled = false;
    std::string calls;
};

TEST_F(Engine, AnUpgradeAnswerSwitchesTLSBeforeReadingOnAndKeepsTheHandler)
{
    RecordingTLS tls;
    MemoryIO wire;
    ZVHttpClientConnection engine;
    ASSERT_EQ(engine.Initialize(&wire, &terminator, "h:1", &wire, &tls), 0);
    WholeAnswer handler(engine);
    ASSERT_EQ(engine.SendRequest("OPTIONS", "*", false, &handler, nullptr, 0, nullptr, false, false), 0);
    // The 101 answer carries Upgrade: tls/1.0, so the engine calls EnableSSL, gives the handler no
    // answer and reads on for the real one.
    wire.answer("HTTP/1.1 101 Switching\r\nUpgrade: tls/1.0\r\nConnection: Upgrade\r\n\r\n");
    wire.pump();
    EXPECT_EQ(tls.calls, "enable;");
    EXPECT_EQ(handler.answers, 0);
    EXPECT_TRUE(wire.readPending());
    wire.answer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    wire.pump();
    EXPECT_EQ(handler.answers, 1);
    EXPECT_EQ(handler.status, 200u);
}

// ---------------------------------------------------------------------------
// Failures

struct HostileCase
{
    char const* name;
    std::string bytes;
};

std::string bombChunked(std::size_t mib)
{
    // mib MiB of zero bytes compressed at the default level, sent as a single chunk whose size
    // line is its compressed length in hex.
    std::string const z = zlibOf(std::string(mib * 1024 * 1024, '\0'));
    char size[20];
    std::snprintf(size, sizeof size, "%zx", z.size());
    return "HTTP/1.1 200 OK\r\nContent-Encoding: zvdeflate\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(size) +
           "\r\n" + z + "\r\n0\r\n\r\n";
}

// At the fastest level no read's worth inflates past the piece limit, so
// only the limit on the whole body can stop it.
std::string bombFixed(std::size_t mib)
{
    std::string const z = zlibOf(std::string(mib * 1024 * 1024, '\0'), Z_BEST_SPEED);
    return "HTTP/1.1 200 OK\r\nContent-Encoding: zvdeflate\r\nContent-Length: " + std::to_string(z.size()) +
           "\r\n\r\n" + z;
}

TEST_F(Engine, AHostileAnswerFailsTheConnectionOnce)
{
    std::string const ok = "HTTP/1.1 200 OK\r\n";
    // The "header above the limit" line is 70000 bytes with its end, while the "never ends" cases
    // send long lines with no CR LF at all. Each case must fail on the bytes already received,
    // leaving no read pending.
    std::vector<HostileCase> const cases = {
        {"negative length", ok + "Content-Length: -1\r\n\r\n"},
        {"length beyond 64 bits", ok + "Content-Length: 99999999999999999999\r\n\r\nabc"},
        {"length with junk", ok + "Content-Length: 12abc\r\n\r\nabc"},
        {"chunk size not hexadecimal", ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n"},
        {"chunk size beyond the limit", ok + "Transfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFF\r\nabc\r\n"},
        {"chunk data not followed by CR LF", ok + "Transfer-Encoding: chunked\r\n\r\n3\r\nabcXY0\r\n\r\n"},
        {"header above the limit", ok + "X: " + std::string(70000, 'h') + "\r\n\r\n"},
        {"header that never ends", ok + "X: " + std::string(1024 * 1024, 'h')},
        {"chunk-size line that never ends", ok + "Transfer-Encoding: chunked\r\n\r\n1" + std::string(70000, ' ')},
        {"trailer that never ends", ok + "Transfer-Encoding: chunked\r\n\r\n0\r\nT: " + std::string(70000, 't')},
        {"field line without a colon", ok + "no colon here\r\n\r\n"},
        {"truncated compressed body",
         ok + "Content-Encoding: zvdeflate\r\nContent-Length: 4\r\n\r\n" + std::string("x\x9c\x03\x00", 4)},
        {"compressed chunk that inflates past the piece limit", bombChunked(20)},
        {"compressed body that inflates past the whole limit", bombFixed(70)},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryIO wire;
        std::string log;
        CountingTerminator counted(&log);
        ZVHttpClientConnection engine;
        ASSERT_EQ(engine.Initialize(&wire, &counted, "h:1", &wire, nullptr), 0);
        BodyCounter handler(engine, &log);
        // One log in call order across the terminator, handler and notifier shows the order in
        // which the failure is reported.
        RecordingNotifier notifier(&log);
        ASSERT_EQ(engine.SendRequest("GET", "/", false, &handler, &notifier, 0, nullptr, false, false), 0);
        wire.answer(c.bytes);
        wire.pump();
        // The notifier first hears that the request went out, then the owner is told to tear down,
        // then the handler hears FatalError.
        EXPECT_EQ(log, "sent;terminate;handler fatal;");
        EXPECT_EQ(handler.answers, 0);
        EXPECT_FALSE(wire.readPending());
    }
}

TEST_F(Engine, AFatalErrorTellsTheOwnerThenNotifiersThenHandlersOldestFirst)
{
    std::string log;
    CountingTerminator counted(&log);
    MemoryIO wire;
    ZVHttpClientConnection engine;
    ASSERT_EQ(engine.Initialize(&wire, &counted, "h:1", &wire, nullptr), 0);
    WholeAnswer first(engine, &log, "first");
    WholeAnswer second(engine, &log, "second");
    RecordingNotifier firstSent(&log);
    RecordingNotifier secondSent(&log);
    // The first request is written by the pump before the second is sent, so the second is
    // accepted, not refused with 203.
    ASSERT_EQ(engine.SendRequest("GET", "/1", false, &first, &firstSent, 0, nullptr, false, false), 0);
    wire.pump();
    ASSERT_EQ(engine.SendRequest("GET", "/2", false, &second, &secondSent, 0, nullptr, false, false), 0);
    // The next I/O step fails, which fails the whole connection.
    wire.failNext();
    wire.pump();
    // After the first request's sent entry come the teardown, one notifier fatal entry and both
    // handlers' FatalError, oldest request first.
    EXPECT_EQ(log, "sent;terminate;notifier fatal;first fatal;second fatal;");
}

TEST_F(Engine, ARequestWaitsUntilThePreviousOneIsWritten)
{
    WholeAnswer first(http);
    WholeAnswer second(http);
    ASSERT_EQ(http.SendRequest("GET", "/1", false, &first, nullptr, 0, nullptr, false, false), 0);
    // While the first request is not yet written, both a second SendRequest and a ContinueRequest
    // are refused with 203, and only the first request reaches the wire.
    EXPECT_EQ(http.SendRequest("GET", "/2", false, &second, nullptr, 0, nullptr, false, false), 203);
    EXPECT_EQ(http.ContinueRequest(1, const_cast<char*>("x")), 203);
    io.pump();
    EXPECT_EQ(io.written(), "GET /1 HTTP/1.1\r\nHost: srv.test:80\r\nAccept-Encoding: zvdeflate\r\n"
                            "Content-Length: 0\r\n\r\n");
    answer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(first.answers, 1);
    // The refused request's handler is not told FatalError.
    EXPECT_EQ(second.fatal, 0);
}

TEST_F(Engine, ARequestWhoseWaitingBytesFailTheConnectionIsNotWritten)
{
    WholeAnswer first(http);
    get(first);
    // After the first answer, the bytes that follow start a second answer whose field line has no
    // colon.
    answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokHTTP/1.1 200 OK\r\nno colon\r\n\r\n");
    ASSERT_EQ(first.body, "ok");
    std::size_t const before = io.written().size();
    WholeAnswer second(http);
    // The next SendRequest then returns 11 and writes nothing, and the connection fails: its
    // handler hears FatalError on the pump and the owner is told once.
    EXPECT_EQ(http.SendRequest("GET", "/2", false, &second, nullptr, 0, nullptr, false, false), 11);
    io.pump();
    EXPECT_EQ(second.fatal, 1);
    EXPECT_EQ(terminator.calls, 1);
    EXPECT_EQ(io.written().size(), before);
}

struct BrokenReadCase
{
    char const* name;
    bool closeInsteadOfFail;
    std::string before;
};

TEST_F(Engine, AClosedOrFailedReadBeforeTheAnswerEndsIsFatal)
{
    // The fixed body announces 9 bytes but only 3 arrive before the close; the chunk case likewise
    // stops 3 bytes into a 9-byte chunk.
    std::vector<BrokenReadCase> const cases = {
        {"close before any byte", true, ""},
        {"close inside the header", true, "HTTP/1.1 200 OK\r\nContent-"},
        {"close inside a fixed body", true, "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc"},
        {"close inside a chunk", true, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nabc"},
        {"failed read", false, "HTTP/1.1 200 OK\r\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryIO wire;
        CountingTerminator counted;
        ZVHttpClientConnection engine;
        ASSERT_EQ(engine.Initialize(&wire, &counted, "h:1", &wire, nullptr), 0);
        WholeAnswer handler(engine);
        ASSERT_EQ(engine.SendRequest("GET", "/", false, &handler, nullptr, 0, nullptr, false, false), 0);
        wire.answer(c.before);
        wire.pump();
        if (c.closeInsteadOfFail)
            wire.closeAfterAnswer();
        else
            wire.failNext();
        // The second pump brings the close or the failure after the partial answer.
        wire.pump();
        EXPECT_EQ(handler.fatal, 1);
        EXPECT_EQ(counted.calls, 1);
    }
}

TEST_F(Engine, AGatheredBodyStopsAtTheBodyLimit)
{
    WholeAnswer handler(http);
    // The handler is driven directly, with no bytes on the wire, and two halves fill its gathered
    // body up to kZVMaxHttpBodyBytes.
    std::string piece(kZVMaxHttpBodyBytes / 2, 'g');
    ASSERT_EQ(handler.StartHandlingChunkedResponse(200, 0), 0);
    EXPECT_EQ(handler.HandleResponseChunk(piece.size(), piece.data()), 0);
    EXPECT_EQ(handler.HandleResponseChunk(piece.size(), piece.data()), 0);
    // One byte past the limit is refused with 3 and not kept, yet finishing still returns 0.
    EXPECT_EQ(handler.HandleResponseChunk(1, piece.data()), 3);
    EXPECT_EQ(handler.FinishHandlingChunkedResponse(), 0);
    EXPECT_EQ(handler.body.size(), kZVMaxHttpBodyBytes);
}

TEST_F(Engine, ClearTellsNotifiersTheyMayGoOnAndHandlersThatTheirAnswerIsLost)
{
    std::string log;
    WholeAnswer handler(http, &log);
    RecordingNotifier notifier(&log);
    ASSERT_EQ(http.SendRequest("GET", "/", false, &handler, &notifier, 0, nullptr, false, false), 0);
    // Terminating the engine directly tells the waiting notifier it may go on ("sent") and the
    // handler that its answer is lost. The owner's terminator is not called for it, and the engine
    // ends up uninitialized.
    ASSERT_EQ(http.Terminate(), 0);
    EXPECT_EQ(log, "sent;handler fatal;");
    EXPECT_FALSE(http.IsInitialized());
    EXPECT_EQ(terminator.calls, 0);
}

} // namespace
