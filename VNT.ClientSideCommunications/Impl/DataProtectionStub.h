#pragma once
// Leaves texts as they are: user mode keeps the administrator's password
// in memory only, where machine protection would add nothing.
#include "IDataProtection.h"

namespace VNT::ClientCommunications {

class DataProtectionStub : public IDataProtection
{
public:
    void Protect(std::string& data) override;
    void Unprotect(std::string& data) override;
};

} // namespace VNT::ClientCommunications
