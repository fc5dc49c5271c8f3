#pragma once
// The services a finder returns: those local to the caller's datacenter,
// tried first, and the remote ones. The getters return each list in a new
// random order; filling belongs to the thread that builds the set, reading
// is then safe from any thread.
#include "IService.h"
#include "Interface.h"

#include <list>
#include <memory>

namespace VNT::ClientCommunications {

using ServiceList = std::list<std::shared_ptr<IService>>;

class IFoundServices : public Interface
{
public:
    // The local services, then the remote ones.
    virtual ServiceList getAllServices() = 0;
    virtual ServiceList getLocalServices() = 0;
    virtual void AddLocalService(std::shared_ptr<IService> service) = 0;
    virtual void AddLocalServices(ServiceList const& services) = 0;
    virtual ServiceList getRemoteServices() = 0;
    virtual void AddRemoteService(std::shared_ptr<IService> service) = 0;
    virtual void AddRemoteServices(ServiceList const& services) = 0;
    // Replaces both lists by the other set's.
    virtual void AddFoundServices(std::shared_ptr<IFoundServices> other) = 0;
};

} // namespace VNT::ClientCommunications
