#pragma once
// Files named prefix + name + suffix, each a FileStorage with the same
// mustExist and access control. Names are checked (see INamedStorage.h).
#include "FileAccessControl.h"
#include "INamedStorage.h"

#include <memory>
#include <string>

namespace VNT::ClientCommunications {

class NamedFileStorage : public INamedStorage
{
public:
    NamedFileStorage(std::string prefix, std::string suffix, bool mustExist,
                     std::shared_ptr<FileAccessControl> accessControl = {});

    std::unique_ptr<IStorage> Get(std::string const& name) override;
    void Delete(std::string const& name) override;
    // Replaces an existing target.
    void Rename(std::string const& from, std::string const& to) override;

private:
    std::string fullPath(std::string const& name) const;

    std::string m_prefix;
    std::string m_suffix;
    bool m_mustExist;
    std::shared_ptr<FileAccessControl> m_accessControl;
};

} // namespace VNT::ClientCommunications
