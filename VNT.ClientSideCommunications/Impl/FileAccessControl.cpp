#include "FileAccessControl.h"

#include "ACLConfig.h"
#include "ZVMacHelpers.h"

namespace VNT::ClientCommunications {

namespace {

std::vector<std::string> LoadAllowReadGroups(std::string const& text)
{
    std::vector<std::string> groups;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t const end = std::min(text.find(';', start), text.size());
        if (end > start)
            groups.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return groups;
}

} // namespace

FileAccessControl::FileAccessControl(std::string ownerName, std::string groupName, bool allowGroupRead,
                                     bool allowOtherRead, std::string const& allowReadGroups)
    : owner(std::move(ownerName)), group(std::move(groupName)), groupRead(allowGroupRead), otherRead(allowOtherRead),
      groups(LoadAllowReadGroups(allowReadGroups))
{
}

unsigned short FileAccessControl::mode() const
{
    return static_cast<unsigned short>((groupRead ? 0640 : 0600) | (otherRead ? 0004 : 0));
}

void FileAccessControl::Apply(std::string const& path) const
{
    VNTZVCoreMac::change_file_owner(path, owner, group);
    VNTZVCoreMac::change_file_access(path, mode());
    VNTZVCoreMac::ACLConfig(path).AllowReadForGroups(groups, true);
}

} // namespace VNT::ClientCommunications
