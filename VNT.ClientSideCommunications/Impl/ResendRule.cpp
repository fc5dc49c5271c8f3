#include "ResendRule.h"

#include <array>

namespace VNT::ClientCommunications {

namespace {

// 503: the server is not taking requests; 429: it refused this one for the
// rate. Either way it did nothing with it.
bool saysNotActedOn(int status)
{
    return status == 503 || status == 429;
}

} // namespace

bool isIdempotentMethod(std::string_view verb)
{
    static constexpr std::array<std::string_view, 6> kIdempotent = {"GET", "HEAD", "PUT", "DELETE", "OPTIONS", "TRACE"};
    for (std::string_view const method : kIdempotent)
        if (verb == method)
            return true;
    return false;
}

bool mayMoveOnAfterAnswer(std::string_view verb, int status, bool listedForRetry)
{
    return isIdempotentMethod(verb) ? listedForRetry : saysNotActedOn(status);
}

bool mayMoveOnAfterFailure(std::string_view verb, std::exception const& failure)
{
    return isIdempotentMethod(verb) || dynamic_cast<RequestMayHaveArrived const*>(&failure) == nullptr;
}

} // namespace VNT::ClientCommunications
