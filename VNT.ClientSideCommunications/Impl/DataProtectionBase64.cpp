/*
 * Wraps another protection. Protect runs the inner one and then Base64-encodes; Unprotect decodes
 * first and then runs the inner one, in the reverse order.
 */
#include "DataProtectionBase64.h"

#include "Base64.h"

namespace VNT::ClientCommunications {

DataProtectionBase64::DataProtectionBase64(std::shared_ptr<IDataProtection> innerProtection)
    : m_inner(std::move(innerProtection))
{
}

void DataProtectionBase64::Protect(std::string& data)
{
    m_inner->Protect(data);
    data = Base64::encode(data);
}

void DataProtectionBase64::Unprotect(std::string& data)
{
    data = Base64::decode(data);
    m_inner->Unprotect(data);
}

} // namespace VNT::ClientCommunications
