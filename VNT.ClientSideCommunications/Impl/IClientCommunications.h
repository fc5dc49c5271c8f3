#pragma once
// The security framework (SF, SFS): the REST service of service discovery, OAuth2 tokens and enrolment.
//
// The handle a program gets from the client library: the factories and
// finders through which it discovers security framework services and
// calls them. Immutable: any thread.
#include "IAaSigningCertificateFinder.h"
#include "ILocalServiceFinderFactory.h"
#include "IServiceFinderFactory.h"
#include "IServiceGatewayFactory.h"
#include "IServiceIteratePolicyFactory.h"
#include "IServiceRequestFactory.h"
#include "Interface.h"

#include <memory>

namespace VNT::ClientCommunications {

class IClientCommunications : public Interface
{
public:
    virtual std::shared_ptr<IServiceGatewayFactory> getServiceGatewayFactory() = 0;
    virtual std::shared_ptr<IServiceFinderFactory> getServiceFinderFactory() = 0;
    // Empty in user mode.
    virtual std::shared_ptr<ILocalServiceFinderFactory> getLocalServiceFinderFactory() = 0;
    virtual std::shared_ptr<IServiceIteratePolicyFactory> getServiceIteratePolicyFactory() = 0;
    virtual std::shared_ptr<IServiceRequestFactory> getServiceRequestFactory() = 0;
    virtual std::shared_ptr<IAaSigningCertificateFinder> getAaSigningCertificateFinder() = 0;
};

} // namespace VNT::ClientCommunications
