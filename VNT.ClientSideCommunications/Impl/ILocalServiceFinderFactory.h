#pragma once
// Finders for a service linked to a parent service enrolled on this
// machine.
#include "IServiceFinder.h"
#include "Interface.h"

#include <memory>
#include <string>

namespace VNT::ClientCommunications {

class ILocalServiceFinderFactory : public Interface
{
public:
    // Throws what the local look-up throws when the parent has no local
    // record; nothing is sent then.
    virtual std::shared_ptr<IServiceFinder>
    MakeServiceFinderByLocalParentServiceNameAndLinkedServiceName(std::string const& parentServiceName,
                                                                  std::string const& linkedServiceName) = 0;
};

} // namespace VNT::ClientCommunications
