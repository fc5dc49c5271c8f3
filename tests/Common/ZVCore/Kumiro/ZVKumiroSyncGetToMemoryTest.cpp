// The request-to-memory client over a scripted connection: URLs, request
// and response fields, how answers are kept, when a broken request is sent
// again (and when never), multipart forms, and pooled connections.
#include "ZVKumiroSyncGetToMemory.h"
#include "ScriptedEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

using zvkumirotest::Answer;
using zvkumirotest::answer;
using zvkumirotest::ScriptedConnection;
using zvkumirotest::ScriptedPool;

namespace {

// The client over a connection lent by a pool, so that the test sees the
// connection's engine.
class GetToMemoryTest : public ::testing::Test
{
protected:
    // Initializes the client with the settings and the pool before each test body runs.
    GetToMemoryTest() { EXPECT_EQ(client.Initialize(settings, &pool), 0u); }

    // The body is copied so that DoRequest gets a writable buffer; the timeout is 15, and the
    // client's result code is returned.
    unsigned long post(char const* path, std::string const& body = "job")
    {
        std::string copy = body;
        return client.DoRequest("POST", path, static_cast<unsigned long>(copy.size()), copy.data(), false, 15);
    }
    // The last request the scripted engine recorded; call it only after a request went out.
    zvkumirotest::Sent const& lastSent() const { return connection.engine.sent.back(); }

    // Declaration order matters: connection is built from settings, the pool from connection's
    // address, and the client last.
    ZVKumiroConnectionParameters settings{"server.example", 8443};
    ScriptedConnection connection{settings};
    // The pool lends this one connection, so every request lands in connection.engine.
    ScriptedPool pool{&connection};
    ZVKumiroSyncGetToMemory client;
};

TEST_F(GetToMemoryTest, TheURLIsTheBaseAndThePathJoinedByOneSlash)
{
    // The client adds a leading slash and joins base and path with exactly one slash. "a" and "b"
    // give "/a/b", "a/b" and "/c" give "/a/b/c", and an empty path leaves the trailing slash in
    // "/a/".
    struct
    {
        char const* base;
        char const* path;
        char const* url;
    } const cases[] = {
        {"", "/", "/"},         {"", "/a/b", "/a/b"},    {"a", "b", "/a/b"},
        {"a/b", "c", "/a/b/c"}, {"a/b", "/c", "/a/b/c"}, {"a", "", "/a/"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.path);
        client.SetBaseURL(c.base);
        // One answer for the one request each case sends.
        connection.engine.answers = {answer(200)};
        ASSERT_EQ(post(c.path), 0u);
        EXPECT_EQ(lastSent().url, c.url);
    }
}

TEST_F(GetToMemoryTest, TheBodyAndTheAnswerGoThroughUnchanged)
{
    // The same body and answer must pass through unchanged in a whole answer and in a chunked one.
    for (auto const kind : {Answer::eWhole, Answer::eChunked}) {
        SCOPED_TRACE(kind == Answer::eWhole ? "whole" : "chunked");
        // The length 7 keeps the NUL inside "ans\0wer"; without it the string would stop at "ans".
        connection.engine.answers = {answer(201, std::string("ans\0wer", 7), kind)};
        ASSERT_EQ(post("/jobs", std::string("b\0dy", 4)), 0u);
        EXPECT_EQ(lastSent().method, "POST");
        EXPECT_EQ(lastSent().body, std::string("b\0dy", 4));
        EXPECT_EQ(client.GetResponseCode(), 201u);
        EXPECT_EQ(std::string(client.GetResponseData(), client.GetResponseDataSize()), std::string("ans\0wer", 7));
        // ClearResponse returns 0 and resets both the data size and the status code.
        EXPECT_EQ(client.ClearResponse(), 0u);
        EXPECT_EQ(client.GetResponseDataSize(), 0u);
        EXPECT_EQ(client.GetResponseCode(), 0u);
    }
}

TEST_F(GetToMemoryTest, RequestFieldsGoOutOnceWithTheNextRequestOnly)
{
    // Setting X-Job twice leaves only the second value.
    client.AddRequestHeader("X-Job", "1");
    client.AddRequestHeader("X-Job", "2");
    client.AddRequestHeader("Accept", "text/xml");
    client.SetIfNoneMatchesForNextRequest("\"v1\"");
    // nullptr withdraws the If-None-Match set just before, so it never goes out.
    client.SetIfNoneMatchesForNextRequest(nullptr);
    connection.engine.answers = {answer(500), answer(200)};
    // The 500 answer still uses up the fields: the first request carries exactly Accept and X-Job,
    // the second carries none. 108 is also the code the tests expect for the 304 and 404 answers.
    EXPECT_EQ(post("/a"), 108u);
    EXPECT_EQ(lastSent().fields, (std::map<std::string, std::string>{{"Accept", "text/xml"}, {"X-Job", "2"}}));
    EXPECT_EQ(post("/a"), 0u);
    EXPECT_TRUE(lastSent().fields.empty());
}

TEST_F(GetToMemoryTest, ANotModifiedAnswerKeepsItsStatusAndTag)
{
    client.SetIfNoneMatchesForNextRequest("\"v1\"");
    // The answer spells its field "etag" in lower case, and the client still finds the tag.
    connection.engine.answers = {answer(304, "", Answer::eWhole, {{"etag", "\"v1\""}})};
    // The 304 returns 108, yet its status and tag stay readable afterwards.
    EXPECT_EQ(client.DoRequest("GET", "/doc", 0, nullptr, false, 15), 108u);
    EXPECT_EQ(lastSent().fields.at("If-None-Match"), "\"v1\"");
    EXPECT_EQ(client.GetResponseCode(), 304u);
    ASSERT_NE(client.GetETagFromLastResponse(), nullptr);
    EXPECT_STREQ(client.GetETagFromLastResponse(), "\"v1\"");
}

TEST_F(GetToMemoryTest, OnlyRegisteredResponseFieldsAreKeptUnderTheirRegisteredSpelling)
{
    client.RegisterForResponseHeader("X-Queue-Location");
    // The server sends the field in lower case, but the client stores it under the registered
    // spelling.
    connection.engine.answers = {answer(200, "", Answer::eWhole, {{"x-queue-location", "/q/7"}, {"X-Other", "1"}})};
    ASSERT_EQ(post("/register"), 0u);
    std::string value = "untouched";
    EXPECT_TRUE(client.GetResponseHeader("X-Queue-Location", value));
    EXPECT_EQ(value, "/q/7");
    value = "untouched";
    // An unregistered field is not kept, a lookup under another spelling fails, and a failed
    // lookup leaves value untouched.
    EXPECT_FALSE(client.GetResponseHeader("X-Other", value));
    EXPECT_FALSE(client.GetResponseHeader("x-queue-location", value));
    EXPECT_EQ(value, "untouched");
    // No etag field was in this answer, so the tag is null.
    EXPECT_EQ(client.GetETagFromLastResponse(), nullptr);
    // The registration was for that request only.
    connection.engine.answers = {answer(200, "", Answer::eWhole, {{"X-Queue-Location", "/q/8"}})};
    ASSERT_EQ(post("/register"), 0u);
    EXPECT_FALSE(client.GetResponseHeader("X-Queue-Location", value));
}

// result is DoRequest's code, sent the number of attempts the engine recorded, and ioError what
// GetIOErrorCode reports.
struct RetryCase
{
    char const* name;
    bool kept;          // the connection had served an earlier request
    Answer::Kind first; // how the first attempt ends
    bool silent;        // the server never answers the first attempt
    unsigned long result;
    std::size_t sent;
    unsigned long ioError;
};

TEST_F(GetToMemoryTest, ABrokenRequestIsSentAgainOnlyWhenTheServerCannotHaveSeenIt)
{
    // Only the first case is resent: a kept-alive connection that broke before any answer. A fresh
    // connection, a break in the answer's head or body, and a silent server all end with 11 after
    // one send; only the silent one sets IO error 13.
    RetryCase const cases[] = {
        {.name = "kept-alive connection broken before any answer",
         .kept = true,
         .first = Answer::eBreak,
         .silent = false,
         .result = 0,
         .sent = 2,
         .ioError = 0},
        {.name = "fresh connection broken after the request went out",
         .kept = false,
         .first = Answer::eBreak,
         .silent = false,
         .result = 11,
         .sent = 1,
         .ioError = 0},
        {.name = "kept-alive connection broken in the middle of the answer",
         .kept = true,
         .first = Answer::eBreakMidAnswer,
         .silent = false,
         .result = 11,
         .sent = 1,
         .ioError = 0},
        {.name = "kept-alive connection broken in the answer head",
         .kept = true,
         .first = Answer::eBreakInHead,
         .silent = false,
         .result = 11,
         .sent = 1,
         .ioError = 0},
        {.name = "a server that never answers",
         .kept = true,
         .first = Answer::eWhole,
         .silent = true,
         .result = 11,
         .sent = 1,
         .ioError = 13},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case resets the recorded sends, the connection state and the connect count, so no
        // case sees another's attempts.
        connection.engine.sent.clear();
        // kept true makes the connection look already connected; false forces a connect first.
        connection.connected = c.kept;
        connection.connects = 0;
        connection.engine.answers.clear();
        // A silent case leaves the queue empty, so the first attempt gets no answer.
        if (!c.silent)
            connection.engine.answers = {answer(200, "", c.first), answer(200, "second")};
        EXPECT_EQ(post("/jobs"), c.result);
        ASSERT_EQ(connection.engine.sent.size(), c.sent);
        // A connect happens for a fresh connection or for the resend. The fresh case and the
        // resent case each give 1; the mid-answer case gives 0.
        EXPECT_EQ(connection.connects, c.sent == 2 || !c.kept ? 1 : 0);
        EXPECT_EQ(client.GetIOErrorCode(), c.ioError);
        // Only the resent request ends with data; every failed case leaves the data empty.
        EXPECT_EQ(std::string(client.GetResponseData(), client.GetResponseDataSize()), c.result == 0 ? "second" : "");
    }
}

TEST_F(GetToMemoryTest, TheSecondBreakOrAFailedReconnectEndsTheRequest)
{
    // The first break on a kept connection is resent. The second break ends the request with 11
    // after two sends, without a third.
    connection.connected = true;
    connection.engine.answers = {answer(200, "", Answer::eBreak), answer(200, "", Answer::eBreak)};
    EXPECT_EQ(post("/jobs"), 11u);
    EXPECT_EQ(connection.engine.sent.size(), 2u);

    connection.engine.sent.clear();
    connection.connected = true;
    // The reconnect for the resend fails with 1, which post returns, and the request does not go
    // out a second time.
    connection.connectResults = {1};
    connection.engine.answers = {answer(200, "", Answer::eBreak)};
    EXPECT_EQ(post("/jobs"), 1u);
    EXPECT_EQ(connection.engine.sent.size(), 1u);
}

TEST_F(GetToMemoryTest, ConnectFailuresAndSendCodesEndTheRequestUnsent)
{
    // A failed connect returns its code 1 unchanged.
    connection.connectResult = 1;
    EXPECT_EQ(post("/jobs"), 1u);
    connection.connectResult = 0;
    // A send code of 7 from the engine is returned in the same way, and neither request is
    // recorded as sent.
    connection.engine.sendResult = 7;
    EXPECT_EQ(post("/jobs"), 7u);
    EXPECT_TRUE(connection.engine.sent.empty());
}

TEST_F(GetToMemoryTest, EachRequestBorrowsAConnectionAndGivesItBack)
{
    // The 404 returns 108, but the connection is still given back.
    connection.engine.answers = {answer(200), answer(404)};
    EXPECT_EQ(post("/a"), 0u);
    EXPECT_EQ(post("/b"), 108u);
    // Each request borrows once and returns once, and the pool saw the server name from the
    // settings.
    EXPECT_EQ(pool.borrowed, 2);
    EXPECT_EQ(pool.returned, 2);
    EXPECT_EQ(pool.lastServer, "server.example");
}

TEST_F(GetToMemoryTest, WithoutAConnectionSourceNothingIsSent)
{
    // A default-constructed client has no settings or pool and returns 7 without sending.
    ZVKumiroSyncGetToMemory unbound;
    EXPECT_EQ(unbound.DoRequest("GET", "/", 0, nullptr, false, 1), 7u);
    // A pool that lends nothing: the client borrows once and returns 11.
    ScriptedPool empty(nullptr);
    ZVKumiroSyncGetToMemory lentNothing(settings, &empty);
    EXPECT_EQ(lentNothing.DoRequest("GET", "/", 0, nullptr, false, 1), 11u);
    EXPECT_EQ(empty.borrowed, 1);
    // After Terminate, the fixture's client returns 7, like the client that was never initialized.
    EXPECT_EQ(client.Terminate(), 0u);
    EXPECT_EQ(post("/a"), 7u);
}

// A form read in pieces of at most `piece` bytes.
class Form final : public ZVHttpMultipartFormData
{
public:
    // A form source over a string that hands out at most piece bytes per read.
    Form(bool multipart, std::string content, std::size_t piece)
        : m_multipart(multipart), m_content(std::move(content)), m_piece(piece)
    {
    }
    bool IsMultipart() override { return m_multipart; }
    unsigned long GetContentLength() override { return static_cast<unsigned long>(m_content.size()); }
    // count is in and out: on entry it holds the buffer's room, on return the bytes copied, the
    // smallest of room, piece and what is left. With piece 5 and enough room, the 22-byte form
    // below comes out as 5, 5, 5, 5 and 2 bytes, and the next read returns false. A read with no
    // room also returns false.
    bool ReadFormData(void* buffer, unsigned long& count) override
    {
        std::size_t const n = std::min({static_cast<std::size_t>(count), m_piece, m_content.size() - m_at});
        if (n == 0)
            return false;
        std::memcpy(buffer, m_content.data() + m_at, n);
        m_at += n;
        count = static_cast<unsigned long>(n);
        return true;
    }
    // The boundary matches the "--XyZ" lines of the first case and the expected Content-Type.
    std::string GetBoundary() override { return "XyZ"; }

private:
    bool m_multipart;
    std::string m_content;
    std::size_t m_piece;
    // The read position; ReadFormData only moves it forward.
    std::size_t m_at = 0;
};

// Two answers are queued, so a second request would find one and show up in the sent count of 1.
TEST_F(GetToMemoryTest, AFormMakesExactlyOneRequest)
{
    // An empty multipart form still gets its Content-Type, with an empty body. A form that is not
    // multipart sends no body and no Content-Type, whatever its content.
    struct
    {
        char const* name;
        bool multipart;
        std::string content;
        std::string body;
        char const* type;
    } const cases[] = {
        {"multipart form in pieces", true, "--XyZ\r\npart\r\n--XyZ--\r\n", "--XyZ\r\npart\r\n--XyZ--\r\n",
         "multipart/form-data; boundary=XyZ"},
        {"multipart form of length 0", true, "", "", "multipart/form-data; boundary=XyZ"},
        {"not multipart", false, "ignored", "", nullptr},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        connection.engine.sent.clear();
        connection.engine.answers = {answer(200), answer(200)};
        // Pieces of 5 make the first form arrive in several reads.
        auto form = std::make_shared<Form>(c.multipart, c.content, 5);
        EXPECT_EQ(client.DoRequest("POST", "/upload", form, false, 15), 0u);
        ASSERT_EQ(connection.engine.sent.size(), 1u);
        EXPECT_EQ(lastSent().body, c.body);
        auto const type = lastSent().fields.find("Content-Type");
        // "(none)" stands for a missing field on both sides, so one comparison covers both.
        EXPECT_EQ(type != lastSent().fields.end() ? type->second : "(none)", c.type != nullptr ? c.type : "(none)");
    }
}

} // namespace
