#pragma once
// Turns a text into a form that only this machine can turn back, in
// place, and back again. Failures throw std::runtime_error.
#include <string>

namespace VNT::ClientCommunications {

class IDataProtection
{
public:
    virtual void Protect(std::string& data) = 0;
    virtual void Unprotect(std::string& data) = 0;
    virtual ~IDataProtection() = default;
};

} // namespace VNT::ClientCommunications
