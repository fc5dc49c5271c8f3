#pragma once
// Obtains a bearer token for one service from the authentication service.
// Blocks the calling thread for the whole exchange; any thread.
#include "Cancellation.h"
#include "IRootRequestMetaData.h"
#include "Interface.h"
#include "OAuth2Token.h"

#include <memory>
#include <string>

namespace VNT::ClientCommunications {

class IOAuth2Client : public Interface
{
public:
    // meta may be empty: the request gets fresh root fields. A refusal is
    // an OAuth2Exception (an error answer in JSON) or std::runtime_error.
    virtual OAuth2Token GetToken(std::string const& serviceName, std::shared_ptr<IRootRequestMetaData> meta,
                                 VNT::Cancellation::Token token) = 0;
};

} // namespace VNT::ClientCommunications
