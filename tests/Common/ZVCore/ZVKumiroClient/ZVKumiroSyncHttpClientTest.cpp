// The legacy request client over a scripted connection: URLs, answers of
// any status, when a broken request goes out again (and when never), the
// per-request inputs, streamed bodies, bearer tokens; and the TLS settings
// its factory picks per port.
#include "ZVKumiroSyncHttpClient.h"
#include "CountingReader.h"
#include "ScriptedEngine.h"
#include "TraceFileFixture.h"
#include "ZVKumiroSyncHttpClientFactory.h"
#include "ZVSyncDataSources.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

using zvkumirotest::Answer;
using zvkumirotest::answer;
using zvkumirotest::ScriptedConnection;
using zvkumirotest::ScriptedPool;

namespace {

// Each test gets a client for "server.example" port 2938 over a scripted connection lent by a
// scripted pool, and a memory writer that collects answer bodies. Members are built in declaration
// order, so each object here is built after the ones it takes; reordering them would pass objects
// that are not built yet. The trace file and the temporary folder that later tests read come from
// the TraceFileTest base.
class LegacyClientTest : public zvtest::TraceFileTest
{
protected:
    // Needs at least one recorded send, because back() on an empty vector is undefined.
    zvkumirotest::Sent const& lastSent() const { return connection.engine.sent.back(); }
    std::string received() const
    {
        // The memory writer starts over on each StartData, so this is the body of the last answer
        // that reached it.
        return std::string(reinterpret_cast<char const*>(answerBytes.data()), answerBytes.length());
    }

    ZVKumiroConnectionParameters settings{"server.example", 2938};
    ScriptedConnection connection{settings};
    ScriptedPool pool{&connection};
    ZVKumiroSyncHttpClient client{settings, &pool};
    ZVIOBuffer answerBytes{16, 16};
    ZVSyncMemoryWriter writer{answerBytes};
};

// Each case gives the base as set, the base as the client keeps it, the path, and the URL that is
// sent. For example base "api/" is kept as "/api" (a leading slash added, the trailing one
// dropped), and with "/jobs" it gives "/api/jobs" with one slash at the join. Base "/" is kept as
// "", an empty path leaves the base alone ("/a/b"), and a query string is carried through as it
// is.
TEST_F(LegacyClientTest, TheURLIsTheNormalisedBaseAndThePathJoinedByOneSlash)
{
    struct
    {
        char const* base;
        char const* kept;
        char const* path;
        char const* url;
    } const cases[] = {
        {"/", "", "/jobs", "/jobs"},          {"", "", "jobs", "/jobs"},
        {"api", "/api", "jobs", "/api/jobs"}, {"api/", "/api", "/jobs", "/api/jobs"},
        {"/a/b/", "/a/b", "", "/a/b"},        {"/a", "/a", "x?y=1", "/a/x?y=1"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.path);
        client.SetBaseURL(c.base);
        EXPECT_EQ(client.GetBaseURL(), c.kept);
        // Each pass scripts its own 200 answer, so every case has one to receive.
        connection.engine.answers = {answer(200)};
        ASSERT_EQ(client.DoRequest("GET", c.path), 0u);
        EXPECT_EQ(lastSent().url, c.url);
    }
}

// 200 and 204 give result 0 and the other statuses give 108, for whole and chunked bodies alike.
// In every case the status, the body and the header stay readable after the request, so an error
// answer still delivers its body.
TEST_F(LegacyClientTest, AnAnswerOfAnyStatusKeepsItsFieldsAndBody)
{
    struct
    {
        unsigned long status;
        Answer::Kind kind;
        unsigned long code;
    } const cases[] = {
        {200, Answer::eWhole, 0},     {204, Answer::eChunked, 0}, {404, Answer::eWhole, 108},
        {500, Answer::eChunked, 108}, {301, Answer::eWhole, 108},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.status);
        connection.engine.answers = {answer(c.status, "body of the answer", c.kind, {{"X-Reason", "why"}})};
        // The processor is set again on each pass because request inputs last for one request only
        // (see InputsHoldForTheNextRequestOnly).
        client.SetResponseBodyProcessor(&writer);
        EXPECT_EQ(client.DoRequest("GET", "/thing"), c.code);
        EXPECT_EQ(client.GetResponseCode(), c.status);
        EXPECT_EQ(received(), "body of the answer");
        // The value starts as "stale" so the test can show that a lookup miss overwrites it with
        // "" instead of leaving it as it was. The hit shows that header names match without regard
        // to case.
        std::string value = "stale";
        EXPECT_TRUE(client.GetResponseHeader("x-REASON", value));
        EXPECT_EQ(value, "why");
        EXPECT_FALSE(client.GetResponseHeader("X-Absent", value));
        EXPECT_EQ(value, "");
        std::vector<std::string> seen;
        client.GetAllResponseHeaders(
            [&](char const* name, char const* field) { seen.push_back(std::string(name) + "=" + field); });
        EXPECT_EQ(seen, std::vector<std::string>{"X-Reason=why"});
    }
}

// A request is sent again only from a kept-alive connection that broke
// before any byte of an answer came; a fresh connection, a started answer
// (a part of its head included) or a wait that ran out may mean the server
// has the request already.
TEST_F(LegacyClientTest, ABrokenRequestGoesOutAgainOnlyWhenItCannotHaveReachedTheServer)
{
    // "connected" says whether the connection was kept alive from an earlier request,
    // "closeRequired" whether the last answer demanded close. The expected result, the number of
    // sends, the number of connects made and the IO error code follow. Traced: a kept-alive
    // connection that breaks reconnects once and sends twice (result 0). A second break gives 11
    // with no third send. Every other case sends once and gives 11, and only the wait that ran out
    // sets IO error 13.
    struct
    {
        char const* name;
        bool connected;
        bool closeRequired;
        std::vector<Answer> answers;
        unsigned long code;
        std::size_t sends;
        int connects;
        unsigned long ioError;
    } const cases[] = {
        {"fresh connection breaks", false, false, {answer(0, "", Answer::eBreak), answer(200)}, 11, 1, 1, 0},
        {"kept-alive connection breaks", true, false, {answer(0, "", Answer::eBreak), answer(200)}, 0, 2, 1, 0},
        {"it breaks twice", true, false, {answer(0, "", Answer::eBreak), answer(0, "", Answer::eBreak)}, 11, 2, 1, 0},
        {"the answer had begun",
         true,
         false,
         {answer(200, "abcdef", Answer::eBreakMidAnswer), answer(200)},
         11,
         1,
         0,
         0},
        {"a part of the answer head had come",
         true,
         false,
         {answer(200, "", Answer::eBreakInHead), answer(200)},
         11,
         1,
         0,
         0},
        {"the wait ran out", true, false, {}, 11, 1, 0, 13},
        {"the last answer demanded close", true, true, {answer(0, "", Answer::eBreak), answer(200)}, 11, 1, 0, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's connection and engine carry state from the previous case, so the sends,
        // the answers, the flags and the connect count are reset before each case.
        connection.engine.sent.clear();
        connection.engine.answers.assign(c.answers.begin(), c.answers.end());
        connection.connected = c.connected;
        connection.engine.closeRequired = c.closeRequired;
        connection.connects = 0;
        std::string body = "one job, never twice by mistake";
        unsigned char const* bytes = reinterpret_cast<unsigned char const*>(body.data());
        // Each case reads a new reader over the same body. A second send must carry the whole body
        // again, so the client has to rewind the provider, and the loop below checks every send.
        ZVSyncMemoryReader reader(bytes, body.size());
        EXPECT_EQ(client.SetRequestBodyProvider(&reader).DoRequest("POST", "/jobs"), c.code);
        EXPECT_EQ(connection.engine.sent.size(), c.sends);
        EXPECT_EQ(connection.connects, c.connects);
        EXPECT_EQ(client.GetIOErrorCode(), c.ioError);
        for (auto const& sent : connection.engine.sent)
            EXPECT_EQ(sent.body, body);
        // Every connection borrowed from the pool must be returned, whichever way the case ended.
        EXPECT_EQ(pool.borrowed, pool.returned);
    }
}

// The file writer replaces its file only after an answer that ended: the
// client ends the writer's data only for a complete answer.
TEST_F(LegacyClientTest, AFileIsReplacedOnlyByAWholeGoodAnswer)
{
    // Whole and chunked answers give result 0 and a Commit that succeeds. A break mid-answer or a
    // lost connection gives 11, Commit fails, and the file keeps "old logo".
    struct
    {
        char const* name;
        Answer answer;
        unsigned long code;
        char const* file;
    } const cases[] = {
        {"whole", answer(200, "new logo"), 0, "new logo"},
        {"chunked", answer(200, "new logo", Answer::eChunked), 0, "new logo"},
        {"broken mid-answer", answer(200, "new logo", Answer::eBreakMidAnswer), 11, "old logo"},
        {"connection lost", answer(0, "", Answer::eBreak), 11, "old logo"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const target = dir.file("logo.png");
        zvtest::writeFile(target, "old logo");
        ZVSyncFileWriter file(target);
        connection.engine.answers = {c.answer};
        ASSERT_EQ(client.SetResponseBodyProcessor(&file).DoRequest("GET", "/logo"), c.code);
        // The test, not the client, calls Commit; it succeeds only when the client ended the
        // writer's data.
        if (c.code == 0)
            EXPECT_TRUE(file.Commit());
        else
            EXPECT_FALSE(file.Commit());
        EXPECT_EQ(zvtest::readLines(target), std::vector<std::string>{c.file});
    }
}

TEST_F(LegacyClientTest, InputsHoldForTheNextRequestOnly)
{
    std::string body = "payload";
    unsigned char const* bytes = reinterpret_cast<unsigned char const*>(body.data());
    ZVSyncMemoryReader reader(bytes, body.size());
    connection.engine.answers = {answer(200, "first"), answer(200, "second")};
    // The second "X-Job" replaces the first, so only the value "2" is sent.
    client.AddRequestHeader("X-Job", "1")
        .AddRequestHeader("X-Job", "2")
        .SetDisconnectAfterNextRequest(true)
        .SetRequestBodyProvider(&reader)
        .SetResponseBodyProcessor(&writer);
    ASSERT_EQ(client.DoRequest("PUT", "/a"), 0u);
    EXPECT_EQ(lastSent().fields, (std::map<std::string, std::string>{{"X-Job", "2"}}));
    EXPECT_TRUE(lastSent().closeAfter);
    EXPECT_EQ(lastSent().body, "payload");
    EXPECT_EQ(received(), "first");

    // This request names no inputs, so none of the first request's header, close flag, body or
    // processor carries over.
    ASSERT_EQ(client.DoRequest("GET", "/b"), 0u);
    EXPECT_TRUE(lastSent().fields.empty());
    EXPECT_FALSE(lastSent().closeAfter);
    EXPECT_EQ(lastSent().body, "");
    EXPECT_EQ(received(), "first") << "the second answer found no processor";
}

// With a pool that gives no connection, the client returns 11 and returns nothing to the pool.
// When connecting fails, the connect result (42 here) comes back unchanged, nothing is sent, and
// the connection still goes back to the pool once.
TEST_F(LegacyClientTest, WithoutAConnectionNothingIsSent)
{
    ScriptedPool empty(nullptr);
    ZVKumiroSyncHttpClient lonely(settings, &empty);
    EXPECT_EQ(lonely.DoRequest("POST", "/jobs"), 11u);
    EXPECT_EQ(empty.returned, 0);

    connection.connectResult = 42;
    EXPECT_EQ(client.DoRequest("POST", "/jobs"), 42u);
    EXPECT_TRUE(connection.engine.sent.empty());
    EXPECT_EQ(pool.returned, 1);
}

// A source that holds more than it announced cannot push bytes past the
// announced length, where the server would read them as a next request.
TEST_F(LegacyClientTest, ABodyGoesInPiecesOfAtMostOneMebibyteAndNeverPastItsLength)
{
    // kMiB is 2^20 bytes. Each case gives the bytes the source holds, the length it announces, the
    // piece sizes the reader recorded, and the bytes sent. Traced: 1 MiB + 1 announced as such is
    // read as 1 MiB then 1. With 0 announced the same 1 MiB + 1 bytes all go out. With 10 held and
    // 4 announced, one piece of 4 is read and 4 bytes are sent. With 3 MiB held and 2 MiB
    // announced, two 1 MiB pieces are read and 2 MiB are sent.
    constexpr unsigned long kMiB = 1048576;
    struct
    {
        unsigned long size;
        unsigned long announced;
        std::vector<unsigned long> pieces;
        std::size_t sent;
    } const cases[] = {
        {kMiB + 1, kMiB + 1, {kMiB, 1}, kMiB + 1},
        {kMiB, kMiB, {kMiB}, kMiB},
        {10, 10, {10}, 10},
        {kMiB + 1, 0, {kMiB, 1}, kMiB + 1},
        {10, 4, {4}, 4},
        {3 * kMiB, 2 * kMiB, {kMiB, kMiB}, 2 * kMiB},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " announced as " + std::to_string(c.announced));
        zvkumiroclienttest::CountingReader reader(c.size, c.announced);
        connection.engine.answers = {answer(200)};
        ASSERT_EQ(client.SetRequestBodyProvider(&reader).DoRequest("POST", "/big"), 0u);
        EXPECT_EQ(reader.pieces, c.pieces);
        EXPECT_EQ(lastSent().body.size(), c.sent);
    }
}

// A token provider of a test: a cache, and fetches that record their
// scopes.
class FakeTokens final : public VNT::SecurityFramework::ITokenProvider
{
public:
    // An entry that is present but empty counts as a miss, the same as a missing key.
    bool TryGetCachedToken(std::string const& key, std::string& token) override
    {
        auto const found = cache.find(key);
        if (found == cache.end() || found->second.empty())
            return false;
        token = found->second;
        return true;
    }
    void SetCachedToken(std::string const& key, std::string const& token) override { cache[key] = token; }
    // The scope is recorded before the throw, so failed fetches are counted too. Each token ends
    // in the number of fetches so far, so the first fetch gives "...-1" and later asserts can tell
    // which fetch produced a token.
    std::string GetNewToken(std::string const& scope) override
    {
        scopes.push_back(scope);
        if (failing)
            throw std::runtime_error("directory down");
        return "tok-secret-" + std::to_string(scopes.size());
    }

    // Keyed by whatever cache key the client uses; tests fill it to simulate a cached token and
    // read it to see what the client stored.
    std::map<std::string, std::string> cache;
    std::vector<std::string> scopes;
    bool failing = false;
};

// Every answer is a 401 with a Bearer challenge for scope "jobs.read jobs.write". The cached case
// is keyed "GET /jobs", method and path without the query, and the client uses that entry for the
// request to "/jobs?page=2". It then renews twice with the challenged scope, so there are three
// sends. Without a cached token the first fetch asks for scope "" and there is one renewal, so two
// sends. In both cases the caller's Basic Authorization header is replaced by the Bearer token,
// and the final 401 gives 108.
TEST_F(LegacyClientTest, ARejectedBearerTokenIsRenewedForTheChallengedScope)
{
    std::map<std::string, std::string> const challenge = {
        {"WWW-Authenticate", "Bearer realm=\"print\", scope=\"jobs.read jobs.write\""}};
    struct
    {
        char const* name;
        bool cached;
        std::vector<std::string> scopes;
        std::vector<std::string> sentTokens;
    } const cases[] = {
        {"cached first",
         true,
         {"jobs.read jobs.write", "jobs.read jobs.write"},
         {"Bearer tok-secret-0", "Bearer tok-secret-1", "Bearer tok-secret-2"}},
        {"fetched first", false, {"", "jobs.read jobs.write"}, {"Bearer tok-secret-1", "Bearer tok-secret-2"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTokens tokens;
        if (c.cached)
            tokens.cache["GET /jobs"] = "Bearer tok-secret-0";
        connection.engine.sent.clear();
        // Three answers cover the longest case; the shorter case leaves one of them unused.
        connection.engine.answers.assign(3, answer(401, "", Answer::eWhole, challenge));
        client.SetTokenProvider(&tokens).AddRequestHeader("Authorization", "Basic caller");
        EXPECT_EQ(client.DoRequest("GET", "/jobs?page=2"), 108u);
        EXPECT_EQ(client.GetResponseCode(), 401u);
        EXPECT_EQ(tokens.scopes, c.scopes);
        std::vector<std::string> sent;
        for (auto const& request : connection.engine.sent)
            sent.push_back(request.fields.at("Authorization"));
        EXPECT_EQ(sent, c.sentTokens);
    }
    // The loop's FakeTokens objects are destroyed at each iteration's end, so the fixture's client
    // is cleared of its pointer.
    client.SetTokenProvider(nullptr);
}

// Only the 403 with a Bearer challenge is sent again and gets the scripted 200, giving 0. A Basic
// challenge, a 401 with no challenge, and a 500 with a Bearer challenge each send once and give
// 108.
TEST_F(LegacyClientTest, OnlyABearerChallengeOnA401Or403IsRetried)
{
    struct
    {
        unsigned long status;
        std::map<std::string, std::string> fields;
        std::size_t sends;
    } const cases[] = {
        {403, {{"WWW-Authenticate", "Bearer error=\"insufficient_scope\""}}, 2},
        {401, {{"WWW-Authenticate", "Basic realm=\"x\""}}, 1},
        {401, {}, 1},
        {500, {{"WWW-Authenticate", "Bearer scope=\"a\""}}, 1},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.status);
        FakeTokens tokens;
        connection.engine.sent.clear();
        connection.engine.answers = {answer(c.status, "", Answer::eWhole, c.fields), answer(200)};
        client.SetTokenProvider(&tokens);
        EXPECT_EQ(client.DoRequest("POST", "/jobs"), c.sends == 2 ? 0u : 108u);
        EXPECT_EQ(connection.engine.sent.size(), c.sends);
    }
    client.SetTokenProvider(nullptr);
}

// A throwing token source is caught: the request goes out without Authorization and succeeds.
// After that the failed fetch already counts as scope 1, so the next fetch's token, ending in 2,
// is cached under "my key". The third request is served from the cache, so the scope count stays
// at 2. The trace must hold the failure and the cache hit but no token text.
TEST_F(LegacyClientTest, AFailingTokenSourceNeverEscapesAndNoTokenIsTraced)
{
    FakeTokens tokens;
    tokens.failing = true;
    connection.engine.answers = {answer(200)};
    // The cache key lasts for one request only, so it is set again before each request below.
    client.SetTokenProvider(&tokens).SetTokenProviderCacheKeyForNextRequest("my key");
    EXPECT_EQ(client.DoRequest("GET", "/jobs"), 0u);
    EXPECT_EQ(lastSent().fields.count("Authorization"), 0u);

    tokens.failing = false;
    connection.engine.answers = {answer(200)};
    ASSERT_EQ(client.SetTokenProviderCacheKeyForNextRequest("my key").DoRequest("GET", "/jobs"), 0u);
    EXPECT_EQ(tokens.cache.at("my key"), "Bearer tok-secret-2");
    connection.engine.answers = {answer(200)};
    ASSERT_EQ(client.SetTokenProviderCacheKeyForNextRequest("my key").DoRequest("GET", "/other"), 0u);
    EXPECT_EQ(lastSent().fields.at("Authorization"), "Bearer tok-secret-2");
    EXPECT_EQ(tokens.scopes.size(), 2u) << "the cached token served";

    std::string trace;
    for (auto const& line : zvtest::readLines(path))
        trace += line + "\n";
    EXPECT_NE(trace.find("Failed to get a new (initial) token due to error 'directory down'."), std::string::npos);
    EXPECT_NE(trace.find("using cached token"), std::string::npos);
    EXPECT_EQ(trace.find("tok-secret"), std::string::npos) << "a token in the trace";
}

// Each case gives the port, the authentication protocol value and the service name, and the TLS,
// protocol upgrade and certificate check settings the factory chooses. Traced: 2938 and 2942 get
// the upgrade without TLS. 2910, 2064 and 2943 get TLS. 4940 gets TLS only with protocol value 16
// or a service name, and otherwise neither TLS nor disabled checks, like port 80. The server name
// passes through unchanged in every case.
TEST(LegacyClientFactoryTest, KumiroPortsGetTheirTlsSettings)
{
    struct
    {
        unsigned short port;
        unsigned long methods;
        char const* service;
        bool tls;
        bool upgrade;
        bool certChecksOff;
    } const cases[] = {
        {2938, 16, "", false, true, true},   {2942, 0, "", false, true, true},   {2910, 0, "", true, false, true},
        {2064, 0, "", true, false, true},    {2943, 0, "", true, false, true},   {4940, 16, "", true, false, true},
        {4940, 0, "svc", true, false, true}, {4940, 0, "", false, false, false}, {80, 0, "", false, false, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::to_string(c.port) + " " + std::to_string(c.methods) + " " + c.service);
        ZVKumiroConnectionParameters settings("server.example", c.port);
        settings.AuthenticationProtocols(c.methods).ServiceName(c.service);
        auto const chosen = ZVKumiroSyncHttpClientFactory::ConnectionSettingsFor(settings);
        EXPECT_EQ(chosen.EnableSSL(), c.tls);
        EXPECT_EQ(chosen.UseTLSProtocolUpgrade(), c.upgrade);
        EXPECT_EQ(chosen.DisableDefaultCertChecks(), c.certChecksOff);
        EXPECT_STREQ(chosen.Server(), "server.example");
    }
}

} // namespace
