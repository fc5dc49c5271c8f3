#include "ACLConfig.h"
#include "TempDir.h"
#include "ZVCoreTestSupport.h"
#include "ZVMacHelpers.h"

#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <string>
#include <unistd.h>

namespace {

// A group every Debian system has, so that the test adds none to the host;
// the reads run with the groups they are given, whoever is in it.
constexpr char kGroup[] = "adm";

gid_t groupId()
{
    struct group const* entry = ::getgrnam(kGroup);
    return entry != nullptr ? entry->gr_gid : 0;
}

// 0 when nobody with these groups can read the file, else errno.
int readAs(std::vector<gid_t> const& groups, std::string const& path)
{
    return zvtest::runAsNobody(groups, [&] {
        int const fd = ::open(path.c_str(), O_RDONLY);
        int const error = fd < 0 ? errno : 0;
        if (fd >= 0)
            ::close(fd);
        return error;
    });
}

TEST(ACLConfig, AnUnknownGroupIsNamedInTheFailure)
{
    zvtest::TempDir dir;
    zvtest::writeFile(dir.file("f"), "x");
    VNTZVCoreMac::ACLConfig config(dir.file("f"));
    try {
        config.AllowReadForGroups({"zv-no-such-group"}, true);
        ADD_FAILURE() << "no exception";
    } catch (std::runtime_error const& error) {
        EXPECT_EQ(std::string(error.what()).rfind("group 'zv-no-such-group' not found - getgrnam() failed. errno=", 0),
                  0u)
            << error.what();
    }
}

TEST(ACLConfig, AGroupMemberReadsA0600FileAndOthersDoNot)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to read as another user";
    gid_t const gid = groupId();
    ASSERT_NE(gid, 0u) << "no group " << kGroup;
    zvtest::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);
    std::string const path = dir.file("credentials");
    zvtest::writeFile(path, "secret");
    VNTZVCoreMac::change_file_access(path, 0600);
    VNTZVCoreMac::ACLConfig config(path);
    config.AllowReadForGroups({"", kGroup}, false);

    EXPECT_EQ(readAs({gid}, path), 0);
    EXPECT_EQ(readAs({}, path), EACCES);
    config.AllowReadForGroups({}, true);
    EXPECT_EQ(readAs({gid}, path), 0) << "an empty list that keeps leaves the ACL";
    config.AllowReadForGroups({}, false);
    EXPECT_EQ(readAs({gid}, path), EACCES) << "an empty list that does not keep empties it";
    EXPECT_EQ(acl_extended_file(path.c_str()), 0);
}

// What the alert of a user outside the enrolment's groups names: the
// groups the file lets read, and none once the ACL is emptied.
TEST(ACLConfig, NamesTheGroupsItLetsRead)
{
    zvtest::TempDir dir;
    std::string const path = dir.file("credentials");
    zvtest::writeFile(path, "secret");
    VNTZVCoreMac::change_file_access(path, 0600);
    VNTZVCoreMac::ACLConfig config(path);
    EXPECT_EQ(config.GroupsAllowedToRead(), std::vector<std::string>{});
    config.AllowReadForGroups({"root", kGroup}, false);
    std::vector<std::string> named = config.GroupsAllowedToRead();
    std::sort(named.begin(), named.end());
    EXPECT_EQ(named, (std::vector<std::string>{kGroup, "root"}));
    config.AllowReadForGroups({}, false);
    EXPECT_EQ(config.GroupsAllowedToRead(), std::vector<std::string>{});
    EXPECT_EQ(VNTZVCoreMac::ACLConfig(dir.file("missing")).GroupsAllowedToRead(), std::vector<std::string>{});
}

} // namespace
