#include "CommunicationsError.h"

#include "VNTResultCodes.h"

namespace VNT::ClientCommunications {

TransportCause TransportCauseOf(unsigned long cause)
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
        return TransportCause::kBrokeOff;
    }
}

std::string TransportCauseWords(unsigned long cause)
{
    switch (TransportCauseOf(cause)) {
    case TransportCause::kNone:
        break;
    case TransportCause::kUnknownName:
        return "its name is not known";
    case TransportCause::kNoAnswer:
        return "it did not answer in time";
    case TransportCause::kNoConnection:
        return "no connection could be made";
    case TransportCause::kBrokeOff:
        return "the connection broke off";
    }
    return {};
}

} // namespace VNT::ClientCommunications
