#include "CommunicationsError.h"

#include "VNTResultCodes.h"

namespace VNT::ClientCommunications {

std::string TransportCauseWords(unsigned long cause)
{
    switch (cause) {
    case VNTZVCore::eRC_ResolveFailed:
        return "its name is not known";
    case VNTZVCore::eRC_Timeout:
        return "it did not answer in time";
    case VNTZVCore::eRC_ConnectionFailed:
        return "no connection could be made";
    default:
        return cause == 0 ? std::string() : "the connection broke off";
    }
}

} // namespace VNT::ClientCommunications
