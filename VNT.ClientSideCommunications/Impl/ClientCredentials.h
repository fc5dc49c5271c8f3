/*
 * Declares an interface for a client's credentials and one for a factory that makes them from
 * name, id and secret, with one implementation of each. The factory is where the in-memory
 * protection of the made credentials is chosen, since it passes its own protection to every object
 * it creates. Only the id and secret pass through the protection; the name is kept and returned as
 * given.
 */
#pragma once
// The client id and secret with which an enrolled client authenticates.
// The values are held protected with the given protection and unprotected
// on each read. Immutable: any thread.
#include "IDataProtection.h"

#include <memory>
#include <string>

namespace VNT::ClientCommunications {

class IClientCredentials
{
public:
    virtual std::string getName() = 0;
    virtual std::string getId() = 0;
    virtual std::string getSecret() = 0;
    virtual ~IClientCredentials() = default;
};

class IClientCredentialsFactory
{
public:
    virtual std::shared_ptr<IClientCredentials> Create(std::string const& name, std::string const& id,
                                                       std::string const& secret) = 0;
    virtual ~IClientCredentialsFactory() = default;
};

class ClientCredentials : public IClientCredentials
{
public:
    ClientCredentials(std::shared_ptr<IDataProtection> protection, std::string name, std::string id,
                      std::string secret);

    std::string getName() override;
    std::string getId() override;
    std::string getSecret() override;

private:
    // Unprotects a copy of value; the member itself stays protected.
    std::string unprotected(std::string const& value) const;

    // Ownership is shared with the factory, so the protection lives as long as any credentials
    // made from it.
    std::shared_ptr<IDataProtection> m_protection;
    std::string m_name;
    std::string m_id;
    std::string m_secret;
};

class ClientCredentialsFactory : public IClientCredentialsFactory
{
public:
    explicit ClientCredentialsFactory(std::shared_ptr<IDataProtection> protection);

    std::shared_ptr<IClientCredentials> Create(std::string const& name, std::string const& id,
                                               std::string const& secret) override;

private:
    std::shared_ptr<IDataProtection> m_protection;
};

} // namespace VNT::ClientCommunications
