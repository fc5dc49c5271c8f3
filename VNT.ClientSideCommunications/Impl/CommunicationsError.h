#pragma once
// A transport failure of one attempt that another service may not have:
// the executor moves on to the next candidate. Its text never holds a
// header value, a body or a secret.
#include <stdexcept>

namespace VNT::ClientCommunications {

class CommunicationsError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace VNT::ClientCommunications
