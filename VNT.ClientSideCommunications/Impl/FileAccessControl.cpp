/*
 * Parses the read group list once at construction and applies owner, mode and ACL to a path in the
 * order the header requires.
 */
#include "FileAccessControl.h"

#include "ACLConfig.h"
#include "ZVMacHelpers.h"

namespace VNT::ClientCommunications {

namespace {

std::vector<std::string> loadAllowReadGroups(std::string const& text)
{
    std::vector<std::string> groups;
    std::size_t start = 0;
    // start <= size lets the last part be read; repeated or trailing semicolons give empty parts
    // that are skipped, so "a;;b;" yields a and b.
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
    : m_owner(std::move(ownerName)), m_group(std::move(groupName)), m_groupRead(allowGroupRead),
      m_otherRead(allowOtherRead), m_groups(loadAllowReadGroups(allowReadGroups))
{
}

unsigned short FileAccessControl::mode() const
{
    // Example: groupRead and otherRead together give 0640 | 0004 = 0644.
    return static_cast<unsigned short>((m_groupRead ? 0640 : 0600) | (m_otherRead ? 0004 : 0));
}

void FileAccessControl::Apply(std::string const& path) const
{
    if (!m_owner.empty())
        VNTZVCoreMac::change_file_owner(path, m_owner, m_group);
    VNTZVCoreMac::change_file_access(path, mode());
    VNTZVCoreMac::ACLConfig(path).AllowReadForGroups(m_groups, true);
}

} // namespace VNT::ClientCommunications
