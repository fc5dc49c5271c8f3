#pragma once
// Makes the finders programs use: one fixed endpoint, or a question to the
// service directory by id, name, parent, role, host and namespace. Every
// call makes a new finder; finders of one factory share its answer cache.
#include "IServiceFinder.h"
#include "Interface.h"

#include <memory>
#include <string>

namespace VNT::ClientCommunications {

class IServiceFinderFactory : public Interface
{
public:
    virtual std::shared_ptr<IServiceFinder> MakeServiceFinderByUrl(std::string const& url) = 0;
    virtual std::shared_ptr<IServiceFinder> MakeServiceFinderById(std::string const& id) = 0;
    virtual std::shared_ptr<IServiceFinder> MakeServiceFinderByName(std::string const& name) = 0;
    virtual std::shared_ptr<IServiceFinder> MakeServiceFinderByNameAndParentId(std::string const& name,
                                                                               std::string const& parentId) = 0;
    virtual std::shared_ptr<IServiceFinder> MakeServiceFinderByNameAndRole(std::string const& name,
                                                                           std::string const& role) = 0;
    virtual std::shared_ptr<IServiceFinder>
    MakeServiceFinderByNameHostnameAndNamespace(std::string const& name, std::string const& hostname,
                                                std::string const& nameSpace) = 0;
};

} // namespace VNT::ClientCommunications
