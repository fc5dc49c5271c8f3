/*
 * Tests zvCreateFileAtomically and zvWriteFileAtomically, which put a whole file in place at a
 * path, and ZVAtomicFileReplacement, which collects bytes in pieces before placing them. Each test
 * works in its own TempDir, and namesIn lists that folder afterwards so the test can check that no
 * temporary file was left beside the target. The cases check that modes are set exactly despite
 * the umask, that a link at the target is replaced rather than followed, what the preparation
 * callback sees of the temporary file, and errno after each failure.
 */
#include "ZVAtomicFile.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using zvtest::TempDir;

// Sorted so that the comparison with an expected list does not depend on the order the folder
// returns its entries.
std::vector<std::string> namesIn(std::string const& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AtomicFile, CreatingPutsANewFileWholeAndNeverReplacesWhatIsThere)
{
    TempDir dir;
    zvtest::writeFile(dir.file("existing"), "old");
    // A link to a file that does not exist yet. Creating at this path must fail with EEXIST and
    // must not make the file the link points to.
    ASSERT_EQ(::symlink(dir.file("target").c_str(), dir.file("dangling").c_str()), 0);
    struct Case
    {
        char const* name;
        bool created;
    } const cases[] = {{"fresh", true}, {"existing", false}, {"dangling", false}};
    for (Case const& c : cases) {
        // Cleared first so that the EEXIST check cannot see a value left over from an earlier
        // call.
        errno = 0;
        EXPECT_EQ(zvCreateFileAtomically(dir.file(c.name), "new", 0600), c.created) << c.name;
        EXPECT_EQ(errno == EEXIST, !c.created) << c.name;
    }
    EXPECT_EQ(zvtest::readAll(dir.file("fresh")), "new");
    EXPECT_EQ(zvtest::modeOf(dir.file("fresh")), 0600u);
    EXPECT_EQ(zvtest::readAll(dir.file("existing")), "old");
    // The dangling link was not followed, so its target was never made.
    EXPECT_FALSE(std::filesystem::exists(dir.file("target")));
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"dangling", "existing", "fresh"}));
}

TEST(AtomicFile, ReplacesTheContentWithExactlyTheMode)
{
    TempDir dir;
    std::string const path = dir.file("settings");
    zvtest::writeFile(path, "old content that is longer");
    // 0666 keeps the group and others write bits that a usual umask strips, so the mode check
    // shows the mode is applied exactly.
    ASSERT_TRUE(zvWriteFileAtomically(path, "new", 0666));
    EXPECT_EQ(zvtest::readAll(path), "new");
    EXPECT_EQ(zvtest::modeOf(path), 0666u) << "the umask took bits away";
    // The content holds an embedded NUL, is given with an explicit length, and is shorter than the
    // old content, so any bytes left over from the old file would show.
    ASSERT_TRUE(zvWriteFileAtomically(path, std::string_view("\0x", 2), 0600));
    EXPECT_EQ(zvtest::readAll(path), std::string("\0x", 2));
    EXPECT_EQ(zvtest::modeOf(path), 0600u);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"settings"});
}

TEST(AtomicFile, ALinkInThePlaceOfTheFileIsReplacedNotFollowed)
{
    TempDir dir;
    zvtest::writeFile(dir.file("victim"), "precious");
    // settings is a link to victim. Writing settings must leave victim untouched and put a regular
    // file where the link was.
    ASSERT_EQ(::symlink(dir.file("victim").c_str(), dir.file("settings").c_str()), 0);
    ASSERT_TRUE(zvWriteFileAtomically(dir.file("settings"), "new", 0600));
    EXPECT_EQ(zvtest::readAll(dir.file("victim")), "precious");
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dir.file("settings"))));
}

TEST(AtomicFile, ThePreparationSeesTheTemporaryFileBesideTheTarget)
{
    TempDir dir;
    std::string const path = dir.file("settings");
    std::string seenPath;
    mode_t seenMode = 0;
    // Records what the callback sees, then changes the mode to 0604, so the final mode shows
    // whether the preparation's change survives the placing.
    auto const prepare = [&](int fd, std::string const& temporaryPath) {
        seenPath = temporaryPath;
        struct stat info
        {
        };
        ::fstat(fd, &info);
        seenMode = info.st_mode & 07777;
        return ::fchmod(fd, 0604) == 0;
    };
    ASSERT_TRUE(zvWriteFileAtomically(path, "content", 0640, prepare));
    EXPECT_EQ(seenMode, 0640u) << "the mode is set before the preparation";
    // The temporary path starts with the target path and a dot, so it lies in the same folder.
    // After the call it no longer exists.
    EXPECT_EQ(seenPath.substr(0, path.size() + 1), path + ".");
    EXPECT_FALSE(std::filesystem::exists(seenPath));
    EXPECT_EQ(zvtest::modeOf(path), 0604u) << "the preparation has the last word";
    EXPECT_EQ(zvtest::readAll(path), "content");
}

TEST(AtomicFile, AnyFailureLeavesTheTargetAsItWasAndNoTemporaryFile)
{
    struct Case
    {
        char const* name;
        bool targetExists;
        bool folderMissing;
        bool prepareFails;
        int error;
    };
    // The preparation always sets errno to EPERM. Where it refuses, the call must report that
    // errno. With the folder missing, the expected ENOENT shows that the failure came from the
    // missing folder instead.
    Case const cases[] = {
        {.name = "preparation refuses",
         .targetExists = true,
         .folderMissing = false,
         .prepareFails = true,
         .error = EPERM},
        {.name = "preparation refuses, no old file",
         .targetExists = false,
         .folderMissing = false,
         .prepareFails = true,
         .error = EPERM},
        {.name = "folder missing",
         .targetExists = false,
         .folderMissing = true,
         .prepareFails = false,
         .error = ENOENT},
    };
    for (Case const& c : cases) {
        TempDir dir;
        std::string const path = c.folderMissing ? dir.file("missing/settings") : dir.file("settings");
        if (c.targetExists)
            zvtest::writeFile(path, "old");
        auto const prepare = [&](int, std::string const&) {
            errno = EPERM;
            return !c.prepareFails;
        };
        errno = 0;
        EXPECT_FALSE(zvWriteFileAtomically(path, "new", 0600, prepare)) << c.name;
        EXPECT_EQ(errno, c.error) << c.name;
        // With no old file the folder must end empty, holding neither the target nor a temporary
        // file.
        std::vector<std::string> const expected =
            c.targetExists ? std::vector<std::string>{"settings"} : std::vector<std::string>{};
        EXPECT_EQ(namesIn(dir.path()), expected) << c.name;
        if (c.targetExists) {
            EXPECT_EQ(zvtest::readAll(path), "old") << c.name;
        }
    }
}

// Bytes that come in pieces are in the temporary file beside the target as
// they come; only Commit puts them in place, with the mode; a replacement
// left uncommitted or begun again leaves no temporary file behind.
TEST(AtomicFileReplacement, PiecesGoToDiskAtOnceAndReplaceTheTargetOnlyOnCommit)
{
    TempDir dir;
    std::string const path = dir.file("download");
    zvtest::writeFile(path, "old");
    {
        // Begin is called twice. The second Begin starts over, and the two-entry listing below
        // shows the first temporary file, holding "dropped", is gone.
        ZVAtomicFileReplacement replacement(path);
        ASSERT_TRUE(replacement.Begin(0640));
        ASSERT_TRUE(replacement.Append("dropped"));
        ASSERT_TRUE(replacement.Begin(0640));
        ASSERT_TRUE(replacement.Append("first, "));
        auto const names = namesIn(dir.path());
        // Two entries: the target and one temporary file.
        ASSERT_EQ(names.size(), 2u);
        // Whichever entry is not the target is the temporary file, and it already holds the first
        // piece before Commit.
        EXPECT_EQ(zvtest::readAll(dir.file(names[0] == "download" ? names[1] : names[0])), "first, ");
        ASSERT_TRUE(replacement.Append("second"));
        // Until Commit, the target keeps its old content.
        EXPECT_EQ(zvtest::readAll(path), "old");
        ASSERT_TRUE(replacement.Commit());
        // After Commit the replacement has no open file left, so Append fails with EBADF.
        EXPECT_FALSE(replacement.Append("late"));
        EXPECT_EQ(errno, EBADF);
    }
    EXPECT_EQ(zvtest::readAll(path), "first, second");
    EXPECT_EQ(zvtest::modeOf(path), 0640u);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"download"});
    {
        // Destroyed without Commit: the target stays unchanged and the temporary file is removed.
        ZVAtomicFileReplacement dropped(path);
        ASSERT_TRUE(dropped.Begin(0640));
        ASSERT_TRUE(dropped.Append("never placed"));
    }
    EXPECT_EQ(zvtest::readAll(path), "first, second");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"download"});
    ZVAtomicFileReplacement missing(dir.file("missing/download"));
    // Begin in a missing folder fails with ENOENT, and Commit fails when nothing was begun.
    EXPECT_FALSE(missing.Begin(0640));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(missing.Commit());
}

} // namespace
