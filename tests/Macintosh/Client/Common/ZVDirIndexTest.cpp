/*
 * Tests ZVFindFile and ZVDirIndex, which open a folder by path, step through its entries with
 * zvFindNext, look single names up with zvFindFile and report each failure as an eDirIndex_ code.
 * A folder must be opened first: before that, both kinds of lookup return eDirIndex_NotOpen. While
 * one listing is open, a second open returns eDirIndex_AlreadyOpen. A link given as the folder
 * path is followed unless the second argument of zvInitDirIndex is false.
 */
#include "ZVDirIndex.h"
#include "MacUtilTestSupport.h"
#include "TraceTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using zvtest::wide;

TEST(ZVDirIndex, ListsEveryEntryOnceThenReportsTheEnd)
{
    zvtest::TempDir dir;
    zvtest::writeFile(dir.file("file"), "x");
    // A name with non-ASCII bytes on disk must come back as the matching wide string, both in the
    // listing and in a lookup.
    zvtest::writeFile(dir.file("caf\xC3\xA9"), "x");
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(dir.file("sub").c_str(), dir.file("link").c_str()), 0);

    ZVFindFile listing;
    ASSERT_EQ(listing.zvInitFindFile(wide(dir.path())), 0);
    EXPECT_EQ(listing.zvInitFindFile(wide(dir.path())), eDirIndex_AlreadyOpen);
    std::set<std::wstring> folders, files;
    std::wstring name;
    bool isFolder = false;
    // zvFindNext returns 0 once for each entry and a non-zero code when the folder is exhausted,
    // which ends the loop.
    while (listing.zvFindNext(name, isFolder) == 0)
        (isFolder ? folders : files).insert(name);
    // "." and ".." are listed and typed as folders, like any real subfolder.
    EXPECT_EQ(folders, (std::set<std::wstring>{L".", L"..", L"sub"}));
    EXPECT_EQ(files, (std::set<std::wstring>{L"file", L"caf\u00e9", L"link"})); // a link is never a folder
    EXPECT_EQ(listing.zvFindNext(name, isFolder), eDirIndex_NoMoreEntries);

    EXPECT_EQ(listing.zvFindFile(L"sub", isFolder), 0);
    EXPECT_TRUE(isFolder);
    EXPECT_EQ(listing.zvFindFile(L"caf\u00e9", isFolder), 0);
    EXPECT_FALSE(isFolder);
    // Lookup is case-sensitive, so "FILE" does not find "file".
    EXPECT_EQ(listing.zvFindFile(L"FILE", isFolder), eDirIndex_NotFound);
    EXPECT_TRUE(listing.zvCloseFind());
    // zvCloseFind ends the listing, so the same object can then be opened again.
    EXPECT_EQ(listing.zvInitFindFile(wide(dir.path())), 0); // can open again
}

TEST(ZVDirIndex, Codes)
{
    zvtest::TempDir dir;
    ZVDirIndex index;
    std::wstring name;
    bool isFolder = true;
    EXPECT_EQ(index.zvFindNext(name, isFolder), eDirIndex_NotOpen);
    EXPECT_EQ(index.zvFindFile(L"x", isFolder), eDirIndex_NotOpen);
    // A refused lookup also clears isFolder, which was set true beforehand so this shows.
    EXPECT_FALSE(isFolder);
    EXPECT_EQ(index.zvInitDirIndex(L""), eDirIndex_EmptyPath);
    EXPECT_EQ(index.zvInitDirIndex(wide(dir.file("missing"))), eDirIndex_CannotOpen);
    zvtest::writeFile(dir.file("plain"), "");
    // A path that names a regular file is refused with the same code as a path that names nothing.
    EXPECT_EQ(index.zvInitDirIndex(wide(dir.file("plain"))), eDirIndex_CannotOpen);

    ASSERT_EQ(::symlink(dir.path().c_str(), dir.file("self").c_str()), 0);
    EXPECT_EQ(index.zvInitDirIndex(wide(dir.file("self")), false), eDirIndex_CannotOpen);
    ASSERT_EQ(index.zvInitDirIndex(wide(dir.file("self"))), 0);
    // When the folder is opened through the link, its own entries are found.
    EXPECT_EQ(index.zvFindFile(L"plain", isFolder), 0);

    ASSERT_EQ(::mkdir(dir.file("empty").c_str(), 0700), 0);
    ZVFindFile empty;
    ASSERT_EQ(empty.zvInitFindFile(wide(dir.file("empty"))), 0);
    // An empty folder still opens, and every lookup in it misses.
    EXPECT_EQ(empty.zvFindFile(L"anything", isFolder), eDirIndex_NotFound);
}

} // namespace
