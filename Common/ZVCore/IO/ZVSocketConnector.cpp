/*
 * Connects synchronously: after closing any earlier socket, resolves the server and hands the
 * address list to the shared connector steps, which try addresses from a given one on and move to
 * the next on a time-out. The first connected socket that can be made blocking again is kept with
 * its peer's name; one that cannot is traced and the search resumes after its address.
 */
#include "ZVSocketConnector.h"

#include "Internal/ZVConnectorSteps.h"
#include "ZVResultCodes.h"
#include "ZVStringConv.h"

#include <cerrno>
#include <netdb.h>
#include <sys/socket.h>

unsigned long ZVSocketConnector::Connect(char const* host, unsigned short port, bool trace,
                                         unsigned long timeoutSeconds, char const* clientHost,
                                         unsigned short clientPort, bool ipv4Only)
{
    Disconnect();
    ZVAddressList list;
    if (unsigned long const resolved = zvResolveServer(host, port, list, trace, ipv4Only); resolved != eRC_Success)
        return resolved;
    ZVConnectorAttempts attempts(trace, timeoutSeconds, clientHost, clientPort);
    for (addrinfo const* next = list.get(); next != nullptr;) {
        ZVConnectOutcome outcome = zvConnectEach(next, attempts, ZVOnTimeOut::kNextAddress);
        // An outcome without a socket ends the search as a failure.
        if (!outcome.socket)
            break;
        if (zvSetBlocking(outcome.socket.get())) {
            m_socket = std::move(outcome.socket);
            m_name = zvConnectionName(*outcome.address);
            return eRC_Success;
        }
        attempts.trace(eZVSeverityDetail,
                       L"[ZVConnectSocketHelper::SetNonBlockedMode] Failed to set socket non-blocked to 0. Last "
                       L"error = " +
                           std::to_wstring(errno));
        // Resumes after the address that connected, so it is not tried again.
        next = outcome.address->ai_next;
    }
    zvTraceIf(true, eZVSeverityWarning, [&](ZVTrace& record) {
        record << L"[ZVSocketConnector::Connect] Failed to connect to server '" << A2Wstring(host) << L"'.";
    });
    return eRC_Fail;
}

void ZVSocketConnector::Disconnect()
{
    if (!m_socket)
        return;
    ::shutdown(m_socket.get(), SHUT_RDWR);
    // The shutdown ends both directions before reset closes the descriptor; m_name is kept.
    m_socket.reset();
}
