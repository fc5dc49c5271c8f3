/*
 * Tests zvMakeFolders, zvMakeFolder, zvIsFolder and zvIsPrivateFolder inside TempDir folders. They
 * check that each folder made gets exactly the mode asked for despite the umask, while folders
 * that already exist keep theirs. They check that a failure sets errno and reports through
 * targetError whether the last component's own mkdir was the step that failed. They also check
 * that any character of the separator string splits a path, that relative paths start from the
 * working directory, and which folders count as private.
 */
#include "ZVFolders.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using zvtest::TempDir;

TEST(Folders, EveryNewFolderGetsExactlyItsModeWhateverTheUmask)
{
    // The test runner's umask (022 or 002) would take bits from all of these.
    mode_t const modes[] = {0777, 0775, 0770, 0700, 0711};
    for (mode_t const mode : modes) {
        TempDir dir;
        std::string const deep = dir.file("a/b/c");
        // Makes all three levels in one call, and each level, not only the last, must have the
        // mode.
        ASSERT_TRUE(zvMakeFolders(deep, mode)) << std::oct << mode;
        for (char const* made : {"a", "a/b", "a/b/c"})
            EXPECT_EQ(zvtest::modeOf(dir.file(made)), mode) << made << " " << std::oct << mode;
    }
}

TEST(Folders, FoldersThatExistKeepTheirMode)
{
    TempDir dir;
    ASSERT_TRUE(zvMakeFolder(dir.file("kept"), 0750));
    ASSERT_TRUE(zvMakeFolders(dir.file("kept/new"), 0700));
    EXPECT_EQ(zvtest::modeOf(dir.file("kept")), 0750u);
    EXPECT_EQ(zvtest::modeOf(dir.file("kept/new")), 0700u);
    // Making an existing folder again succeeds and leaves its mode alone.
    EXPECT_TRUE(zvMakeFolders(dir.file("kept/new"), 0777));
    EXPECT_EQ(zvtest::modeOf(dir.file("kept/new")), 0700u);
    errno = 0;
    // zvMakeFolder, unlike zvMakeFolders, fails on a folder that already exists.
    EXPECT_FALSE(zvMakeFolder(dir.file("kept"), 0700));
    EXPECT_EQ(errno, EEXIST);
}

TEST(Folders, FailuresTellTheStepThatFailed)
{
    TempDir dir;
    zvtest::writeFile(dir.file("plain"), "");
    struct Case
    {
        std::string path;
        int error;
        int targetError; // 0: the target's own mkdir was not the one that failed
    };
    // A plain file at the path itself fails the target's own mkdir with EEXIST. The same file as
    // an ancestor fails earlier, leaving targetError at 0. A path of PATH_MAX characters and an
    // empty path fail before any mkdir of the target.
    Case const cases[] = {
        {.path = dir.file("plain"), .error = EEXIST, .targetError = EEXIST},
        {.path = dir.file("plain/below"), .error = EEXIST, .targetError = 0},
        {.path = dir.file("plain/below/deeper"), .error = EEXIST, .targetError = 0},
        {.path = std::string(PATH_MAX, 'a'), .error = ENAMETOOLONG, .targetError = 0},
        {.path = "", .error = ENOENT, .targetError = 0},
    };
    for (Case const& c : cases) {
        int targetError = 0;
        errno = 0;
        EXPECT_FALSE(zvMakeFolders(c.path, 0700, "/", &targetError)) << c.path.substr(0, 80);
        EXPECT_EQ(errno, c.error) << c.path.substr(0, 80);
        EXPECT_EQ(targetError, c.targetError) << c.path.substr(0, 80);
    }
}

TEST(Folders, AnyOfTheSeparatorsSplitsAndARelativePathStartsHere)
{
    TempDir dir;
    // With the separators "/|", the | splits the last component too, so p is made as a folder.
    ASSERT_TRUE(zvMakeFolders(dir.file("p|q"), 0700, "/|"));
    EXPECT_TRUE(zvIsFolder(dir.file("p")));
    char here[PATH_MAX];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    // The working directory is changed only around the call and restored before any check, so a
    // failing check cannot leave the process in the temporary folder.
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    bool const made = zvMakeFolders("r/s", 0700);
    ASSERT_EQ(::chdir(here), 0);
    EXPECT_TRUE(made);
    EXPECT_TRUE(zvIsFolder(dir.file("r/s")));
}

// Only a real folder of this user that no one else may enter passes.
TEST(Folders, PrivateFolderIsARealFolderOfThisUserWithMode0700)
{
    TempDir dir;
    auto const made = [&](char const* name, mode_t mode) {
        std::string const path = dir.file(name);
        EXPECT_TRUE(zvMakeFolders(path, mode));
        return path;
    };
    std::string const good = made("good", 0700);
    std::string const link = dir.file("link");
    ASSERT_EQ(::symlink(good.c_str(), link.c_str()), 0);
    std::string const file = dir.file("file");
    ASSERT_EQ(::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0700)), 0);
    // Each made folder differs from 0700 by one kind of bit. The link points at the good folder
    // yet still fails, as do a plain file and a missing path.
    struct Case
    {
        std::string path;
        bool isPrivate;
    } const cases[] = {
        {good, true},
        {made("group-readable", 0750), false},
        {made("others-enter", 0701), false},
        {made("owner-read-only", 0500), false},
        {made("sticky", 01700), false},
        {made("group-writable", 0770), false},
        {made("others-write", 0702), false},
        {link, false},
        {file, false},
        {dir.file("missing"), false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(zvIsPrivateFolder(c.path), c.isPrivate) << c.path;
}

TEST(Folders, PrivateFolderOfAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a folder away needs root";
    TempDir dir;
    std::string const foreign = dir.file("foreign");
    ASSERT_TRUE(zvMakeFolders(foreign, 0700));
    // Once it is owned by another user, the otherwise good 0700 folder fails.
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(zvIsPrivateFolder(foreign));
}

} // namespace
