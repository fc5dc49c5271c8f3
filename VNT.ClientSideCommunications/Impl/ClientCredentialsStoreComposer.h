#pragma once
// Wires the credential store of a security root: one file per client,
// root + "/Components/" + name + "/vntcomponent.config", holding the
// machine-protected JSON record whose values are protected and Base64
// once more. The enrolment tool passes an access control for the files it
// writes; the client library reads without one.
#include "ClientCredentialsStore.h"
#include "FileAccessControl.h"

#include <memory>
#include <string>

namespace VNT::ClientCommunications {

class ClientCredentialsStoreComposer
{
public:
    static std::string GetCredentialsStorageFilePathPrefix(std::string const& root);
    static std::string GetCredentialsStorageFilePathSuffix();

    static std::shared_ptr<IClientCredentialsStore> Compose(std::string const& root);
    static std::shared_ptr<IClientCredentialsStore> Compose(std::string const& root,
                                                            std::shared_ptr<FileAccessControl> accessControl);
};

} // namespace VNT::ClientCommunications
