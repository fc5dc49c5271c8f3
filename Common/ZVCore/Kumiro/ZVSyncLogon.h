#pragma once
// Logs on to (and off from) a Kumiro server on a synchronous stack: starts
// the exchange and pumps the stack's I/O until it ends, on the calling
// thread. The credentials and pass phrase are never traced.
#include "ZVClientSecurityContext.h"
#include "ZVIOInterfaces.h"

class ZVSyncLogon final : public ZVHttpRequestNotifierIf
{
public:
    ZVSyncLogon() = default;
    ~ZVSyncLogon() { Terminate(); }

    void Initialize(ZVHttpClientConnectionIf* connection, ZVSyncIOControllerIf* controller);
    void Terminate();

    // 0 logged on; 1 a refused step, an answer of the wrong form or an
    // exchange that ended unfinished; 7 not initialised; 3 no memory; a
    // send code; or the I/O loop's code (13 when a wait ran out).
    unsigned long LogonToServer(wchar_t const* userName, wchar_t const* password, char const* passphrase,
                                unsigned long methods, unsigned long timeoutSeconds);
    // 0 when the server confirmed; 1 otherwise, or the start's code.
    unsigned long LogoffFromServer(unsigned long timeoutSeconds);

    void ReadyForNextRequest() override { m_done = true; }
    void FatalError() override { m_failed = true; }

private:
    bool m_done = false;
    bool m_failed = false;
    ZVSyncIOControllerIf* m_controller = nullptr;
    ZVClientSecurityContext m_context;
};
