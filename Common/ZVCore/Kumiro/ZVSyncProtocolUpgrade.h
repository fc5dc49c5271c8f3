#pragma once
#include "ZVHttpInterfaces.h"
#include "ZVHttpResponseHandlerIf_StdImpl.h"
#include "ZVIOInterfaces.h"
#include "ZVSimpleLock.h"

// The event-driven half of the in-band switch to TLS: a plain "OPTIONS *"
// probe, then, when the server offers "TLS/1.0", the same request with the
// upgrade fields, whose 101 answer turns TLS on under the final answer. The
// outer notifier hears ReadyForNextRequest once, when the last request is
// written and its answer handled, and FatalError on every failure.
class ZVProtocolUpgradeClientContext final : public ZVHttpResponseHandlerIf_StdImpl, public ZVHttpRequestNotifierIf
{
public:
    ZVProtocolUpgradeClientContext() = default;
    ~ZVProtocolUpgradeClientContext() = default;

    void Initialize(ZVHttpClientConnectionIf* connection, ZVSSLStatusIf* tlsStatus);
    void Terminate();
    long RequestTLSUpgrade(ZVHttpRequestNotifierIf* outer, bool tlsRequired);

    long HandleResponse(unsigned long status, void* data, unsigned long length) override;
    void ReadyForNextRequest() override;
    void FatalError() override;

private:
    enum State
    {
        ST_Idle = 0,
        ST_FirstRequestSent = 1,
        ST_SecondRequestNeeded = 2,
        ST_SecondRequestSent = 3,
    };

    long sendProbe();
    long sendUpgradeRequest();
    void finish();
    void handleFinalAnswer();
    long handleProbeAnswer(bool offered);

    ZVHttpClientConnectionIf* m_connection = nullptr;
    ZVSSLStatusIf* m_tlsStatus = nullptr;
    ZVHttpRequestNotifierIf* m_requestNotifier = nullptr;
    bool m_tlsRequired = false;
    ZVSimpleLockHandle m_lock;
    int m_state = ST_Idle;
    bool m_readyForNextRequest = false;
};

// Runs the upgrade exchange to its end from the calling thread.
class ZVSyncProtocolUpgrade final : public ZVHttpRequestNotifierIf
{
public:
    void Initialize(ZVHttpClientConnectionIf* connection, ZVSSLStatusIf* tlsStatus, ZVSyncIOControllerIf* controller);
    void Terminate();
    // 0 when the exchange ended without a fatal report (whether TLS is on
    // is the TLS status's answer), 1 on any failure, or the send code.
    long AttemptTLSUpgrade(bool tlsRequired, unsigned long timeoutSeconds);

    void ReadyForNextRequest() override { m_done = true; }
    void FatalError() override { m_failed = true; }

private:
    bool m_done = false;
    bool m_failed = false;
    ZVSyncIOControllerIf* m_controller = nullptr;
    ZVProtocolUpgradeClientContext m_context;
};
