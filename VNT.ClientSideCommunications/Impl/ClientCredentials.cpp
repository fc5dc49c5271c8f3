#include "ClientCredentials.h"

namespace VNT::ClientCommunications {

ClientCredentials::ClientCredentials(std::shared_ptr<IDataProtection> dataProtection, std::string clientName,
                                     std::string clientId, std::string clientSecret)
    : protection(std::move(dataProtection)), name(std::move(clientName)), id(std::move(clientId)),
      secret(std::move(clientSecret))
{
    protection->Protect(id);
    protection->Protect(secret);
}

std::string ClientCredentials::unprotected(std::string const& value) const
{
    std::string copy = value;
    protection->Unprotect(copy);
    return copy;
}

std::string ClientCredentials::getName()
{
    return name;
}

std::string ClientCredentials::getId()
{
    return unprotected(id);
}

std::string ClientCredentials::getSecret()
{
    return unprotected(secret);
}

ClientCredentialsFactory::ClientCredentialsFactory(std::shared_ptr<IDataProtection> dataProtection)
    : protection(std::move(dataProtection))
{
}

std::shared_ptr<IClientCredentials> ClientCredentialsFactory::Create(std::string const& name, std::string const& id,
                                                                     std::string const& secret)
{
    return std::make_shared<ClientCredentials>(protection, name, id, secret);
}

} // namespace VNT::ClientCommunications
