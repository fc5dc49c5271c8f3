#pragma once
// A redirect is never followed: a request that carries a password or a
// token goes only where it was sent. The answer is told as what it was,
// with where it pointed (escaped and cut short: the server chose it).
#include "IServiceResponse.h"

#include <stdexcept>
#include <string>

namespace VNT::ClientCommunications {

class RedirectRefused : public std::runtime_error
{
public:
    explicit RedirectRefused(std::string const& location);
};

// Throws RedirectRefused for an answer of the 3xx class.
void RefuseRedirect(IServiceResponse& response);

} // namespace VNT::ClientCommunications
