// SecureTransport's own calls, with I/O functions over memory, against a
// TLS server on memory buffers: the break on server authentication and the
// peer trust it lends, and the settings a context refuses.
#include "SecureTransport.h"
#include "CFData.h"
#include "ScopedEnv.h"
#include "SecCertificate.h"
#include "SecIdentity.h"
#include "TempDir.h"
#include "TlsTestKit.h"

#include <gtest/gtest.h>

#include <openssl/pem.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using zvtlstest::MemoryServer;

// The two directions of ciphertext between a context and the server.
struct Wire
{
    // Bytes the context wrote, waiting to be carried to its peer; the tests hand them over and
    // clear them.
    std::string toServer;
    // Bytes delivered to the context, consumed from the front by read.
    std::string toClient;

    // Serves a read only when the whole requested length is already buffered, so a record is never
    // taken in pieces. Example: with 5 bytes buffered and 7 asked for, length becomes 0,
    // would-block is returned and all 5 bytes stay for a later call.
    static OSStatus read(SSLConnectionRef connection, void* data, size_t* length)
    {
        auto wire = static_cast<Wire*>(const_cast<void*>(connection));
        if (wire->toClient.size() < *length) {
            *length = 0;
            return errSSLWouldBlock;
        }
        wire->toClient.copy(static_cast<char*>(data), *length);
        // Erasing what was copied makes each byte reach the context exactly once.
        wire->toClient.erase(0, *length);
        return 0;
    }
    // Accepts every byte at once and leaves length unchanged, so a write never blocks or comes up
    // short.
    static OSStatus write(SSLConnectionRef connection, void const* data, size_t* length)
    {
        static_cast<Wire*>(const_cast<void*>(connection))->toServer.append(static_cast<char const*>(data), *length);
        return 0;
    }
};

// EXPECT rather than ASSERT, so a failed setting is recorded and the context is still returned for
// the caller to release.
SSLContextRef clientContext(Wire& wire, char const* peerName)
{
    SSLContextRef context = SSLCreateContext(kCFAllocatorDefault, kSSLClientSide, kSSLStreamType);
    EXPECT_EQ(SSLSetIOFuncs(context, Wire::read, Wire::write), 0);
    EXPECT_EQ(SSLSetConnection(context, &wire), 0);
    EXPECT_EQ(SSLSetPeerDomainName(context, peerName, std::strlen(peerName)), 0);
    return context;
}

// Runs the handshake; every status other than would-block is reported.
std::vector<OSStatus> handshake(SSLContextRef context, Wire& wire, MemoryServer& server)
{
    // Only statuses other than would-block are collected, so the tests can compare the whole
    // sequence, for example {errSSLServerAuthCompleted, 0} for a break followed by success.
    std::vector<OSStatus> seen;
    for (int round = 0; round < 20; ++round) {
        OSStatus const status = SSLHandshake(context);
        if (status != errSSLWouldBlock)
            seen.push_back(status);
        // The server-auth break is recorded and the loop goes on, so the next SSLHandshake call
        // resumes past it. Any other status ends the run.
        if (status != errSSLWouldBlock && status != errSSLServerAuthCompleted)
            return seen;
        // std::exchange empties toServer while handing its bytes over, so nothing is delivered
        // twice. The server's reply is appended for the next round.
        server.receive(std::exchange(wire.toServer, ""));
        wire.toClient += server.send();
    }
    // Reached only after 20 rounds without an ending status; the statuses seen so far are
    // returned.
    return seen;
}

// Returns the DER bytes of the first PEM certificate in the file. A missing file or unreadable
// certificate gives an empty string, because the length is clamped to zero when i2d_X509 reports
// none.
std::string derOf(std::string const& pemFile)
{
    FILE* file = std::fopen(pemFile.c_str(), "r");
    X509* certificate = file != nullptr ? PEM_read_X509(file, nullptr, nullptr, nullptr) : nullptr;
    if (file != nullptr)
        std::fclose(file);
    unsigned char* der = nullptr;
    int const length = i2d_X509(certificate, &der);
    std::string bytes(reinterpret_cast<char*>(der), length > 0 ? static_cast<std::size_t>(length) : 0);
    // The DER buffer and the certificate were allocated by OpenSSL and are freed with its own
    // calls.
    OPENSSL_free(der);
    X509_free(certificate);
    return bytes;
}

// Names the certificate the server presents; the test also loads "<name>.pem" to compare its
// bytes.
struct TrustCase
{
    char const* certificate;
};

TEST(SecureTransport, TheBreakOnServerAuthenticationLendsThePeersTrustOnceThenGoesOn)
{
    // Points the trust store file at the test CA, so "trusted" would verify while the others would
    // not.
    zvtest::ScopedEnv store("SSL_CERT_FILE", zvtlstest::certificateFile("ca.pem").c_str());
    // Every case expects the same statuses, so with the break set the handshake finishes whether
    // or not the certificate would verify.
    TrustCase const cases[] = {
        {"trusted"},
        {"self"},
        {"expired"},
        {"other"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.certificate);
        Wire wire;
        MemoryServer server(c.certificate);
        SSLContextRef context = clientContext(wire, "localhost");
        // The option must be set before the first SSLHandshake call to take effect on this
        // handshake.
        ASSERT_EQ(SSLSetSessionOption(context, kSSLSessionOptionBreakOnServerAuth, true), 0);
        SecTrustRef trust = nullptr;
        // Before any server bytes arrive, there is no trust to copy.
        EXPECT_EQ(SSLCopyPeerTrust(context, &trust), errSecParam); // nothing received yet

        std::vector<OSStatus> const seen = handshake(context, wire, server);
        EXPECT_EQ(seen, (std::vector<OSStatus>{errSSLServerAuthCompleted, 0}));
        // Even after success, the trust holds the certificate the server sent.
        ASSERT_EQ(SSLCopyPeerTrust(context, &trust), 0);
        EXPECT_EQ(SecTrustGetCertificateCount(trust), 1);
        CFDataRef data = SecCertificateCopyData(SecTrustGetCertificateAtIndex(trust, 0));
        EXPECT_EQ(std::string(reinterpret_cast<char const*>(CFDataGetBytePtr(data)),
                              static_cast<std::size_t>(CFDataGetLength(data))),
                  derOf(zvtlstest::certificateFile(std::string(c.certificate) + ".pem")));
        // An index past the last certificate gives null.
        EXPECT_EQ(SecTrustGetCertificateAtIndex(trust, 1), nullptr);
        SecKeyRef key = SecTrustCopyPublicKey(trust);
        EXPECT_NE(key, nullptr);
        // Only the objects obtained by Copy calls are released; the certificate taken by index is
        // not.
        for (CFTypeRef object : {CFTypeRef(key), CFTypeRef(data), CFTypeRef(trust)})
            CFRelease(object);
        SSLSessionState state = kSSLIdle;
        EXPECT_EQ(SSLGetSessionState(context, &state), 0);
        EXPECT_EQ(state, kSSLConnected);
        CFRelease(context);
    }
}

// A FIFO in place of the system's trust store: whatever opens it to read
// the store is let through (it reads an empty store) and noted.
class TrustStoreWatch
{
public:
    // A thread keeps opening the FIFO's write end without blocking. Such an open fails until some
    // process holds the read end, so a success means the store was opened for reading. Closing the
    // writer at once gives that reader end of file, an empty store.
    TrustStoreWatch()
    {
        EXPECT_EQ(::mkfifo(m_path.c_str(), 0600), 0);
        m_watcher = std::thread([this] {
            while (!m_stop) {
                int const writer = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (writer >= 0) {
                    m_read = true;
                    ::close(writer);
                }
                // Polls every millisecond until m_stop is set.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~TrustStoreWatch()
    {
        // The thread is stopped and joined before the members it uses are destroyed.
        m_stop = true;
        m_watcher.join();
    }
    // Copying is deleted because the thread captures this.
    TrustStoreWatch(TrustStoreWatch const&) = delete;
    TrustStoreWatch& operator=(TrustStoreWatch const&) = delete;

    std::string const& path() const { return m_path; }
    bool read() const { return m_read; }

private:
    zvtest::TempDir m_folder;
    // Initialised from m_folder, which is declared earlier and so is constructed first.
    std::string const m_path = m_folder.file("store.pem");
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_read{false};
    // Default-constructed, then started in the constructor body once every other member exists.
    std::thread m_watcher;
};

TEST(SecureTransport, AClientReadsTheSystemTrustStoreOnlyWhenItChecksThePeerAgainstIt)
{
    struct StoreCase
    {
        char const* name;
        bool breakOnServerAuth;
        bool verify;
        bool storeRead;
    };
    // Only a verifying client without the break opens the store.
    StoreCase const cases[] = {
        {"verifying", false, true, true},
        {"break on server authentication", true, true, false},
        {"without verification", false, false, false},
    };
    zvtest::TempDir emptyFolder;
    // An empty certificate folder makes the FIFO the only source of trusted certificates.
    zvtest::ScopedEnv folder("SSL_CERT_DIR", emptyFolder.path().c_str());
    for (StoreCase const& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh watch for each case, so the read flag reflects only that case.
        TrustStoreWatch watch;
        zvtest::ScopedEnv store("SSL_CERT_FILE", watch.path().c_str());
        Wire wire;
        MemoryServer server("trusted");
        SSLContextRef context = clientContext(wire, "localhost");
        ASSERT_EQ(SSLSetSessionOption(context, kSSLSessionOptionBreakOnServerAuth, c.breakOnServerAuth), 0);
        ASSERT_EQ(SSLSetEnableCertVerify(context, c.verify), 0);
        std::vector<OSStatus> const seen = handshake(context, wire, server);
        // Guards back() below against an empty sequence.
        ASSERT_FALSE(seen.empty());
        // From an empty store nothing is trusted; unread, it costs nothing.
        EXPECT_EQ(seen.back() == 0, !c.storeRead);
        EXPECT_EQ(watch.read(), c.storeRead);
        CFRelease(context);
    }
}

TEST(SecureTransport, OnlyTls12And13CanBeSpoken)
{
    struct Case
    {
        SSLProtocol protocol;
        Boolean enable;
        OSStatus status;
    };
    // Enabling anything older than TLS 1.2 is refused; disabling an old version is accepted, and
    // so is enabling TLS 1.2.
    Case const cases[] = {
        {kSSLProtocol2, true, errSSLBadConfiguration},
        {kSSLProtocol3, true, errSSLBadConfiguration},
        {kTLSProtocol1, true, errSSLBadConfiguration},
        {kTLSProtocol11, true, errSSLBadConfiguration},
        {kSSLProtocol2, false, 0},
        {kTLSProtocol12, true, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.protocol));
        SSLContextRef context = SSLCreateContext(kCFAllocatorDefault, kSSLClientSide, kSSLStreamType);
        EXPECT_EQ(SSLSetProtocolVersionEnabled(context, c.protocol, c.enable), c.status);
        CFRelease(context);
    }
    SSLContextRef context = SSLCreateContext(kCFAllocatorDefault, kSSLClientSide, kSSLStreamType);
    EXPECT_EQ(SSLSetProtocolVersionEnabled(context, kTLSProtocol13, false), 0);
    // With TLS 1.3 already off, turning TLS 1.2 off would leave no version to speak, so it is
    // refused.
    EXPECT_EQ(SSLSetProtocolVersionEnabled(context, kTLSProtocol12, false), errSSLBadConfiguration);
    CFRelease(context);
}

TEST(SecureTransport, WithTls13OffTheSessionSpeaksTls12AndItsSettingsAreFixed)
{
    Wire wire;
    MemoryServer server("self");
    SSLContextRef context = clientContext(wire, "localhost");
    ASSERT_EQ(SSLSetEnableCertVerify(context, false), 0);
    ASSERT_EQ(SSLSetProtocolVersionEnabled(context, kTLSProtocol13, false), 0);
    // A single status of 0: no break was set, so the handshake runs straight through.
    EXPECT_EQ(handshake(context, wire, server), std::vector<OSStatus>{0});
    EXPECT_EQ(server.version(), TLS1_2_VERSION);
    // Once the handshake is done, changing verification or the peer name is refused.
    EXPECT_EQ(SSLSetEnableCertVerify(context, true), errSSLBadConfiguration);
    EXPECT_EQ(SSLSetPeerDomainName(context, "x", 1), errSSLBadConfiguration);
    CFRelease(context);
}

TEST(SecureTransport, APeerNameThatCannotBeSentIsRefused)
{
    SSLContextRef context = SSLCreateContext(kCFAllocatorDefault, kSSLClientSide, kSSLStreamType);
    // Ten bytes with a NUL inside, which a name on the wire cannot carry.
    std::string const withNul("local\0host", 10);
    EXPECT_EQ(SSLSetPeerDomainName(context, withNul.data(), withNul.size()), errSecParam);
    // A name of 256 bytes is refused.
    std::string const tooLong(256, 'a');
    EXPECT_EQ(SSLSetPeerDomainName(context, tooLong.data(), tooLong.size()), errSecParam);
    CFRelease(context);
}

// A server session presents the identity made of a certificate and its key;
// the client verifies it against the test CA; data then flows. A key that
// is not the certificate's makes no identity, an array without one is
// refused, and a server without one cannot start.
TEST(SecureTransport, AServerPresentsItsIdentityToAVerifyingClient)
{
    zvtest::ScopedEnv store("SSL_CERT_FILE", zvtlstest::certificateFile("ca.pem").c_str());
    // A key that does not match the certificate yields no identity.
    EXPECT_EQ(zvtlstest::identityChain("trusted", "other"), nullptr);
    CFArrayRef const chain = zvtlstest::identityChain("trusted", "trusted");
    ASSERT_NE(chain, nullptr);
    CFTypeRef certificate[] = {zvtlstest::importPEM(zvtlstest::certificateFile("trusted.pem"))};
    CFArrayRef const wrong = CFArrayCreate(nullptr, certificate, 1, &kCFTypeArrayCallBacks);

    Wire wire;
    Wire back; // the server's: it reads from toClient and writes to toServer
    SSLContextRef server = nullptr;
    ASSERT_EQ(SSLNewContext(true, &server), 0);
    EXPECT_EQ(SSLSetIOFuncs(server, Wire::read, Wire::write), 0);
    EXPECT_EQ(SSLSetConnection(server, &back), 0);
    // An array holding only a certificate, with no identity, is refused; the context is left
    // without one, so its handshake fails.
    EXPECT_EQ(SSLSetCertificate(server, wrong), errSecParam);
    EXPECT_EQ(SSLHandshake(server), errSSLBadConfiguration);
    SSLDisposeContext(server);
    // A new context replaces the disposed one and is given the valid identity chain.
    ASSERT_EQ(SSLNewContext(true, &server), 0);
    EXPECT_EQ(SSLSetIOFuncs(server, Wire::read, Wire::write), 0);
    EXPECT_EQ(SSLSetConnection(server, &back), 0);
    ASSERT_EQ(SSLSetCertificate(server, chain), 0);

    SSLContextRef client = clientContext(wire, "localhost");
    // Moves each side's pending output to the other's input; std::exchange clears the source so
    // nothing is delivered twice.
    auto crossOver = [&] {
        back.toClient += std::exchange(wire.toServer, "");
        wire.toClient += std::exchange(back.toServer, "");
    };
    OSStatus clientStatus = errSSLWouldBlock;
    OSStatus serverStatus = errSSLWouldBlock;
    // The sides take turns, each stepped only while it still reports would-block, with a crossover
    // after every step, for at most 20 rounds.
    for (int round = 0; round < 20 && (clientStatus == errSSLWouldBlock || serverStatus == errSSLWouldBlock); ++round) {
        if (clientStatus == errSSLWouldBlock)
            clientStatus = SSLHandshake(client);
        crossOver();
        if (serverStatus == errSSLWouldBlock)
            serverStatus = SSLHandshake(server);
        crossOver();
    }
    ASSERT_EQ(clientStatus, 0);
    ASSERT_EQ(serverStatus, 0);

    size_t written = 0;
    EXPECT_EQ(SSLWrite(client, "ping", 4, &written), 0);
    // The client's record has to be carried across before the server can read it.
    crossOver();
    char received[8] = {};
    size_t got = 0;
    EXPECT_EQ(SSLRead(server, received, 4, &got), 0);
    EXPECT_EQ(std::string(received, got), "ping");

    // The server context came from SSLNewContext and is disposed with SSLDisposeContext; the other
    // objects are released with CFRelease.
    for (CFTypeRef object : {CFTypeRef(client), CFTypeRef(chain), CFTypeRef(wrong), certificate[0]})
        CFRelease(object);
    SSLDisposeContext(server);
}

} // namespace
