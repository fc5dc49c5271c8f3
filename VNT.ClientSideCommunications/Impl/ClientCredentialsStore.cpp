/*
 * Keeps one client's credentials as a JSON record in the named storage, keyed by the client's
 * name. Save reads the plain id and secret, protects each with the value protection and serializes
 * the record. Load reverses these steps and rebuilds the credentials through the factory, which
 * applies its own in-memory protection.
 */
#include "ClientCredentialsStore.h"

#include "AssertZeroMem.h"
#include "ClientCredentialsDto.h"

namespace VNT::ClientCommunications {

namespace {

// The plain copies of a loaded id and secret are wiped rather than left to
// the allocator.
void wipe(std::string& value)
{
    VNTZVCore::AssertZeroMem{value.data(), value.size()}.zero_mem();
}

} // namespace

ClientCredentialsStore::ClientCredentialsStore(std::shared_ptr<IDataProtection> protection,
                                               std::shared_ptr<IClientCredentialsFactory> credentialsFactory,
                                               std::shared_ptr<INamedStorage> namedStorage)
    : m_valueProtection(std::move(protection)), m_factory(std::move(credentialsFactory)),
      m_storage(std::move(namedStorage))
{
}

void ClientCredentialsStore::Save(std::shared_ptr<IClientCredentials> credentials)
{
    ClientCredentialsDto record;
    // getId returns the plain value whatever the credentials keep in memory, so the value
    // protection always starts from plain text.
    record.clientIdBytes = credentials->getId();
    m_valueProtection->Protect(record.clientIdBytes);
    record.clientSecretBytes = credentials->getSecret();
    m_valueProtection->Protect(record.clientSecretBytes);
    m_storage->Get(credentials->getName())->Save(VNT::ObjectMapping::SerializeToJSON(record));
}

std::shared_ptr<IClientCredentials> ClientCredentialsStore::Load(std::string const& name)
{
    std::string const text = m_storage->Get(name)->Load();
    // An empty stored text means there is no record: a null pointer is returned, not an error.
    if (text.empty())
        return {};
    ClientCredentialsDto record;
    VNT::ObjectMapping::DeserializeFromJSON(record, text, nullptr, true);
    std::string id = record.clientIdBytes;
    std::string secret = record.clientSecretBytes;
    m_valueProtection->Unprotect(id);
    m_valueProtection->Unprotect(secret);
    std::shared_ptr<IClientCredentials> credentials = m_factory->Create(name, id, secret);
    // Create took the strings by reference and the constructor copies them, so these local plain
    // copies can be wiped now.
    wipe(id);
    wipe(secret);
    return credentials;
}

void ClientCredentialsStore::Delete(std::string const& name)
{
    m_storage->Delete(name);
}

} // namespace VNT::ClientCommunications
