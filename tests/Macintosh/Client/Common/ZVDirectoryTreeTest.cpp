/*
 * Tests zvDeleteDirectoryTree, which empties a named folder under a parent path and also removes
 * the folder when its last argument is true. Failures come back as a ZVException, and the codeOf
 * helper turns that into its message number. Files whose names start with a dot stay, so their
 * folders cannot be removed. Links are removed as entries and never followed. A name that is not
 * valid UTF-8 ends the call with an error, and nothing beside the folder is touched. A tree deeper
 * than kZVMaxDeletedTreeDepth is refused, and its top stays in place.
 */
#include "ZVDirectoryTree.h"
#include "MacUtilTestSupport.h"
#include "TraceTestSupport.h"
#include "ZVException.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using zvtest::wide;

// lstat checks a link itself rather than its target, so a link counts as present even when its
// target is gone.
bool exists(std::string const& path)
{
    struct stat info
    {
    };
    return ::lstat(path.c_str(), &info) == 0;
}

// Returns the message number of any ZVException the call throws, or 0 when the call returns
// normally; any other exception passes through to the test.
unsigned long codeOf(std::function<void()> const& call)
{
    try {
        call();
    } catch (ZVException const& error) {
        return error.zvGetMessageNumber();
    }
    return 0;
}

class DeleteTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(::mkdir(tree.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir((tree + "/sub").c_str(), 0700), 0);
        zvtest::writeFile(tree + "/one", "1");
        zvtest::writeFile(tree + "/sub/two", "2");
    }

    zvtest::TempDir dir;
    // Built after dir, because members are built in declaration order, so dir.file already has a
    // folder to name.
    std::string tree = dir.file("tree");
};

TEST_F(DeleteTree, RemovesFilesAndSubFoldersAndTheFolderWhenAsked)
{
    zvDeleteDirectoryTree(wide(dir.path()), L"tree", false);
    EXPECT_TRUE(exists(tree));
    EXPECT_FALSE(exists(tree + "/one"));
    EXPECT_FALSE(exists(tree + "/sub"));
    // A trailing slash on the parent path must still name the same folder.
    zvDeleteDirectoryTree(wide(dir.path()) + L"/", L"tree", true);
    EXPECT_FALSE(exists(tree));
}

TEST_F(DeleteTree, HiddenEntriesStaySoTheFolderCannotGo)
{
    zvtest::writeFile(tree + "/sub/.hidden", "h");
    // The hidden file keeps sub non-empty, so removing sub and then tree fails with this code, yet
    // the visible file beside it is still removed.
    EXPECT_EQ(codeOf([&] { zvDeleteDirectoryTree(wide(dir.path()), L"tree", true); }), 36004u);
    EXPECT_TRUE(exists(tree + "/sub/.hidden"));
    EXPECT_FALSE(exists(tree + "/sub/two"));
}

TEST_F(DeleteTree, LinksAreRemovedNeverFollowed)
{
    std::string const outside = dir.file("outside");
    ASSERT_EQ(::mkdir(outside.c_str(), 0700), 0);
    zvtest::writeFile(outside + "/precious", "p");
    ASSERT_EQ(::symlink(outside.c_str(), (tree + "/to-folder").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/precious").c_str(), (tree + "/sub/to-file").c_str()), 0);

    // Both links, one to a folder and one to a file, are removed as entries, while their targets
    // outside the tree stay.
    zvDeleteDirectoryTree(wide(dir.path()), L"tree", true);
    EXPECT_FALSE(exists(tree));
    EXPECT_TRUE(exists(outside + "/precious"));

    // A folder that is itself a link is not listed through.
    ASSERT_EQ(::symlink(outside.c_str(), dir.file("alias").c_str()), 0);
    // A folder named through a link gets the same code as a missing folder, so nothing under the
    // link's target is listed or deleted.
    EXPECT_EQ(codeOf([&] { zvDeleteDirectoryTree(wide(dir.path()), L"alias", false); }), 36000u);
    EXPECT_TRUE(exists(outside + "/precious"));
}

TEST_F(DeleteTree, NonUTF8NamesCannotReachOutsideTheFolder)
{
    // Overlong encodings of "/" and "." decode to "sub/../../victim", which
    // joined to the folder names a file beside it.
    std::string const victim = dir.file("victim");
    zvtest::writeFile(victim, "v");
    std::string const tricky = "sub\xC0\xAF\xC0\xAE\xC0\xAE\xC0\xAF\xC0\xAE\xC0\xAE\xC0\xAFvictim";
    zvtest::writeFile(tree + "/" + tricky, "t");
    EXPECT_EQ(codeOf([&] { zvDeleteDirectoryTree(wide(dir.path()), L"tree", true); }), 36002u);
    EXPECT_TRUE(exists(victim));
}

TEST_F(DeleteTree, MissingFolderAndTooDeepTrees)
{
    EXPECT_EQ(codeOf([&] { zvDeleteDirectoryTree(wide(dir.path()), L"missing", true); }), 36000u);

    std::string deep = tree;
    // The loop runs kZVMaxDeletedTreeDepth + 1 times, so the deepest folder lies one level past
    // the constant below tree.
    for (unsigned i = 0; i <= kZVMaxDeletedTreeDepth; ++i) {
        deep += "/d";
        ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
    }
    EXPECT_EQ(codeOf([&] { zvDeleteDirectoryTree(wide(dir.path()), L"tree", true); }), 36000u);
    // The refused deletion leaves at least the first level of the deep chain on disk.
    EXPECT_TRUE(exists(tree + "/d"));
}

} // namespace
