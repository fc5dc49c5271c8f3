#pragma once
// The logon exchange as one response handler and request notifier of the
// HTTP engine: agree on a method, send the mode, receive the session key,
// send the credentials; or discard the credentials at log-off. A 426 turns
// the connection to TLS in band and repeats the interrupted request. Each
// next request goes out only after both the answer and the engine's
// readiness for the current one have arrived, whatever their order. The
// caller's notifier hears ReadyForNextRequest when the exchange is complete
// and FatalError on every failure. Texts given here are never traced.
#include "ZVHttpInterfaces.h"
#include "ZVHttpResponseHandlerIf_StdImpl.h"
#include "ZVIOBuffer.h"
#include "ZVSimpleLock.h"
#include "ZVUserIDPasswordAuthenticatorClient.h"

#include <memory>
#include <string>

class ZVClientSecurityContext final : public ZVHttpResponseHandlerIf_StdImpl, public ZVHttpRequestNotifierIf
{
public:
    // Method bits offered and chosen in the agree step.
    static constexpr unsigned long kUserIdMethod = 8;
    static constexpr unsigned long kPassphraseMethod = 16;

    ZVClientSecurityContext();
    ~ZVClientSecurityContext() { Terminate(); }

    void Initialize(ZVHttpClientConnectionIf* connection);
    void Terminate();

    // Start the exchange; 7 without a connection, 3 without memory, else
    // the first SendRequest's code. Null texts count as empty.
    long LogonToServer(ZVHttpRequestNotifierIf* caller, wchar_t const* userName, wchar_t const* password,
                       char const* passphrase, unsigned long methods);
    long LogoffFromServer(ZVHttpRequestNotifierIf* caller);
    void DetermineSupportedProtocols(unsigned long methods);
    long RequestProtocolUpgrade();

    long HandleResponse(unsigned long status, void* data, unsigned long length) override;
    void FatalError() override;
    void ReadyForNextRequest() override;

private:
    enum UpgradeState
    {
        eNoUpgrade = 0,
        eUpgradeWanted = 1,
        eUpgradeSent = 2,
    };

    long prepare(char const* path, void const* body, unsigned long length);
    long sendCurrent();
    void sendOrFinish();
    void afterAnswerPrepared();
    void handleUpgradeDemand();
    long handleAgreeAnswer(unsigned char const* data, unsigned long length);
    void nextAuthenticationStep(void const* data, unsigned long length);

    ZVHttpClientConnectionIf* m_connection = nullptr;
    ZVHttpRequestNotifierIf* m_caller = nullptr;
    unsigned long m_chosen = 0;
    std::unique_ptr<ZVUserIDPasswordAuthenticatorClient> m_authenticator;
    ZVSimpleLockHandle m_lock;
    bool m_ready = false;
    bool m_sending = false;
    int m_upgradeState = eNoUpgrade;
    std::string m_method;
    std::string m_path;
    ZVIOBuffer m_body;
    bool m_loggingOff = false;
    std::string m_upgradeToken;
    std::wstring m_userName;
    std::wstring m_password;
    std::string m_passphrase;
    unsigned long m_offered = 0;
};
