/*
 * Drives the security context's logon and logoff on a synchronous stack. Each call clears the done
 * and failed flags and starts the exchange with this object as notifier. It then pumps I/O, and
 * the result comes from the flags that ReadyForNextRequest and FatalError set.
 */
#include "ZVSyncLogon.h"

#include "ZVResultCodes.h"

void ZVSyncLogon::Initialize(ZVHttpClientConnectionIf* connection, ZVSyncIOControllerIf* controller)
{
    m_context.Initialize(connection);
    m_controller = controller;
}

void ZVSyncLogon::Terminate()
{
    m_context.Terminate();
    m_controller = nullptr;
}

unsigned long ZVSyncLogon::LogonToServer(wchar_t const* userName, wchar_t const* password, char const* passphrase,
                                         unsigned long methods, unsigned long timeoutSeconds)
{
    if (m_controller == nullptr)
        return eRC_NotInitialized;
    m_done = false;
    m_failed = false;
    long const started = m_context.LogonToServer(this, userName, password, passphrase, methods);
    if (started != 0)
        return static_cast<unsigned long>(started);
    // A failure reported while the exchange was starting ends the call before any waiting.
    if (m_failed)
        return eRC_Fail;
    // A nonzero I/O code, such as a wait that ran out, is returned before the flags are read.
    unsigned long const io = m_controller->DoPendingIO(timeoutSeconds);
    if (io != 0)
        return io;
    return m_done && !m_failed ? eRC_Success : eRC_Fail;
}

unsigned long ZVSyncLogon::LogoffFromServer(unsigned long timeoutSeconds)
{
    if (m_controller == nullptr)
        return eRC_NotInitialized;
    m_done = false;
    m_failed = false;
    long const started = m_context.LogoffFromServer(this);
    if (started != 0)
        return static_cast<unsigned long>(started);
    if (m_failed)
        return eRC_Fail;
    // Here the I/O code is ignored; only the notifier flags decide.
    m_controller->DoPendingIO(timeoutSeconds);
    return m_done && !m_failed ? eRC_Success : eRC_Fail;
}
