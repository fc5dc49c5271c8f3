/*
 * Holds a client's name plainly and its id and secret protected. The constructor protects both in
 * place once, and each getter unprotects a fresh copy, so a read never changes the stored value.
 * The factory gives every credentials object it makes the same protection it was given.
 */
#include "ClientCredentials.h"

namespace VNT::ClientCommunications {

ClientCredentials::ClientCredentials(std::shared_ptr<IDataProtection> dataProtection, std::string clientName,
                                     std::string clientId, std::string clientSecret)
    : m_protection(std::move(dataProtection)), m_name(std::move(clientName)), m_id(std::move(clientId)),
      m_secret(std::move(clientSecret))
{
    // Protected in place after the move, so the members hold only the protected form from here on.
    m_protection->Protect(m_id);
    m_protection->Protect(m_secret);
}

std::string ClientCredentials::unprotected(std::string const& value) const
{
    // Copied because Unprotect works in place, and m_id and m_secret must stay protected for the
    // next read.
    std::string copy = value;
    m_protection->Unprotect(copy);
    return copy;
}

std::string ClientCredentials::getName()
{
    return m_name;
}

std::string ClientCredentials::getId()
{
    return unprotected(m_id);
}

std::string ClientCredentials::getSecret()
{
    return unprotected(m_secret);
}

ClientCredentialsFactory::ClientCredentialsFactory(std::shared_ptr<IDataProtection> dataProtection)
    : m_protection(std::move(dataProtection))
{
}

std::shared_ptr<IClientCredentials> ClientCredentialsFactory::Create(std::string const& name, std::string const& id,
                                                                     std::string const& secret)
{
    return std::make_shared<ClientCredentials>(m_protection, name, id, secret);
}

} // namespace VNT::ClientCommunications
