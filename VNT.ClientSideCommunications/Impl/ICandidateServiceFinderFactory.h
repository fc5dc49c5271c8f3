#pragma once
// Makes one candidate finder per call. Holds what a policy shares between
// the calls of one gateway and locks it internally: any thread.
#include "ICandidateServiceFinder.h"
#include "IServiceFinder.h"
#include "Interface.h"

#include <memory>

namespace VNT::ClientCommunications {

class ICandidateServiceFinderFactory : public Interface
{
public:
    virtual std::unique_ptr<ICandidateServiceFinder> create(std::shared_ptr<IServiceFinder> finder) = 0;
};

} // namespace VNT::ClientCommunications
