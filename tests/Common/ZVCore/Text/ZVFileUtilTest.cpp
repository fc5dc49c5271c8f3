/*
 * Checks file and folder helpers against the real file system. It covers the product data folders
 * and the service folder derived from the path root and load path, the process-wide load path and
 * how its setters copy or fail, and creation of nested folders with their modes and errors. It
 * also covers temporary file names, chunked file reading, and removal of files and folders named
 * by wide text. Most tests work in a fresh TempDir, the path-root test sets ZV_ROOT through
 * ScopedEnv, and the tests that set a load path free it before they end.
 */
#include "ZVFileUtil.h"
#include "FailingLoadPathCopy.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "ZVCreatePath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace {

using zvtest::ScopedEnv;
using zvtest::TempDir;

// Uses lstat, so a link counts as present even when its target does not exist.
bool exists(std::string const& path)
{
    struct stat info
    {
    };
    return ::lstat(path.c_str(), &info) == 0;
}

// Keeps only the permission, setuid, setgid and sticky bits, so the result compares directly with
// octal modes such as 0770.
mode_t modeOf(std::string const& path)
{
    struct stat info
    {
    };
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

TEST(ProductFolders, UnderThePathRootWithAFinalSlash)
{
    {
        ScopedEnv const root("ZV_ROOT", "/tmp/zvroot/");
        // The root's trailing slash is not doubled, and each result ends in a slash. "zvvoksrv"
        // with the user flag gets a subfolder, while "Other" gets only the common folder.
        EXPECT_EQ(getApplicationDataPath(L"zvvoksrv", eZVAppDataUser, true),
                  L"/tmp/zvroot/Library/Application Support/Zarvelin/VOK/");
        EXPECT_EQ(getApplicationDataPath(L"Other", eZVAppDataCommon, false),
                  L"/tmp/zvroot/Library/Application Support/Zarvelin/");
    }
    // Passing nullptr unsets ZV_ROOT for the rest of the test, so paths start at the file system
    // root.
    ScopedEnv const noRoot("ZV_ROOT", nullptr);
    EXPECT_EQ(getApplicationDataPath(nullptr, eZVAppDataCommon, false), L"/Library/Application Support/Zarvelin/");

    // The service folder is the load path as wide text, and it is empty while no load path is set.
    EXPECT_EQ(getServiceDirectoryPath(), L"");
    ASSERT_TRUE(zvSetLoadPath("/usr/libexec/cups/backend"));
    EXPECT_EQ(getServiceDirectoryPath(), L"/usr/libexec/cups/backend");
    zvFreeLoadPath();
    EXPECT_EQ(getServiceDirectoryPath(), L"");

    std::wstring shortName;
    // The short name is the input unchanged, and the call returns 0.
    EXPECT_EQ(getShortPathName(L"/a b/c", shortName), 0);
    EXPECT_EQ(shortName, L"/a b/c");
}

TEST(LoadPath, IsACopyOfTheFolderOrNullWhenItCannotBeMade)
{
    struct Case
    {
        bool (*set)(char const*);
        char const* text;
        bool copyFails;
        char const* loadPath; // null: the setter fails
    } const cases[] = {
        {zvSetLoadPath, "/usr/libexec/cups/backend", false, "/usr/libexec/cups/backend"},
        {zvSetLoadPath, "", false, ""},
        {zvSetLoadPath, nullptr, false, nullptr},
        {zvSetLoadPath, "/usr/libexec/cups/backend", true, nullptr},
        {zvSetLoadPathToFolderOf, "/usr/libexec/cups/backend/zvpmon", false, "/usr/libexec/cups/backend"},
        {zvSetLoadPathToFolderOf, "relative/dir/", false, "relative/dir"},
        {zvSetLoadPathToFolderOf, "/zvpmon", false, ""},
        {zvSetLoadPathToFolderOf, "zvpmon", false, ""},
        {zvSetLoadPathToFolderOf, nullptr, false, nullptr},
        {zvSetLoadPathToFolderOf, "/opt/zv/bin/zvpmon", true, nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.text != nullptr ? c.text : "null") + (c.copyFails ? ", copy fails" : ""));
        // Each case starts from a set load path, so a failed set can be seen to clear it instead
        // of keeping "/earlier".
        ASSERT_TRUE(zvSetLoadPath("/earlier"));
        std::string text = c.text != nullptr ? c.text : "";
        {
            // The copy failure is active only around the setter call, because the optional ends
            // with the inner block.
            std::optional<zvtest::FailingLoadPathCopy> failing;
            if (c.copyFails)
                failing.emplace();
            // The setter returns true exactly when the case expects a load path.
            // zvSetLoadPathToFolderOf drops the last name and any trailing slash, so
            // "relative/dir/" keeps "relative/dir", while "/zvpmon" and "zvpmon" leave an empty
            // path.
            EXPECT_EQ(c.set(c.text != nullptr ? text.c_str() : nullptr), c.loadPath != nullptr);
        }
        // The load path must not be the caller's text.
        text.assign(text.size(), 'x');
        if (c.loadPath == nullptr)
            EXPECT_EQ(zvLoadPath(), nullptr) << "an earlier load path does not outlive a failed set";
        else
            EXPECT_STREQ(zvLoadPath(), c.loadPath);
    }
    zvFreeLoadPath();
    EXPECT_EQ(zvLoadPath(), nullptr);
}

TEST(CreatePath, MakesMissingParentsWithTheGroupMode)
{
    TempDir dir;
    // Doubled and trailing separators make no empty folder names: "a/b//c//" yields a, a/b and
    // a/b/c, each with mode 0770.
    std::string const deep = dir.file("a/b//c//");
    EXPECT_TRUE(ZVCreatePath_NetWare(deep.c_str(), "/", false));
    EXPECT_TRUE(dir_exists(dir.file("a/b/c")));
    EXPECT_EQ(modeOf(dir.file("a")), 0770u);
    EXPECT_EQ(modeOf(dir.file("a/b/c")), 0770u);
    EXPECT_TRUE(ZVCreatePath_NetWare(deep.c_str(), "/", false)); // already there

    // Any of the separator characters splits off a parent.
    EXPECT_TRUE(ZVCreatePath_NetWare(dir.file("p|q").c_str(), "/|", false));
    EXPECT_TRUE(dir_exists(dir.file("p")));
    // The parent is split off at '|', but the final folder is still made under its full name
    // "p|q".
    EXPECT_TRUE(dir_exists(dir.file("p|q")));

    std::string const file = dir.file("x/y/job.txt");
    // With the file flag set, the last name is taken as a file, so only x and x/y are created and
    // job.txt is not.
    EXPECT_TRUE(ZVCreatePath(file.c_str(), "/", true, false));
    EXPECT_TRUE(dir_exists(dir.file("x/y")));
    EXPECT_FALSE(exists(file));

    // A relative name in a missing folder, an empty or null name, and a path below a regular file
    // all fail.
    EXPECT_FALSE(ZVCreatePath_NetWare("relative-name-that-is-missing", "/", false));
    EXPECT_FALSE(ZVCreatePath_NetWare("", "/", false));
    EXPECT_FALSE(ZVCreatePath_NetWare(nullptr, "/", false));
    zvtest::writeFile(dir.file("plain"), "");
    EXPECT_FALSE(ZVCreatePath_NetWare(dir.file("plain/sub").c_str(), "/", false));
}

TEST(CreatePath, FoldersReportTheLastMkdirError)
{
    TempDir dir;
    zvtest::writeFile(dir.file("taken"), "");
    int error = 0;
    // The last name exists as a file, so the final mkdir fails and EEXIST is stored through the
    // error pointer.
    EXPECT_FALSE(zvCreateFolders(dir.file("taken"), "/", 0700, 022, &error));
    EXPECT_EQ(error, EEXIST);
    // A single 5000-character name is refused.
    EXPECT_FALSE(zvCreateFolders(std::string(5000, 'a'), "/", 0700, 022, &error));
}

TEST(CreatePath, WideNamesAreUTF8OnDisk)
{
    TempDir dir;
    std::wstring const wide = std::wstring(dir.path().begin(), dir.path().end()) + L"/caf\u00e9/n";
    // The wide path is stored as UTF-8, so é becomes the bytes C3 A9 in the folder name on disk.
    EXPECT_TRUE(ZVCreatePath(wide.c_str(), L"/", false, false));
    EXPECT_TRUE(dir_exists(dir.file("caf\xC3\xA9/n")));
}

TEST(CreatePath, MakeDirThrowsWithPathAndErrno)
{
    TempDir dir;
    // make_dir creates the folder with the given mode and does nothing when the folder already
    // exists. It throws a runtime_error naming the path and the errno, which is 2 (ENOENT) for a
    // missing parent.
    make_dir(dir.file("new"), 0750, 022);
    EXPECT_EQ(modeOf(dir.file("new")), 0750u);
    make_dir(dir.file("new"), 0700, 022); // exists: nothing happens
    EXPECT_EQ(modeOf(dir.file("new")), 0750u);
    try {
        make_dir(dir.file("missing/child"), 0700, 022);
        FAIL() << "no exception";
    } catch (std::runtime_error const& error) {
        EXPECT_EQ(std::string(error.what()), "mkdir failed. path=" + dir.file("missing/child") + " errno=2");
    }
}

TEST(Files, TemporaryNameIsANewEmptyFile)
{
    TempDir dir;
    std::string name;
    ASSERT_TRUE(zvGetTMPFileName(dir.file("job").c_str(), name));
    // The name is the given prefix plus six generated characters, and the file is created on disk.
    // Two calls therefore give different names, and a prefix in a missing folder fails.
    EXPECT_EQ(name.substr(0, name.size() - 6), dir.file("job"));
    EXPECT_TRUE(exists(name));
    std::string other;
    ASSERT_TRUE(zvGetTMPFileName(dir.file("job").c_str(), other));
    EXPECT_NE(name, other);
    EXPECT_FALSE(zvGetTMPFileName(dir.file("missing/job").c_str(), other));
}

TEST(Files, ReadFileAppendsInPieces)
{
    TempDir dir;
    std::string const content(10000, 'z');
    zvtest::writeFile(dir.file("f"), content);
    std::string out = "head";
    int error = -1;
    // The content is appended after "head" in reads of 7 bytes, so 10000 bytes take many reads.
    // Failures return distinct codes: 36020 with ENOENT for a missing file, 36021 for a zero piece
    // size (which needs no error pointer), and 36022 with EISDIR for a folder.
    EXPECT_EQ(zvReadFile(dir.file("f"), out, 7, &error), 0);
    EXPECT_EQ(out, "head" + content);
    EXPECT_EQ(zvReadFile(dir.file("missing"), out, 7, &error), 36020);
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(zvReadFile(dir.file("f"), out, 0, nullptr), 36021);
    EXPECT_EQ(zvReadFile(dir.path(), out, 64, &error), 36022); // a folder opens but cannot be read
    EXPECT_EQ(error, EISDIR);
}

TEST(Files, RemoveNamesTheExactUTF8File)
{
    TempDir dir;
    // The ASCII narrowing made both names "caf " and removed the wrong file.
    zvtest::writeFile(dir.file("caf\xC3\xA9"), "x");
    zvtest::writeFile(dir.file("caf "), "y");
    std::wstring const wide = std::wstring(dir.path().begin(), dir.path().end()) + L"/caf\u00e9";
    // The wide name is converted to UTF-8, so only "caf\xC3\xA9" is removed and "caf " stays. A
    // second removal fails, and a null name returns 2.
    EXPECT_EQ(zvwremove(wide.c_str()), 0);
    EXPECT_FALSE(exists(dir.file("caf\xC3\xA9")));
    EXPECT_TRUE(exists(dir.file("caf ")));
    EXPECT_NE(zvwremove(wide.c_str()), 0);
    EXPECT_EQ(zvwremove(nullptr), 2);

    ASSERT_EQ(::mkdir(dir.file("d\xC3\xA9").c_str(), 0700), 0);
    // zvwrmdir converts the name the same way, and its null case also returns 2.
    EXPECT_EQ(zvwrmdir((std::wstring(dir.path().begin(), dir.path().end()) + L"/d\u00e9").c_str()), 0);
    EXPECT_FALSE(exists(dir.file("d\xC3\xA9")));
    EXPECT_EQ(zvwrmdir(nullptr), 2);
}

} // namespace
