#pragma once
// The second revision's TLS client sessions and their makers. A session is
// the core's SecureTransport session (ZVSecureTransportConnection.h) with
// this revision's rules: records go to the injected logger, the server may
// be judged by a validator at the handshake's break, and the peer's
// close_notify ends the plaintext cleanly. The makers have no lock: the
// stack that owns one calls it from its own thread.
#include "LibraryLogger.h"
#include "VNTZVOSXCertificateValidation.h"
#include "VNTZVSSLConnection.h"
#include "ZVSecureTransportConnection.h"

#include <functional>
#include <memory>
#include <string>

namespace VNTZVCore {

// The records of a TLS session or filter, as log messages.
class ZVTlsLogReporter final : public ::ZVTlsReporterIf
{
public:
    explicit ZVTlsLogReporter(std::shared_ptr<VNT::LibraryLogger::ILogger> logger) : m_logger(std::move(logger)) {}
    void Record(Level level, char const* operation, std::string const& text) override;
    bool TracesCalls() const override { return false; }

private:
    std::shared_ptr<VNT::LibraryLogger::ILogger> m_logger;
};

namespace detail {
// Built before the session it reports for, gone after it.
struct ZVTlsLogReporterHolder
{
    explicit ZVTlsLogReporterHolder(std::shared_ptr<VNT::LibraryLogger::ILogger> logger) : reporter(std::move(logger))
    {
    }
    ZVTlsLogReporter reporter;
};
} // namespace detail

class ZVSecureTransportConnection final : private detail::ZVTlsLogReporterHolder, public ::ZVSecureTransportConnection
{
public:
    explicit ZVSecureTransportConnection(std::shared_ptr<VNT::LibraryLogger::ILogger> logger);
    ~ZVSecureTransportConnection() override;

    // 0, or 1 when the context could not be made or its first handshake
    // step failed; the client hello then waits to be extracted.
    int InitializeAsClient(std::string const& peerName, bool breakOnServerAuth,
                           std::function<bool(SecTrustRef)> validator);

private:
    std::shared_ptr<VNT::LibraryLogger::ILogger> m_logger;
};

class ZVSecureTransportClientConnectionManager final : public ZVSSLConnectionManagerIf
{
public:
    struct InitParams
    {
        std::string peerName;
        bool breakOnServerAuth = false;
        std::function<bool(SecTrustRef)> validator;
    };

    explicit ZVSecureTransportClientConnectionManager(std::shared_ptr<VNT::LibraryLogger::ILogger> logger)
        : m_logger(std::move(logger))
    {
    }
    ~ZVSecureTransportClientConnectionManager() override { Terminate(); }

    int Initialize(InitParams const& params);
    void Terminate() { m_params = InitParams(); }
    // A new client session with these settings; null when it cannot start.
    ZVSSLConnectionIf* GetConnection() override;
    void ReleaseConnection(ZVSSLConnectionIf* connection) override;

private:
    std::shared_ptr<VNT::LibraryLogger::ILogger> m_logger;
    InitParams m_params;
};

// Turns a connection's certificate policy into the session settings when
// the first session is asked for.
class ZVSSLClientConnectionManagerInitOnDemand final : public ZVSSLConnectionManagerIf
{
public:
    struct Init
    {
        std::string peerName;
        int certificateValidationMode = 1;
        std::string expectedCertificate;
        // 2 is SecureTransport; 3 makes no sessions; any other counts as 2.
        int provider = 2;
        std::string caFile;
        std::string caDirectory;
    };

    void Initialize(Init const& init, std::shared_ptr<VNT::LibraryLogger::ILogger> logger, bool tracing);
    ZVSSLConnectionIf* GetConnection() override;
    void ReleaseConnection(ZVSSLConnectionIf* connection) override;

private:
    Init m_init;
    std::shared_ptr<VNT::LibraryLogger::ILogger> m_logger;
    std::unique_ptr<ZVSecureTransportClientConnectionManager> m_inner;
};

} // namespace VNTZVCore
