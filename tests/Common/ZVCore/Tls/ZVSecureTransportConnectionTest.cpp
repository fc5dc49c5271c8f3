// A client session against a TLS server on memory buffers: certificate
// verification, the read function's contract, records cut into small
// pieces, and both ways of closing.
#include "ZVSecureTransportConnection.h"
#include "ScopedEnv.h"
#include "TlsTestKit.h"
#include "TraceFileFixture.h"
#include "ZVSecureTransportClientConnectionManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

using zvtlstest::MemoryServer;

// Drains every byte of ciphertext the client has queued, in blocks of at most piece bytes, and
// returns them joined; the loop stops at the first call that gives 0 or less, so an extraction
// error looks the same as having nothing to send.
std::string extractAll(ZVSSLConnectionIf& client, int piece)
{
    std::string out;
    std::string block(static_cast<std::size_t>(piece), '\0');
    int got = 0;
    // The block is reused on each call; only the first got bytes of it are appended, so a short
    // last extraction adds no stale bytes from the block before.
    while ((got = client.extract_ciphertext(block.data(), piece)) > 0)
        out.append(block.data(), static_cast<std::size_t>(got));
    return out;
}

// Injects in pieces; false when the session failed on one.
bool injectAll(ZVSSLConnectionIf& client, std::string const& bytes, std::size_t piece)
{
    // The last piece is whatever remains: 10 bytes in pieces of 4 go in as 4, 4 and 2. Only a
    // negative return counts as a failure; a count shorter than the piece is not checked.
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        if (client.inject_ciphertext(bytes.data() + at, static_cast<int>(std::min(piece, bytes.size() - at))) < 0)
            return false;
    return true;
}

// Moves ciphertext both ways in pieces of at most piece bytes until it
// stops flowing; false when the client failed.
bool pump(ZVSSLConnectionIf& client, MemoryServer& server, int piece)
{
    // Each round sends the client's output to the server and injects the server's reply back, so a
    // handshake advances one flight per round until neither side has anything more to say.
    for (;;) {
        std::string const out = extractAll(client, piece);
        if (!out.empty())
            server.receive(out);
        std::string const back = server.send();
        if (!injectAll(client, back, static_cast<std::size_t>(piece)))
            return false;
        // Both directions must be idle: an empty client output alone does not end the loop,
        // because the server may still be sending records the client has to take in.
        if (out.empty() && back.empty())
            return true;
    }
}

// Owns one client connection built by its own manager from the peer name and the certificate check
// mode; client stays null when the manager refuses to make a connection, as the over-long peer
// name test expects.
struct Session
{
    explicit Session(std::string const& peerName, int mode = 1)
    {
        ZVSSLClientConnectionManagerInitOnDemand::Init init;
        init.peerName = peerName;
        init.certificateCheckMode = mode;
        manager.Initialize(init);
        client.reset(manager.GetConnection());
    }
    // Ownership is taken back out of the unique_ptr, so the connection is handed to the manager's
    // ReleaseConnection instead of being deleted directly; when construction failed, this passes a
    // null pointer.
    ~Session() { manager.ReleaseConnection(client.release()); }

    ZVSSLClientConnectionManagerInitOnDemand manager;
    std::unique_ptr<ZVSSLConnectionIf> client;
};

class SecureTransportSession : public zvtest::TraceFileTest
{
protected:
    // Every test of this fixture trusts the test CA for its whole run; a case can point
    // SSL_CERT_FILE elsewhere with a ScopedEnv of its own.
    zvtest::ScopedEnv trustTestCA{"SSL_CERT_FILE", zvtlstest::certificateFile("ca.pem").c_str()};
};

struct VerifyCase
{
    char const* certificate;
    char const* peerName;
    int mode;
    bool connects;
    // Empty whenever connects is true; for a failure it is the text that must follow "error status
    // " in the traced handshake error.
    char const* failure; // the traced status and text
    // When false, the case points SSL_CERT_FILE at none.pem, so even the trusted certificate's
    // chain has no known root.
    bool trustTestCA = true;
};

TEST_F(SecureTransportSession, VerificationFollowsTheCertificateTheNameAndTheSwitch)
{
    // Mode 1 refuses each bad certificate or name with its own traced status, while mode 0
    // connects to the self-signed and other-name certificates and with an empty peer name, and
    // mode 2 connects to the expired one.
    VerifyCase const cases[] = {
        {.certificate = "trusted", .peerName = "localhost", .mode = 1, .connects = true, .failure = ""},
        {.certificate = "trusted", .peerName = "127.0.0.1", .mode = 1, .connects = true, .failure = ""},
        {.certificate = "trusted",
         .peerName = "127.0.0.2",
         .mode = 1,
         .connects = false,
         .failure = "-9843 (peer host name mismatch)"},
        {.certificate = "trusted",
         .peerName = "localhost",
         .mode = 1,
         .connects = false,
         .failure = "-9813 (cert chain not verified by root)",
         .trustTestCA = false},
        {.certificate = "self",
         .peerName = "localhost",
         .mode = 1,
         .connects = false,
         .failure = "-9812 (valid cert chain, untrusted root)"},
        {.certificate = "expired",
         .peerName = "localhost",
         .mode = 1,
         .connects = false,
         .failure = "-9814 (chain had an expired cert)"},
        {.certificate = "other",
         .peerName = "localhost",
         .mode = 1,
         .connects = false,
         .failure = "-9843 (peer host name mismatch)"},
        {.certificate = "self", .peerName = "localhost", .mode = 0, .connects = true, .failure = ""},
        {.certificate = "expired", .peerName = "localhost", .mode = 2, .connects = true, .failure = ""},
        {.certificate = "other", .peerName = "localhost", .mode = 0, .connects = true, .failure = ""},
        {.certificate = "self", .peerName = "", .mode = 0, .connects = true, .failure = ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.certificate) + " as " + c.peerName + " in mode " + std::to_string(c.mode));
        // This inner ScopedEnv overrides the fixture's value for this case only, which is how the
        // case without the test CA is set up.
        zvtest::ScopedEnv store("SSL_CERT_FILE", c.trustTestCA ? zvtlstest::certificateFile("ca.pem").c_str()
                                                               : zvtlstest::certificateFile("none.pem").c_str());
        MemoryServer server(c.certificate);
        Session session(c.peerName, c.mode);
        ASSERT_NE(session.client, nullptr);
        // Pieces of 16384 bytes hand each flight over whole, so the result depends only on
        // verification and not on how the records are cut.
        EXPECT_EQ(pump(*session.client, server, 16384), c.connects);
        if (c.connects) {
            // A one-byte write succeeds only on a finished handshake; the server must then report
            // itself connected as well.
            EXPECT_EQ(session.client->write_plaintext("x", 1), 1);
            EXPECT_TRUE(server.connected());
        } else {
            // A refused handshake is recognised by its trace line in the fixture's trace file at
            // path, not by any return value of the session.
            EXPECT_NE(
                zvtest::readAll(path).find(
                    std::string("[ZVSecureTransportConnection::HandleResult] SSLHandshake returned error status ") +
                    c.failure),
                std::string::npos);
        }
    }
}

// The read callback either hands out every requested byte or none: with only 3 of 5 bytes buffered
// it reports errSSLWouldBlock, sets length to 0 and keeps asking for input; with all 5 there it
// returns them and stops asking.
TEST_F(SecureTransportSession, TheReadFunctionHandsOutAWholeRequestOrNothing)
{
    MemoryServer server("trusted");
    Session session("localhost");
    ASSERT_TRUE(pump(*session.client, server, 16384));
    char sink[64];
    // A read with no data waiting takes in what the server sent after the handshake, so the next
    // send() returns only the "hello" record.
    ASSERT_EQ(session.client->read_plaintext(sink, sizeof sink), 0); // takes the session tickets in
    server.writePlain("hello");
    std::string const record = server.send();
    ASSERT_GT(record.size(), 5u);
    auto& client = static_cast<ZVSecureTransportConnection&>(*session.client);

    EXPECT_EQ(client.inject_ciphertext(record.data(), 3), 3);
    char out[5] = {};
    size_t length = 5;
    // The static callback is called directly with the connection as its context, bypassing
    // SSLRead, so its own contract can be checked.
    EXPECT_EQ(ZVSecureTransportConnection::zvSSLReadFunc(&client, out, &length), errSSLWouldBlock);
    EXPECT_EQ(length, 0u);
    EXPECT_TRUE(client.want_read());

    // The buffer now holds 3 + 2 = 5 bytes, exactly the 5 the callback asks for.
    EXPECT_EQ(client.inject_ciphertext(record.data() + 3, 2), 2);
    length = 5;
    EXPECT_EQ(ZVSecureTransportConnection::zvSSLReadFunc(&client, out, &length), 0);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(std::string(out, 5), record.substr(0, 5));
    EXPECT_FALSE(client.want_read());
}

// A read before the handshake has started returns 0 plaintext, yet drives the handshake: a
// ClientHello is queued for extraction and the session then waits for the server's answer.
TEST_F(SecureTransportSession, ReadingBeforeTheHandshakeEndsOnlyAdvancesIt)
{
    Session session("localhost");
    char buffer[16];
    EXPECT_EQ(session.client->read_plaintext(buffer, sizeof buffer), 0);
    EXPECT_TRUE(session.client->want_write());
    std::string const hello = extractAll(*session.client, 10);
    ASSERT_FALSE(hello.empty());
    EXPECT_EQ(hello[0], '\x16'); // a handshake record: the ClientHello
    EXPECT_TRUE(session.client->want_read());
}

// Each piece is as small as a network read may be: the session waits for
// the rest of every record and never loses a byte.
TEST_F(SecureTransportSession, RecordsCutIntoSmallPiecesArriveWholeBothWays)
{
    // 40000 bytes of a non-repeating pattern need more than one TLS record, so the test covers
    // pieces that cross record boundaries.
    std::string message(40000, '\0');
    for (std::size_t i = 0; i < message.size(); ++i)
        message[i] = static_cast<char>(i * 7 % 253);
    for (int const piece : {1, 5, 333}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        MemoryServer server("trusted");
        Session session("localhost");
        ASSERT_TRUE(pump(*session.client, server, piece));

        server.writePlain(message);
        std::string const ciphertext = server.send();
        std::string received;
        char block[65536];
        // Each read follows one injected piece; a piece that does not finish a record must yield 0
        // bytes rather than an error, so ASSERT_GE catches any failure on a partial record.
        for (std::size_t at = 0; at < ciphertext.size(); at += static_cast<std::size_t>(piece)) {
            int const size = static_cast<int>(std::min<std::size_t>(piece, ciphertext.size() - at));
            ASSERT_EQ(session.client->inject_ciphertext(ciphertext.data() + at, size), size);
            int const got = session.client->read_plaintext(block, sizeof block);
            ASSERT_GE(got, 0);
            received.append(block, static_cast<std::size_t>(got));
        }
        EXPECT_EQ(received, message);

        // The whole message goes out in one write, and the server must read the same bytes back
        // from ciphertext extracted piece by piece.
        EXPECT_EQ(session.client->write_plaintext(message.data(), static_cast<int>(message.size())),
                  static_cast<int>(message.size()));
        server.receive(extractAll(*session.client, piece));
        bool closed = false;
        EXPECT_EQ(server.readPlain(closed), message);
    }
}

// The peer's close_notify is a clean end of the plaintext, never an error.
TEST_F(SecureTransportSession, OurCloseIsSentAndThePeersCloseEndsThePlaintext)
{
    // Our own close: shutdown returns 0 and sends close_notify, shutting_down is true only until
    // shutdown_is_complete has been asked, and the server sees the stream as closed.
    MemoryServer server("trusted");
    Session session("localhost");
    ASSERT_TRUE(pump(*session.client, server, 16384));
    ZVSSLConnectionIf& client = *session.client;
    EXPECT_FALSE(client.shutting_down());
    EXPECT_EQ(client.shutdown(true), 0);
    EXPECT_TRUE(client.shutting_down());
    EXPECT_TRUE(client.shutdown_is_complete());
    EXPECT_FALSE(client.shutting_down());
    server.receive(extractAll(client, 16384));
    bool closed = false;
    server.readPlain(closed);
    EXPECT_TRUE(closed);

    // A second pair tests the peer's close: reads return 0 before and after shutting_down turns
    // true, and no SSLRead error reaches the trace.
    MemoryServer closing("trusted");
    Session other("localhost");
    ASSERT_TRUE(pump(*other.client, closing, 16384));
    closing.close();
    ASSERT_TRUE(injectAll(*other.client, closing.send(), 16384));
    char buffer[16];
    EXPECT_EQ(other.client->read_plaintext(buffer, sizeof buffer), 0);
    EXPECT_TRUE(other.client->shutting_down());
    EXPECT_EQ(other.client->read_plaintext(buffer, sizeof buffer), 0);
    EXPECT_EQ(zvtest::readAll(path).find("SSLRead returned error status"), std::string::npos);
}

TEST_F(SecureTransportSession, ASettingThatFailsFailsTheSession)
{
    // A 300-character peer name makes SSLSetPeerDomainName fail with status -50, which leaves the
    // manager without a connection to give out.
    Session tooLong(std::string(300, 'a'));
    EXPECT_EQ(tooLong.client, nullptr);
    EXPECT_NE(zvtest::readAll(path).find("SSLSetPeerDomainName returned error status -50"), std::string::npos);
}

// Our server session, presenting the test certificate's identity, and our
// client session reach each other and carry data; without an identity the
// server session cannot be set up.
TEST_F(SecureTransportSession, OurServerSessionAnswersOurClient)
{
    // Sets up a server session from the test certificate's identity chain (0 on success) and shows
    // that an empty chain makes InitializeAsServer return 1.
    CFArrayRef const chain = zvtlstest::identityChain("trusted", "trusted");
    ASSERT_NE(chain, nullptr);
    ZVSecureTransportConnection server;
    ASSERT_EQ(server.InitializeAsServer(chain, nullptr, nullptr), 0);
    CFRelease(chain);
    CFArrayRef const empty = CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks);
    ZVSecureTransportConnection refused;
    EXPECT_EQ(refused.InitializeAsServer(empty, nullptr, nullptr), 1);
    CFRelease(empty);

    Session client("localhost");
    ASSERT_NE(client.client, nullptr);
    // Carries each side's output to the other for at most 10 rounds, ending early on the first
    // round in which neither side has anything to send.
    auto crossOver = [&] {
        for (int round = 0; round < 10; ++round) {
            std::string const out = extractAll(*client.client, 4096);
            std::string const back = extractAll(server, 4096);
            if (out.empty() && back.empty())
                return;
            EXPECT_TRUE(injectAll(server, out, 4096));
            EXPECT_TRUE(injectAll(*client.client, back, 4096));
        }
    };
    crossOver();
    EXPECT_EQ(client.client->write_plaintext("hello", 5), 5);
    crossOver();
    char received[8] = {};
    EXPECT_EQ(server.read_plaintext(received, 5), 5);
    EXPECT_EQ(std::string(received, 5), "hello");
}

// Whether a manager set up so gives out a session for localhost.
bool makesSession(ZVSSLClientConnectionManagerInitOnDemand::Init init)
{
    // Any peer name set by the caller is overwritten; the connection is handed back at once, even
    // when it is null, and only whether one was made is returned.
    init.peerName = "localhost";
    ZVSSLClientConnectionManagerInitOnDemand manager;
    manager.Initialize(init);
    ZVSSLConnectionIf* session = manager.GetConnection();
    manager.ReleaseConnection(session);
    return session != nullptr;
}

TEST(SecureTransportManagers, TheLibraryChoiceDecidesWhetherSessionsAreMade)
{
    struct Case
    {
        int library;
        bool made;
    };
    // Library values 2, 7 and 0 yield a session and 3 does not; the test asserts only these
    // outcomes.
    for (Case const c : {Case{2, true}, Case{3, false}, Case{7, true}, Case{0, true}}) {
        SCOPED_TRACE("library " + std::to_string(c.library));
        ZVSSLClientConnectionManagerInitOnDemand::Init init;
        init.library = c.library;
        EXPECT_EQ(makesSession(init), c.made);
    }
}

// A mode the transport does not know would check nothing: no session.
TEST(SecureTransportManagers, OnlyTheKnownCertificateModesMakeSessions)
{
    struct Case
    {
        int mode;
        bool made;
    };
    // Only modes 0, 1 and 2 yield a session; 3, -1 and 99 yield none.
    for (Case const c :
         {Case{0, true}, Case{1, true}, Case{2, true}, Case{3, false}, Case{-1, false}, Case{99, false}}) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        ZVSSLClientConnectionManagerInitOnDemand::Init init;
        init.certificateCheckMode = c.mode;
        EXPECT_EQ(makesSession(init), c.made);
    }
}

} // namespace

namespace {

// Verbose tracing writes counts and states, never the bytes themselves.
TEST_F(SecureTransportSession, VerboseTracingNeverWritesPlaintext)
{
    // The secret is a distinctive string, so finding it anywhere in the trace would mean the
    // plaintext itself was logged.
    std::string const secret = "plaintext-that-must-stay-private-4711";
    MemoryServer server("trusted");
    Session session("localhost");
    session.client->SetVerboseLogging(true);
    ASSERT_TRUE(pump(*session.client, server, 16384));
    ASSERT_EQ(session.client->write_plaintext(secret.data(), static_cast<int>(secret.size())),
              static_cast<int>(secret.size()));
    server.receive(extractAll(*session.client, 16384));
    bool closed = false;
    ASSERT_EQ(server.readPlain(closed), secret);
    server.writePlain(secret);
    ASSERT_TRUE(injectAll(*session.client, server.send(), 16384));
    char buffer[128];
    ASSERT_EQ(session.client->read_plaintext(buffer, sizeof buffer), static_cast<int>(secret.size()));

    std::string const traced = zvtest::readAll(path);
    // Verbose tracing must show the read_plaintext entry and an "accepted " count, while the
    // secret never appears in either direction.
    EXPECT_NE(traced.find("ZVSecureTransportConnection::read_plaintext"), std::string::npos);
    EXPECT_NE(traced.find("accepted "), std::string::npos);
    EXPECT_EQ(traced.find(secret), std::string::npos);
}

} // namespace
