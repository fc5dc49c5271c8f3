#pragma once
// When one call may make another attempt, on another endpoint or the same.
// A request that may have reached a server goes out again only when its
// method may be repeated (the idempotent methods, which fail over as the
// executor's status list says) or the server said it did not act on it
// (503, 429). So no request, a POST least of all, is acted on by two
// servers. A request cannot have reached a server when no connection was
// made for it; a kept-alive connection that broke before any of the answer
// came is retried by the HTTP client itself.
#include <exception>
#include <string_view>

namespace VNT::ClientCommunications {

// Marks a transport failure after which the request may have reached the
// server; the gateway throws its failures with this mixed in.
class RequestMayHaveArrived
{
public:
    virtual ~RequestMayHaveArrived() = default;
};

template <typename Error>
class ArrivedFailure final : public Error, public RequestMayHaveArrived
{
public:
    using Error::Error;
};

bool isIdempotentMethod(std::string_view verb);
// listedForRetry: whether the executor's status list asks for another try.
bool mayMoveOnAfterAnswer(std::string_view verb, int status, bool listedForRetry);
bool mayMoveOnAfterFailure(std::string_view verb, std::exception const& failure);

} // namespace VNT::ClientCommunications
