/*
 * Opens a blocking TCP connection. The host and port are resolved, the addresses are tried in
 * order until one connects and can be put in blocking mode, and that socket and its printable name
 * are kept. When every address fails, the reason gathered by the attempts object is kept in
 * m_failure and eRC_Fail is returned; a resolution failure returns its own code.
 */
#include "VNTZVSocketConnector.h"

#include "Internal/VNTZVConnectorSteps.h"
#include "VNTResultCodes.h"

#include <cerrno>
#include <netdb.h>

namespace VNTZVCore {

using VNT::LibraryLogger::ILogger;
using VNT::LibraryLogger::LogMessage;

ZVSocketConnector::ZVSocketConnector(std::shared_ptr<ILogger> logger) : m_logger(std::move(logger)) {}

unsigned long ZVSocketConnector::Connect(char const* host, unsigned short port, unsigned long timeoutSeconds,
                                         char const* clientHost, unsigned short clientPort)
{
    // Any earlier connection is closed and the last failure reason cleared before a new attempt.
    Disconnect();
    m_failure = ZVConnectFailure::kNone;
    ZVAddressList list;
    if (unsigned long const resolved = zvResolveAddresses(host, port, list, m_logger); resolved != eRC_Success)
        return resolved;
    ZVConnectorAttempts attempts(m_logger, timeoutSeconds, clientHost, clientPort);
    for (addrinfo const* next = list.get(); next != nullptr;) {
        // With kNextAddress a time-out on one address moves on to the next instead of ending the
        // search.
        ZVConnectOutcome outcome = zvConnectEach(next, attempts, ZVOnTimeOut::kNextAddress);
        // No socket means no remaining address connected.
        if (!outcome.socket)
            break;
        if (zvSetBlocking(outcome.socket.get())) {
            m_fd = std::move(outcome.socket);
            m_name = zvConnectionName(*outcome.address);
            return eRC_Success;
        }
        LogMessage(m_logger, __FILE__, __LINE__, "SetNonBlockedMode", ILogger::Warning,
                   "Failed to set socket non-blocked to 0.  Last error = ", errno);
        // The socket that could not be made blocking was not kept and is dropped; the search
        // resumes after its address.
        next = outcome.address->ai_next;
    }
    LogMessage(m_logger, __FILE__, __LINE__, __func__, ILogger::Warning, "Failed to connect to server '", host, ":",
               port, "'");
    m_failure = attempts.failure();
    return eRC_Fail;
}

} // namespace VNTZVCore
