// The logon exchange against a scripted server: the exact bodies of each
// step (the credentials deciphered again under the session key), the
// answers that fail it, the in-band switch after a 426, both orders of
// the engine's two reports, and the log-off.
#include "ZVSyncLogon.h"
#include "ScriptedEngine.h"
#include "ZVAES.h"
#include "ZVParameterEncrypter.h"

#include <gtest/gtest.h>

#include <string>

using zvkumirotest::Answer;
using zvkumirotest::bytes;
using zvkumirotest::ScriptedEngine;

namespace {

constexpr char kAgree[] = "/ZVSecuritySystem/AgreeOnAuthenticationMethod";
constexpr char kAuthenticate[] = "/ZVSecuritySystem/DoAuthentication";
unsigned char const kSessionKey[16] = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                                       0x98, 0xa9, 0xba, 0xcb, 0xdc, 0xed, 0xfe, 0x0f};

// The server's key answer: the key as a parameter block, with its NUL.
std::string keyAnswer(unsigned char const* key, unsigned long length)
{
    ZVParameterEncrypter encrypter;
    EXPECT_EQ(encrypter.Encrypt(key, length), 0);
    std::string text;
    EXPECT_EQ(encrypter.GetEncryptedData(text), 0);
    // The NUL is appended to the answer body itself; the "key text without its NUL" failure case
    // shows the logon refuses the same text when it is missing.
    return text + '\0';
}

// Takes the body by value and deciphers that copy in place, so the recorded request keeps its
// enciphered bytes; a body that is not whole 16-byte blocks makes the EXPECT fail.
std::string deciphered(std::string body)
{
    ZvAESclass const cipher(kSessionKey);
    EXPECT_EQ(cipher.decrypt(reinterpret_cast<unsigned char*>(body.data()), body.size()), 0);
    return body;
}

Answer ok(std::string body = "")
{
    return zvkumirotest::answer(200, std::move(body));
}

class LogonTest : public ::testing::Test
{
protected:
    // The same engine object fills both of Initialize's pointers, so one script answers every
    // request and records all of them.
    LogonTest() { logon.Initialize(&engine, &engine); }

    void scriptWholeLogon(unsigned char chosen)
    {
        // Answers are used one per request: the chosen method answers the agree step, the key
        // block answers the mode step, and an empty 200 answers the credentials; each case then
        // checks that nothing is left over.
        engine.answers = {ok(bytes({0, 0, 0, chosen})), ok(keyAnswer(kSessionKey, 16)), ok()};
    }
    unsigned long logOn(wchar_t const* user, char const* passphrase, unsigned long methods)
    {
        // The second text is "never-sent": none of the bodies checked in the method cases contains
        // it, since each deciphered credentials body is compared whole.
        return logon.LogonToServer(user, L"never-sent", passphrase, methods, 5);
    }

    ScriptedEngine engine;
    ZVSyncLogon logon;
};

struct MethodCase
{
    char const* name;
    wchar_t const* user;
    char const* passphrase;
    // Method bits the caller allows: the cases pair 16 with the pass phrase and mode 2, 8 with the
    // user id and mode 1, and 24, the sum of both, with mode 1.
    unsigned long methods;
    unsigned char chosen;
    // The expected agree body: four bytes with the method value in the last one.
    std::string offered;
    std::string mode;
    // The expected deciphered body, zero-padded to whole blocks: "site-phrase" has 11 characters,
    // so 5 zeros make 16; "thirteen-char" takes 3 zeros to fill one block, while the 14 characters
    // of "fourteen-chars" are padded to 32.
    std::string credentials;
};

TEST_F(LogonTest, EachMethodSendsItsModeAndTheCredentialsUnderTheSessionKey)
{
    std::string const zeros(16, '\0');
    MethodCase const cases[] = {
        {.name = "pass phrase",
         .user = L"",
         .passphrase = "site-phrase",
         .methods = 16,
         .chosen = 16,
         .offered = bytes({0, 0, 0, 16}),
         .mode = "\x02",
         .credentials = std::string("site-phrase") + zeros.substr(0, 5)},
        {.name = "user id",
         .user = L"alice",
         .passphrase = "",
         .methods = 8,
         .chosen = 8,
         .offered = bytes({0, 0, 0, 8}),
         .mode = "\x01",
         .credentials = "alice" + zeros.substr(0, 11)},
        {.name = "both offered, both chosen: the user id wins",
         .user = L"alice",
         .passphrase = "site-phrase",
         .methods = 24,
         .chosen = 24,
         .offered = bytes({0, 0, 0, 24}),
         .mode = "\x01",
         .credentials = "alice" + zeros.substr(0, 11)},
        {.name = "a name of 13 characters fills one block",
         .user = L"thirteen-char",
         .passphrase = "",
         .methods = 8,
         .chosen = 8,
         .offered = bytes({0, 0, 0, 8}),
         .mode = "\x01",
         .credentials = "thirteen-char" + zeros.substr(0, 3)},
        {.name = "a name of 14 characters needs two",
         .user = L"fourteen-chars",
         .passphrase = "",
         .methods = 8,
         .chosen = 8,
         .offered = bytes({0, 0, 0, 8}),
         .mode = "\x01",
         .credentials = "fourteen-chars" + zeros + zeros.substr(0, 2)},
    };
    // Each case runs once for each order of the engine's two reports, so the result may not depend
    // on which arrives first.
    for (bool const answerFirst : {false, true}) {
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (answerFirst ? ", answer first" : ", readiness first"));
            // The engine is shared by all runs, so its record of sent requests is cleared before
            // each one.
            engine.sent.clear();
            engine.answerFirst = answerFirst;
            scriptWholeLogon(c.chosen);
            ASSERT_EQ(logOn(c.user, c.passphrase, c.methods), 0u);
            ASSERT_EQ(engine.sent.size(), 3u);
            EXPECT_EQ(engine.sent[0].url, kAgree);
            EXPECT_EQ(engine.sent[0].method, "POST");
            EXPECT_EQ(engine.sent[0].body, c.offered);
            EXPECT_EQ(engine.sent[1].url, kAuthenticate);
            EXPECT_EQ(engine.sent[1].body, c.mode);
            EXPECT_EQ(engine.sent[2].url, kAuthenticate);
            EXPECT_EQ(deciphered(engine.sent[2].body), c.credentials);
            EXPECT_TRUE(engine.answers.empty());
        }
    }
}

TEST_F(LogonTest, AMethodWithoutItsTextIsNotOffered)
{
    // Methods 24 allows both, but with an empty user and an empty passphrase neither is offered:
    // the agree body is all zeros, and the zero answer ends the logon with 1 after one request.
    engine.answers = {ok(bytes({0, 0, 0, 0}))};
    EXPECT_EQ(logOn(L"", "", 24), 1u);
    ASSERT_EQ(engine.sent.size(), 1u);
    EXPECT_EQ(engine.sent[0].body, bytes({0, 0, 0, 0}));
}

struct FailureCase
{
    char const* name;
    std::deque<Answer> answers;
    // How many requests go out before the failure, which shows at which step the logon stopped.
    std::size_t requests;
};

TEST_F(LogonTest, ARefusedStepOrAnAnswerOfTheWrongFormFailsWithOne)
{
    std::string const key = keyAnswer(kSessionKey, 16);
    unsigned char const longKey[17] = {};
    // The agree answer must be exactly four bytes naming a usable method, and the key block must
    // hold exactly 16 bytes, so one byte short or over fails either way; a second 426 during the
    // switch fails after two requests.
    FailureCase const cases[] = {
        {.name = "agree refused", .answers = {zvkumirotest::answer(403)}, .requests = 1},
        {.name = "a 426 to the switch itself",
         .answers = {zvkumirotest::answer(426), zvkumirotest::answer(426)},
         .requests = 2},
        {.name = "agree answer of 3 bytes", .answers = {ok(bytes({0, 0, 16}))}, .requests = 1},
        {.name = "agree answer of 5 bytes", .answers = {ok(bytes({0, 0, 0, 16, 0}))}, .requests = 1},
        {.name = "agree answer 0", .answers = {ok(bytes({0, 0, 0, 0}))}, .requests = 1},
        {.name = "no usable method", .answers = {ok(bytes({0, 0, 0, 4}))}, .requests = 1},
        {.name = "mode refused", .answers = {ok(bytes({0, 0, 0, 16})), zvkumirotest::answer(500)}, .requests = 2},
        {.name = "key text without its NUL",
         .answers = {ok(bytes({0, 0, 0, 16})), ok(key.substr(0, key.size() - 1))},
         .requests = 2},
        {.name = "key of 15 bytes",
         .answers = {ok(bytes({0, 0, 0, 16})), ok(keyAnswer(kSessionKey, 15))},
         .requests = 2},
        {.name = "key of 17 bytes", .answers = {ok(bytes({0, 0, 0, 16})), ok(keyAnswer(longKey, 17))}, .requests = 2},
        {.name = "key text that is no block", .answers = {ok(bytes({0, 0, 0, 16})), ok("XYZ\0")}, .requests = 2},
        {.name = "credentials refused",
         .answers = {ok(bytes({0, 0, 0, 16})), ok(key), zvkumirotest::answer(401)},
         .requests = 3},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        engine.sent.clear();
        engine.answers = c.answers;
        // Each case ends in 1 whichever step fails, and the request count shows the logon went no
        // further than that step.
        EXPECT_EQ(logOn(L"alice", "site-phrase", 16), 1u);
        EXPECT_EQ(engine.sent.size(), c.requests);
    }
}

TEST_F(LogonTest, AServerThatNeverAnswersGivesTheWaitsTimeOut)
{
    // No answers are scripted, so the agree request gets none; the logon returns 13 after that one
    // request instead of going on.
    EXPECT_EQ(logOn(L"", "site-phrase", 16), 13u);
    EXPECT_EQ(engine.sent.size(), 1u);
}

TEST_F(LogonTest, A426SwitchesToTLSAndRepeatsTheInterruptedRequest)
{
    for (bool const answerFirst : {false, true}) {
        SCOPED_TRACE(answerFirst ? "answer first" : "readiness first");
        engine.sent.clear();
        engine.answerFirst = answerFirst;
        // The 426 to the first agree starts the OPTIONS switch; after its empty 200 the whole
        // logon runs again, five requests in all.
        engine.answers = {zvkumirotest::answer(426), ok(), ok(bytes({0, 0, 0, 16})), ok(keyAnswer(kSessionKey, 16)),
                          ok()};
        ASSERT_EQ(logOn(L"", "site-phrase", 16), 0u);
        ASSERT_EQ(engine.sent.size(), 5u);
        EXPECT_EQ(engine.sent[1].method, "OPTIONS");
        EXPECT_EQ(engine.sent[1].url, "*");
        EXPECT_EQ(engine.sent[1].body, "");
        EXPECT_EQ(engine.sent[1].fields,
                  (std::map<std::string, std::string>{{"Connection", "Upgrade"}, {"Upgrade", "TLS/1.0"}}));
        EXPECT_EQ(engine.sent[2].url, kAgree);
        // The interrupted agree request is sent again with the same body.
        EXPECT_EQ(engine.sent[2].body, engine.sent[0].body);
        EXPECT_EQ(engine.sent[3].body, "\x02");
    }
}

TEST_F(LogonTest, LogOffDiscardsTheCredentialsWithAnEmptyBody)
{
    struct
    {
        char const* name;
        unsigned long status;
        unsigned long result;
    } const cases[] = {{"confirmed", 200, 0}, {"refused", 500, 1}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        engine.sent.clear();
        engine.answers = {zvkumirotest::answer(c.status)};
        EXPECT_EQ(logon.LogoffFromServer(15), c.result);
        ASSERT_EQ(engine.sent.size(), 1u);
        EXPECT_EQ(engine.sent[0].url, "/ZVSecuritySystem/DiscardCredentials");
        EXPECT_EQ(engine.sent[0].body, "");
    }
}

TEST_F(LogonTest, ALogonThatCannotBeSentReturnsTheSendCode)
{
    // When the engine's send fails with 7, the logon returns that 7 unchanged instead of its own
    // failure code of 1.
    engine.sendResult = 7;
    EXPECT_EQ(logOn(L"", "site-phrase", 16), 7u);
    ZVSyncLogon unbound;
    EXPECT_EQ(unbound.LogonToServer(L"", L"", "site-phrase", 16, 5), 7u);
}

} // namespace
