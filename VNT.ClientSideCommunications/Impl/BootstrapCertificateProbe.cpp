#include "BootstrapCertificateProbe.h"

#include "Base64.h"
#include "CFData.h"
#include "CommunicationsError.h"
#include "HandshakeStalledError.h"
#include "LogMessage.h"
#include "SecCertificate.h"
#include "SecTrust.h"
#include "VNTResultCodes.h"
#include "VNTZVIOTaskManager_Sync.h"
#include "VNTZVSSLIO.h"
#include "VNTZVSecureTransportConnection.h"
#include "VNTZVSocketConnector.h"
#include "VNTZVSocketIO.h"
#include "ZVIODeadline.h"
#include "zvCFRef.h"

#include <chrono>
#include <stdexcept>

namespace VNT::ClientCommunications {
namespace {

constexpr unsigned long kConnectTimeoutSeconds = 3;
constexpr unsigned long kHandshakeIdleSeconds = 1;
// The whole probe's, connect included: the idle limit is per wait, and a
// server that sends a byte of its handshake now and then never trips it.
constexpr unsigned long kProbeSeconds = 10;

// The TLS filter wants a notifier and an upper layer; the probe reads
// nothing and only waits for the handshake.
class NotifReceiver final : public VNTZVCore::ZVSSLNotifierIf, public VNTZVCore::ZVIOCompletionHandlerIf
{
public:
    void SSLIsStopped() override {}
    void SSLFatalError() override {}
    void CompleteTask(TaskType, bool, unsigned long) override {}
    void AbortTask(TaskType) override {}
    void ShutdownComplete() override {}
};

std::string derBase64(SecTrustRef trust)
{
    SecCertificateRef const certificate = SecTrustGetCertificateAtIndex(trust, 0);
    if (certificate == nullptr)
        return {};
    zvCFRef<CFDataRef> const der(zvCFAssume, SecCertificateCopyData(certificate));
    if (der.get() == nullptr)
        return {};
    return VNT::Base64::encode(std::string(reinterpret_cast<char const*>(CFDataGetBytePtr(der.get())),
                                           static_cast<std::size_t>(CFDataGetLength(der.get()))));
}

// A server that takes the connection and then lets the handshake stall, or
// drags it past the probe's limit, has shown nothing: that is told as what
// it is, not as a server without a certificate.
[[noreturn]] void stalled(std::shared_ptr<VNT::LibraryLogger::ILogger> const& logger, unsigned long seconds)
{
    HandshakeStalledError const error(seconds);
    LogMessage(logger, __FILE__, __LINE__, "getCertificateByConnecting", VNT::LibraryLogger::ILogger::Error,
               error.what());
    throw error;
}

// true when the handshake went quiet for kHandshakeIdleSeconds, or the
// probe's time ran out, before a certificate came.
bool handshake(std::shared_ptr<VNT::LibraryLogger::ILogger> const& logger, int fd, std::string& captured)
{
    bool validated = false;
    unsigned long waited = 0;
    VNTZVCore::ZVIOTaskManager_Sync tasks(logger);
    VNTZVCore::ZVSocketIO socket;
    VNTZVCore::ZVSecureTransportClientConnectionManager manager(logger);
    manager.Initialize(
        {.peerName = {}, .breakOnServerAuth = true, .validator = [&captured, &validated](SecTrustRef trust) {
             validated = true;
             captured = derBase64(trust);
             return true;
         }});
    NotifReceiver receiver;
    VNTZVCore::ZVSSLIO tls(logger);
    if (socket.Attach(fd, &tasks, &tasks, nullptr) == 0 &&
        tls.Initialize(&manager, &socket, &tasks, 1, &receiver, &tasks, nullptr) == 0 &&
        tls.RegisterIOCompletionHandler(&receiver) == 0) {
        tls.StartSSL();
        waited = tasks.DoPendingIO(kHandshakeIdleSeconds, VNT::Cancellation::Token::none());
    }
    tls.UnRegisterIOCompletionHandler();
    tls.Terminate();
    return !validated && waited == VNTZVCore::eRC_Timeout;
}

} // namespace

std::string getCertificateByConnecting(std::shared_ptr<VNT::LibraryLogger::ILogger> const& logger,
                                       std::string const& host, unsigned short port)
{
    ZVIODeadlineScope const deadline{std::chrono::seconds(kProbeSeconds)};
    VNTZVCore::ZVSocketConnector connector(logger);
    if (unsigned long const result = connector.Connect(host.c_str(), port, kConnectTimeoutSeconds, nullptr, 0)) {
        std::string const message =
            "Unable to connect to " + host + ":" + std::to_string(port) + " due to error " + std::to_string(result);
        LogMessage(logger, __FILE__, __LINE__, "getCertificateByConnecting", VNT::LibraryLogger::ILogger::Error,
                   message);
        throw CommunicationsError(message, result, connector.Failure());
    }
    std::string captured;
    bool const wentQuiet = handshake(logger, connector.GetConnectedSocket(), captured);
    connector.Disconnect();
    if (wentQuiet)
        stalled(logger, zvIODeadlinePassed() ? kProbeSeconds : kHandshakeIdleSeconds);
    return captured;
}

} // namespace VNT::ClientCommunications
