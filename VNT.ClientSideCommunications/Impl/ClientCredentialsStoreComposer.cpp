/*
 * Builds the credential store for a security root. Files are named from the prefix, the client
 * name and the suffix. Each value is encrypted with the machine key and written as Base64, and the
 * whole record is protected once more by the machine key through the protected storage.
 * Credentials that the store hands out hold their values plainly.
 */
#include "ClientCredentialsStoreComposer.h"

#include "DataProtectionBase64.h"
#include "DataProtectionMac.h"
#include "DataProtectionStub.h"
#include "NamedFileStorage.h"
#include "ProtectedStorage.h"

namespace VNT::ClientCommunications {

std::string ClientCredentialsStoreComposer::GetCredentialsStorageFilePathPrefix(std::string const& root)
{
    return root + "/Components/";
}

std::string ClientCredentialsStoreComposer::GetCredentialsStorageFilePathSuffix()
{
    return "/vntcomponent.config";
}

std::shared_ptr<IClientCredentialsStore> ClientCredentialsStoreComposer::Compose(std::string const& root)
{
    // The one-argument form passes a null access control on to the file storage.
    return Compose(root, nullptr);
}

std::shared_ptr<IClientCredentialsStore>
ClientCredentialsStoreComposer::Compose(std::string const& root, std::shared_ptr<FileAccessControl> accessControl)
{
    auto const files =
        std::make_shared<NamedFileStorage>(GetCredentialsStorageFilePathPrefix(root),
                                           GetCredentialsStorageFilePathSuffix(), true, std::move(accessControl));
    // Base64 goes on top of the machine encryption because the encrypted bytes are binary and the
    // record is JSON text.
    auto const valueProtection = std::make_shared<DataProtectionBase64>(std::make_shared<DataProtectionMac>());
    // Credentials that the store makes keep their values plain in memory: they
    // are about to be used.
    auto const factory = std::make_shared<ClientCredentialsFactory>(std::make_shared<DataProtectionStub>());
    auto const storage = std::make_shared<NamedProtectedStorage>(files, std::make_shared<DataProtectionMac>());
    return std::make_shared<ClientCredentialsStore>(valueProtection, factory, storage);
}

} // namespace VNT::ClientCommunications
