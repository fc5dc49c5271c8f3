#pragma once
// Credentials by client name in a named storage: one JSON record per
// client, each value protected by the value protection (the storage may
// protect the whole record once more). No state and no lock: every call
// reads or writes anew. Failures throw std::runtime_error.
#include "ClientCredentials.h"
#include "INamedStorage.h"

#include <memory>
#include <string>

namespace VNT::ClientCommunications {

class IClientCredentialsStore
{
public:
    virtual void Save(std::shared_ptr<IClientCredentials> credentials) = 0;
    // Empty when the stored text is empty; a missing, damaged or
    // incomplete record throws.
    virtual std::shared_ptr<IClientCredentials> Load(std::string const& name) = 0;
    // Nothing when the client was never saved.
    virtual void Delete(std::string const& name) = 0;
    virtual ~IClientCredentialsStore() = default;
};

class ClientCredentialsStore : public IClientCredentialsStore
{
public:
    ClientCredentialsStore(std::shared_ptr<IDataProtection> valueProtection,
                           std::shared_ptr<IClientCredentialsFactory> factory, std::shared_ptr<INamedStorage> storage);

    void Save(std::shared_ptr<IClientCredentials> credentials) override;
    std::shared_ptr<IClientCredentials> Load(std::string const& name) override;
    void Delete(std::string const& name) override;

private:
    std::shared_ptr<IDataProtection> m_valueProtection;
    std::shared_ptr<IClientCredentialsFactory> m_factory;
    std::shared_ptr<INamedStorage> m_storage;
};

} // namespace VNT::ClientCommunications
