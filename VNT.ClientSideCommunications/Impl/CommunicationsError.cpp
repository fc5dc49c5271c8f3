/*
 * Maps a communications error to a transport cause, and that cause to words. A recorded connect
 * failure is checked first. Only when it is kNone does the core result code decide.
 */
#include "CommunicationsError.h"

#include "VNTResultCodes.h"

namespace VNT::ClientCommunications {

namespace {

TransportCause causeOfCode(unsigned long cause)
{
    switch (cause) {
    case 0:
        return TransportCause::kNone;
    case VNTZVCore::eRC_ResolveFailed:
        return TransportCause::kUnknownName;
    case VNTZVCore::eRC_Timeout:
        return TransportCause::kNoAnswer;
    case VNTZVCore::eRC_ConnectionFailed:
        return TransportCause::kNoConnection;
    default:
        // Every nonzero code not listed above lands here, so an unlisted code reads as a
        // connection that broke off.
        return TransportCause::kBrokeOff;
    }
}

} // namespace

TransportCause TransportCauseOf(CommunicationsError const& error)
{
    using VNTZVCore::ZVConnectFailure;
    // A connect failure wins over the result code. For example, kTimedOut gives kNoAnswer even
    // when the code is eRC_ConnectionFailed.
    switch (error.connectFailure()) {
    case ZVConnectFailure::kRefused:
        return TransportCause::kRefused;
    case ZVConnectFailure::kNoRoute:
        return TransportCause::kNoRoute;
    case ZVConnectFailure::kTimedOut:
        return TransportCause::kNoAnswer;
    case ZVConnectFailure::kOther:
        return TransportCause::kNoConnection;
    case ZVConnectFailure::kNone:
        break;
    }
    return causeOfCode(error.cause());
}

std::string TransportCauseWords(CommunicationsError const& error)
{
    switch (TransportCauseOf(error)) {
    case TransportCause::kNone:
        break;
    case TransportCause::kUnknownName:
        return "its name is not known";
    case TransportCause::kRefused:
        return "the connection was refused";
    case TransportCause::kNoRoute:
        return "there is no network route to it";
    case TransportCause::kNoAnswer:
        return "it did not answer in time";
    case TransportCause::kNoConnection:
        return "no connection could be made";
    case TransportCause::kBrokeOff:
        return "the connection broke off";
    }
    // Reached only for kNone, which has empty words.
    return {};
}

} // namespace VNT::ClientCommunications
