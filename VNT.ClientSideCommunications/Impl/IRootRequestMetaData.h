#pragma once
// The "SF-Root-" fields of one end-to-end operation, passed from a request
// to the requests made on its behalf. Read-only once handed out: any
// thread.
#include "Interface.h"

#include <functional>
#include <string>

namespace VNT::ClientCommunications {

class IRootRequestMetaData : public Interface
{
public:
    virtual bool isSet(std::string const& name) = 0;
    // Throws std::out_of_range when the name is absent.
    virtual std::string get(std::string const& name) = 0;
    // In byte order of the names.
    virtual void getAll(std::function<void(std::string const& name, std::string const& value)> visitor) const = 0;
};

} // namespace VNT::ClientCommunications
