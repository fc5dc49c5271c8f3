/*
 * Wraps storages so that text passes through the data protection on its way in and out. The named
 * storage hands out one such wrapper per name, all sharing one protection object. Delete and
 * rename go straight to the inner storage, because names are not protected.
 */
#include "ProtectedStorage.h"

namespace VNT::ClientCommunications {

ProtectedStorage::ProtectedStorage(std::unique_ptr<IStorage> innerStorage,
                                   std::shared_ptr<IDataProtection> dataProtection)
    : m_inner(std::move(innerStorage)), m_protection(std::move(dataProtection))
{
}

std::string ProtectedStorage::Load()
{
    std::string content = m_inner->Load();
    m_protection->Unprotect(content);
    return content;
}

void ProtectedStorage::Save(std::string const& content)
{
    // The caller's text is const and Protect changes its argument in place, so a copy is protected
    // instead.
    std::string copy = content;
    m_protection->Protect(copy);
    m_inner->Save(copy);
}

NamedProtectedStorage::NamedProtectedStorage(std::shared_ptr<INamedStorage> innerStorage,
                                             std::shared_ptr<IDataProtection> dataProtection)
    : m_inner(std::move(innerStorage)), m_protection(std::move(dataProtection))
{
}

std::unique_ptr<IStorage> NamedProtectedStorage::Get(std::string const& name)
{
    return std::make_unique<ProtectedStorage>(m_inner->Get(name), m_protection);
}

void NamedProtectedStorage::Delete(std::string const& name)
{
    m_inner->Delete(name);
}

void NamedProtectedStorage::Rename(std::string const& from, std::string const& to)
{
    m_inner->Rename(from, to);
}

} // namespace VNT::ClientCommunications
