#pragma once
// The endpoint chosen for the next attempt of a call.
#include "IService.h"

#include <memory>

namespace VNT::ClientCommunications {

struct CandidateService
{
    // Empty when no candidate is left.
    std::shared_ptr<IService> service;
    // The service came from the finder's local list.
    bool isLocalDc = false;
};

} // namespace VNT::ClientCommunications
