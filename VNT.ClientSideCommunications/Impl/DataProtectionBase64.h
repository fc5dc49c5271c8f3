#pragma once
// An inner protection whose result is written in Base64, so a protected
// value is printable text. Unprotect throws for text that is not Base64.
#include "IDataProtection.h"

#include <memory>

namespace VNT::ClientCommunications {

class DataProtectionBase64 : public IDataProtection
{
public:
    explicit DataProtectionBase64(std::shared_ptr<IDataProtection> inner);

    void Protect(std::string& data) override;
    void Unprotect(std::string& data) override;

private:
    std::shared_ptr<IDataProtection> m_inner;
};

} // namespace VNT::ClientCommunications
