/*
 * Implements the authenticator that adds nothing: requests go on unchanged, and a call for fresh
 * authentication reports that none was added.
 */
#include "EmptyAuthenticator.h"

namespace VNT::ClientCommunications {

void EmptyAuthenticator::AddAuthentication(std::shared_ptr<IServiceRequest>, std::shared_ptr<IService>,
                                           VNT::Cancellation::Token)
{
}

bool EmptyAuthenticator::AddFreshAuthentication(std::shared_ptr<IServiceRequest>, std::shared_ptr<IService>,
                                                VNT::Cancellation::Token)
{
    return false;
}

} // namespace VNT::ClientCommunications
