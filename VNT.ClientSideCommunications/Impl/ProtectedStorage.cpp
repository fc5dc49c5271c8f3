#include "ProtectedStorage.h"

namespace VNT::ClientCommunications {

ProtectedStorage::ProtectedStorage(std::unique_ptr<IStorage> innerStorage,
                                   std::shared_ptr<IDataProtection> dataProtection)
    : inner(std::move(innerStorage)), protection(std::move(dataProtection))
{
}

std::string ProtectedStorage::Load()
{
    std::string content = inner->Load();
    protection->Unprotect(content);
    return content;
}

void ProtectedStorage::Save(std::string const& content)
{
    std::string copy = content;
    protection->Protect(copy);
    inner->Save(copy);
}

NamedProtectedStorage::NamedProtectedStorage(std::shared_ptr<INamedStorage> innerStorage,
                                             std::shared_ptr<IDataProtection> dataProtection)
    : inner(std::move(innerStorage)), protection(std::move(dataProtection))
{
}

std::unique_ptr<IStorage> NamedProtectedStorage::Get(std::string const& name)
{
    return std::make_unique<ProtectedStorage>(inner->Get(name), protection);
}

void NamedProtectedStorage::Delete(std::string const& name)
{
    inner->Delete(name);
}

void NamedProtectedStorage::Rename(std::string const& from, std::string const& to)
{
    inner->Rename(from, to);
}

} // namespace VNT::ClientCommunications
