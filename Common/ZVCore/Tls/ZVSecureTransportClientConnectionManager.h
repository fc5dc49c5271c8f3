#pragma once
// The makers of client sessions: one that keeps a peer name and the
// certificate switch, and the one a connection gives its TLS filter, which
// keeps one server's settings and builds the first only when the first
// session is asked for. Neither has a lock: one thread drives a stack.
#include "ZVSSLConnectionIf.h"
#include "ZVSecureTransportConnection.h"

#include <functional>
#include <memory>
#include <string>

// Decides on the server's certificate chain; false fails the handshake.
using ZVServerCertificateJudge = std::function<bool(SecTrustRef)>;

class ZVSecureTransportClientContext_Impl;

class ZVSecureTransportClientContext
{
public:
    ZVSecureTransportClientContext();
    ~ZVSecureTransportClientContext();
    ZVSecureTransportClientContext(ZVSecureTransportClientContext const&) = delete;
    ZVSecureTransportClientContext& operator=(ZVSecureTransportClientContext const&) = delete;

    // 0. A null peer name keeps the one given before. With a judge, the
    // server's certificate is the judge's to accept, whatever the switch.
    int Initialize(bool disableCertVerify, char const* peerName, ZVServerCertificateJudge judge = {});
    void Terminate();
    // The session's InitializeAsClient with these settings (an empty name
    // as none).
    int InitializeConnection(ZVSecureTransportConnection* connection);

private:
    std::unique_ptr<ZVSecureTransportClientContext_Impl> m_impl;
};

class ZVSecureTransportClientConnectionManager final : public ZVSSLConnectionManagerIf
{
public:
    ~ZVSecureTransportClientConnectionManager() override { Terminate(); }
    int Initialize(char const* peerName, bool disableCertVerify, ZVServerCertificateJudge judge = {});
    void Terminate();
    ZVSSLConnectionIf* GetConnection() override;
    void ReleaseConnection(ZVSSLConnectionIf* connection) override;

private:
    ZVSecureTransportClientContext m_context;
};

class ZVSSLClientConnectionManagerInitOnDemand final : public ZVSSLConnectionManagerIf
{
public:
    struct Init
    {
        std::string peerName;
        // 1 keeps the session's own certificate verification; 0 and 2
        // turn it off; any other value makes no session.
        int certificateCheckMode = 1;
        std::string policyText;
        // 2 is SecureTransport; 3 makes no sessions; others count as 2.
        int library = 2;
        std::string caFile;
        std::string caDirectory;
        // When set, it alone accepts or refuses the server's certificate.
        ZVServerCertificateJudge judge;
    };

    void Initialize(Init const& init);
    ZVSSLConnectionIf* GetConnection() override;
    void ReleaseConnection(ZVSSLConnectionIf* connection) override;

private:
    Init m_init;
    std::unique_ptr<ZVSecureTransportClientConnectionManager> m_inner;
};
