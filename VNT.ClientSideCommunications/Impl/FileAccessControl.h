#pragma once
// Owner, mode and group read rights given to a file after it is written.
// The mode is 0600, 0640 with groupRead, plus 0004 with otherRead; each
// group of the list may read through the file's ACL. Helper failures
// propagate as std::runtime_error.
#include <string>
#include <vector>

namespace VNT::ClientCommunications {

class FileAccessControl
{
public:
    // allowReadGroups: group names separated by ";", empty parts skipped.
    FileAccessControl(std::string owner, std::string group, bool groupRead, bool otherRead,
                      std::string const& allowReadGroups);

    // Owner and group, then the mode, then the ACL: a mode change after the
    // ACL would recompute its mask and cancel the groups' read right. With
    // no groups the file's ACL is left as it is; with no owner name, owner
    // and group are.
    void Apply(std::string const& path) const;

    unsigned short mode() const;
    std::vector<std::string> const& readGroups() const { return m_groups; }

private:
    std::string m_owner;
    std::string m_group;
    bool m_groupRead;
    bool m_otherRead;
    std::vector<std::string> m_groups;
};

} // namespace VNT::ClientCommunications
