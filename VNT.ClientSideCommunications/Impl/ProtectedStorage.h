#pragma once
// Storages that protect every text they save and unprotect every text they
// load, over an inner storage that sees only the protected form.
#include "IDataProtection.h"
#include "INamedStorage.h"
#include "IStorage.h"

#include <memory>

namespace VNT::ClientCommunications {

class ProtectedStorage : public IStorage
{
public:
    ProtectedStorage(std::unique_ptr<IStorage> inner, std::shared_ptr<IDataProtection> protection);

    std::string Load() override;
    void Save(std::string const& content) override;

private:
    std::unique_ptr<IStorage> m_inner;
    std::shared_ptr<IDataProtection> m_protection;
};

class NamedProtectedStorage : public INamedStorage
{
public:
    NamedProtectedStorage(std::shared_ptr<INamedStorage> inner, std::shared_ptr<IDataProtection> protection);

    std::unique_ptr<IStorage> Get(std::string const& name) override;
    void Delete(std::string const& name) override;
    void Rename(std::string const& from, std::string const& to) override;

private:
    std::shared_ptr<INamedStorage> m_inner;
    std::shared_ptr<IDataProtection> m_protection;
};

} // namespace VNT::ClientCommunications
