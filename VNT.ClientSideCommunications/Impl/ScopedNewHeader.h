#pragma once
// Adds a header field for one scope, unless the request already carries it
// with a non-empty value, and then removes only what it added. A failing
// removal ends the program: a field left behind would be sent on the next
// attempt.
#include "IServiceRequest.h"
#include "Interface.h"

#include <memory>
#include <string>

namespace VNT::ClientCommunications {

class ScopedNewHeader : public Interface
{
public:
    // An empty request: nothing is done.
    ScopedNewHeader(std::shared_ptr<IServiceRequest> request, std::string name, std::string const& value);
    ~ScopedNewHeader() override;
    ScopedNewHeader(ScopedNewHeader const&) = delete;
    ScopedNewHeader& operator=(ScopedNewHeader const&) = delete;

private:
    // Set only when this guard added the field.
    std::shared_ptr<IServiceRequest> m_request;
    std::string m_name;
};

} // namespace VNT::ClientCommunications
