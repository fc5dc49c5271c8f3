#pragma once
// AES-256 with a key derived from the machine serial number, made anew for
// every call and wiped after it: every user of this machine (and root)
// gets the same key, another machine another one. The result of Protect
// is binary; an empty text stays empty. Any thread.
#include "IDataProtection.h"

namespace VNT::ClientCommunications {

class DataProtectionMac : public IDataProtection
{
public:
    void Protect(std::string& data) override;
    void Unprotect(std::string& data) override;
};

} // namespace VNT::ClientCommunications
