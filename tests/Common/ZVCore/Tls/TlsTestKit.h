#pragma once
// What the TLS tests share: the test certificates (made once per test
// program by the TLS peer) and a TLS server on memory buffers, played by
// OpenSSL directly, for driving a session without a network.
#include "CFArray.h"
#include "CFData.h"
#include "ChildProcess.h"
#include "SecIdentity.h"
#include "SecItem.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <string>

namespace zvtlstest {

// ca.pem and KIND.pem/KIND.key for trusted, self, expired and other.
inline std::string const& certificateFolder()
{
    static zvtest::TempDir folder;
    static bool const made = [] {
        auto const result = zvtest::runChild(
            ZV_TEST_PYTHON, {ZV_TEST_PYTHON, ZV_TEST_PEERS_DIR "/tls_peer.py", "--make-certs", folder.path()});
        return result.exitStatus == 0;
    }();
    EXPECT_TRUE(made);
    return folder.path();
}

inline std::string certificateFile(std::string const& name)
{
    return certificateFolder() + "/" + name;
}

// The one item a PEM file holds (a certificate or a key), for the caller.
inline CFTypeRef importPEM(std::string const& file)
{
    std::string const text = zvtest::readAll(file);
    CFDataRef const data =
        CFDataCreate(nullptr, reinterpret_cast<UInt8 const*>(text.data()), static_cast<CFIndex>(text.size()));
    CFArrayRef items = nullptr;
    EXPECT_EQ(SecItemImport(data, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &items), 0) << file;
    CFRelease(data);
    CFTypeRef const item =
        items != nullptr && CFArrayGetCount(items) == 1 ? CFRetain(CFArrayGetValueAtIndex(items, 0)) : nullptr;
    if (items != nullptr)
        CFRelease(items);
    return item;
}

// The test certificate of the kind with its key, as a server presents it:
// an array holding the identity (null when they do not make one).
inline CFArrayRef identityChain(std::string const& certificateKind, std::string const& keyKind)
{
    auto const certificate =
        static_cast<SecCertificateRef>(const_cast<void*>(importPEM(certificateFile(certificateKind + ".pem"))));
    auto const key = static_cast<SecKeyRef>(const_cast<void*>(importPEM(certificateFile(keyKind + ".key"))));
    SecIdentityRef const identity = SecIdentityCreate(nullptr, certificate, key);
    CFTypeRef values[] = {identity};
    CFArrayRef const chain = identity != nullptr ? CFArrayCreate(nullptr, values, 1, &kCFTypeArrayCallBacks) : nullptr;
    for (CFTypeRef object : {CFTypeRef(identity), CFTypeRef(key), CFTypeRef(certificate)})
        if (object != nullptr)
            CFRelease(object);
    return chain;
}

class MemoryServer
{
public:
    explicit MemoryServer(std::string const& kind) : m_context(SSL_CTX_new(TLS_server_method())), m_session(nullptr)
    {
        SSL_CTX_use_certificate_chain_file(m_context, certificateFile(kind + ".pem").c_str());
        SSL_CTX_use_PrivateKey_file(m_context, certificateFile(kind + ".key").c_str(), SSL_FILETYPE_PEM);
        m_session = SSL_new(m_context);
        SSL_set_bio(m_session, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
        SSL_set_accept_state(m_session);
    }
    ~MemoryServer()
    {
        SSL_free(m_session);
        SSL_CTX_free(m_context);
    }
    MemoryServer(MemoryServer const&) = delete;
    MemoryServer& operator=(MemoryServer const&) = delete;

    // Takes the client's ciphertext and advances the handshake.
    void receive(std::string const& ciphertext)
    {
        BIO_write(SSL_get_rbio(m_session), ciphertext.data(), static_cast<int>(ciphertext.size()));
        if (!SSL_is_init_finished(m_session))
            SSL_do_handshake(m_session);
        ERR_clear_error();
    }
    std::string send()
    {
        std::string out;
        char block[16384];
        int got = 0;
        while ((got = BIO_read(SSL_get_wbio(m_session), block, sizeof block)) > 0)
            out.append(block, static_cast<std::size_t>(got));
        return out;
    }
    void writePlain(std::string const& text) { SSL_write(m_session, text.data(), static_cast<int>(text.size())); }
    // Plaintext received so far; closed is set once close_notify came.
    std::string readPlain(bool& closed)
    {
        std::string out;
        char block[16384];
        int got = 0;
        while ((got = SSL_read(m_session, block, sizeof block)) > 0)
            out.append(block, static_cast<std::size_t>(got));
        closed = SSL_get_error(m_session, got) == SSL_ERROR_ZERO_RETURN;
        ERR_clear_error();
        return out;
    }
    void close() { SSL_shutdown(m_session); }
    bool connected() const { return SSL_is_init_finished(m_session); }
    int version() const { return SSL_version(m_session); }

private:
    SSL_CTX* m_context;
    SSL* m_session;
};

} // namespace zvtlstest
