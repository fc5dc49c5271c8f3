/*
 * Tests the file storage layer on POSIX: folder creation and listing, name checks in
 * NamedFileStorage, private atomic saves and load errors in FileStorage, the primary and secondary
 * files of SafeFileStorage, and FileAccessControl modes, owners and read groups. Each case works
 * in its own TempDir. Cases compare exact runtime_error texts through errorOf and check permission
 * bits with modeOf. Some cases set the umask to 0 so that the modes they check cannot come from
 * the umask. A case that needs root skips itself when the test does not run as root.
 */
#include "FileStorage.h"
#include "FileAccessControl.h"
#include "FileSystemUtilities.h"
#include "NamedFileStorage.h"
#include "SafeFileStorage.h"
#include "StorageTestSupport.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <optional>
#include <pwd.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace VNT::ClientCommunications;
using clientcommstest::exists;
using clientcommstest::modeOf;
using zvtest::readAll;
using zvtest::TempDir;
using zvtest::writeFile;

// Returns the what() text of a runtime_error, or "(no error)" when the action returns normally;
// any other exception type escapes and fails the test.
std::string errorOf(std::function<void()> const& action)
{
    try {
        action();
    } catch (std::runtime_error const& error) {
        return error.what();
    }
    return "(no error)";
}

TEST(FileSystemUtilities, MakesTheFoldersBeforeTheLastSlashNotWritableByOthersWhateverTheUmask)
{
    // With umask 0, folders created with default permissions would come out 0777, so reading 0755
    // shows the code sets the mode itself.
    clientcommstest::ScopedUmask const open(0);
    TempDir dir;
    VNT::FileSystemUtilities::ensurePathExists(dir.file("a/b/c.txt"));
    EXPECT_EQ(modeOf(dir.file("a")), 0755);
    EXPECT_EQ(modeOf(dir.file("a/b")), 0755);
    // Only the components before the last slash are created; the final name "c.txt" is left alone.
    EXPECT_FALSE(exists(dir.file("a/b/c.txt")));

    // With a trailing slash, the last slash falls after "d", so "d" itself becomes a folder.
    VNT::FileSystemUtilities::ensurePathExists(dir.file("d/"));
    EXPECT_EQ(modeOf(dir.file("d")), 0755);

    writeFile(dir.file("a/f"), "x");
    // A regular file in the middle of the path must give this exact message, naming the file that
    // is in the way.
    EXPECT_EQ(errorOf([&] { VNT::FileSystemUtilities::ensurePathExists(dir.file("a/f/g")); }),
              "Failed to create directory '" + dir.file("a/f") +
                  "' because the path exists already and is not a directory.");
}

TEST(FileSystemUtilities, ListsOnlyRegularFiles)
{
    TempDir dir;
    writeFile(dir.file("one"), "1");
    writeFile(dir.file("two"), "2");
    ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0700), 0);
    // A symlink that points at a regular file is still left out, along with the folder, so only
    // real regular files are listed.
    ASSERT_EQ(::symlink(dir.file("one").c_str(), dir.file("link").c_str()), 0);
    std::set<std::string> names;
    VNT::FileSystemUtilities::forEachFileInFolder(dir.path(), [&](std::string const& name) { names.insert(name); });
    EXPECT_EQ(names, (std::set<std::string>{"one", "two"}));
}

TEST(NamedFileStorage, RefusesNamesThatLeaveTheirFolder)
{
    TempDir dir;
    NamedFileStorage storage(dir.path() + "/", ".config", false);
    // The last name is built with an explicit length of 3 so it keeps its embedded NUL. "x..y"
    // shows that any ".." inside a name is refused, not just a whole ".." component.
    for (std::string const& name : {std::string(""), std::string("a/b"), std::string(".."), std::string("x..y"),
                                    std::string("../x"), std::string("a\0b", 3)}) {
        EXPECT_THROW(storage.Get(name), std::runtime_error) << name;
        EXPECT_THROW(storage.Delete(name), std::runtime_error) << name;
        EXPECT_THROW(storage.Rename(name, "ok"), std::runtime_error) << name;
        EXPECT_THROW(storage.Rename("ok", name), std::runtime_error) << name;
    }
    storage.Get("client.one")->Save("text");
    // The stored path is the folder plus the name plus the ".config" suffix.
    EXPECT_EQ(readAll(dir.file("client.one.config")), "text");
}

TEST(FileStorage, SavesAPrivateFileAtomicallyAndReportsEveryFailure)
{
    clientcommstest::ScopedUmask const open(0);
    TempDir dir;
    // The second argument set to true makes a missing file an error on Load, as the test further
    // down shows.
    FileStorage storage(dir.file("sub/secret"), true);
    storage.Save("first");
    storage.Save("second");
    EXPECT_EQ(storage.Load(), "second");
    // The file comes out 0600 even with umask 0, while its new parent folder gets 0755.
    EXPECT_EQ(modeOf(dir.file("sub/secret")), 0600);
    EXPECT_EQ(modeOf(dir.file("sub")), 0755);

    // A folder in the way makes the rename fail: an error, and no
    // temporary file is left behind.
    ASSERT_EQ(::mkdir(dir.file("sub/taken").c_str(), 0700), 0);
    // Only a prefix is matched, because the errno value that ends the message varies.
    EXPECT_NE(errorOf([&] {
                  FileStorage(dir.file("sub/taken"), true).Save("x");
              }).find("Save: Failed to open file '" + dir.file("sub/taken") + "' for write. errno="),
              std::string::npos);
    // The listing skips the folder "taken", so a leftover temporary file would be the only other
    // name that could appear.
    std::set<std::string> names;
    VNT::FileSystemUtilities::forEachFileInFolder(dir.file("sub"),
                                                  [&](std::string const& name) { names.insert(name); });
    EXPECT_EQ(names, std::set<std::string>{"secret"});
}

TEST(FileStorage, LoadsAMissingFileAsEmptyOrAsTheOpenFailure)
{
    TempDir dir;
    EXPECT_EQ(FileStorage(dir.file("none"), false).Load(), "");
    EXPECT_EQ(errorOf([&] { FileStorage(dir.file("none"), true).Load(); }),
              "Load: Failed to open file '" + dir.file("none") + "' for read.");
}

// One row per starting combination of files. An empty loaded value means Load must throw.
struct FileState
{
    char const* name;
    std::optional<std::string> primary;
    std::optional<std::string> secondary;
    bool mustExist;
    std::optional<std::string> loaded; // none: Load throws
};

TEST(SafeFileStorage, LoadsEachFileStateAndLeavesOnlyThePrimary)
{
    FileState const states[] = {
        {.name = "primary alone", .primary = "P", .secondary = {}, .mustExist = true, .loaded = "P"},
        {.name = "primary and secondary", .primary = "P", .secondary = "S", .mustExist = true, .loaded = "P"},
        {.name = "secondary alone", .primary = {}, .secondary = "S", .mustExist = true, .loaded = "S"},
        {.name = "none, must exist", .primary = {}, .secondary = {}, .mustExist = true, .loaded = {}},
        {.name = "none, may be missing", .primary = {}, .secondary = {}, .mustExist = false, .loaded = ""},
    };
    for (FileState const& state : states) {
        TempDir dir;
        std::string const path = dir.file("entry");
        // The primary file lives at path + "-p" and the secondary at path + "-s".
        if (state.primary)
            writeFile(path + "-p", *state.primary);
        if (state.secondary)
            writeFile(path + "-s", *state.secondary);
        SafeFileStorage storage(path, state.mustExist);
        if (!state.loaded) {
            // When neither file exists and one is required, the error names the secondary file.
            EXPECT_EQ(errorOf([&] { storage.Load(); }), "Load: Failed to open file '" + path + "-s' for read.")
                << state.name;
            continue;
        }
        EXPECT_EQ(storage.Load(), *state.loaded) << state.name;
        // The primary exists afterwards only when something was loaded. In "secondary alone", the
        // "S" text ends up in the primary file. The secondary survives a Load only when both files
        // existed.
        EXPECT_EQ(exists(path + "-p"), !state.loaded->empty()) << state.name;
        EXPECT_EQ(readAll(path + "-p"), *state.loaded) << state.name;
        EXPECT_EQ(exists(path + "-s"), state.primary && state.secondary) << state.name;

        // In every state, a Save leaves the primary holding the new text and removes the
        // secondary.
        storage.Save("new");
        EXPECT_EQ(readAll(path + "-p"), "new") << state.name;
        EXPECT_FALSE(exists(path + "-s")) << state.name;
    }
}

// Each writer's text is large enough that two interleaved writes could
// not go unnoticed, and names its writer on every byte.
std::string textOf(char writer, int round)
{
    // For example, textOf('a', 7) is "a7:" followed by 65,536 copies of 'a'.
    return std::string(1, writer) + std::to_string(round) + ":" + std::string(64 * 1024, writer);
}

bool isWholeText(std::string const& text)
{
    // A text counts as whole only if exactly 64 KiB follow the colon and every one of those bytes
    // equals the first byte. A torn mix of 'a' and 'b' fails, while the seed text "00:..." passes.
    auto const colon = text.find(':');
    return colon != std::string::npos && text.size() == colon + 1 + 64 * 1024 &&
           text.find_first_not_of(text[0], colon + 1) == std::string::npos;
}

TEST(SafeFileStorage, TwoProcessesSavingAtOnceAlwaysLeaveAWholeFile)
{
    TempDir dir;
    std::string const path = dir.file("shared");
    // The file is written before forking, so a concurrent read never finds it missing. A missing
    // file would load as "", and "" is not a whole text.
    SafeFileStorage(path, false).Save(textOf('0', 0));
    pid_t writers[2] = {};
    for (char const writer : {'a', 'b'}) {
        pid_t const child = ::fork();
        if (child == 0) {
            SafeFileStorage storage(path, false);
            for (int round = 0; round < 1000; ++round)
                storage.Save(textOf(writer, round));
            ::_exit(0);
        }
        // writer - 'a' maps 'a' to slot 0 and 'b' to slot 1.
        writers[writer - 'a'] = child;
    }
    int wholeReads = 0;
    // The parent reads while both children write, and every one of the 200 reads must be whole.
    for (int read = 0; read < 200; ++read)
        wholeReads += isWholeText(SafeFileStorage(path, false).Load()) ? 1 : 0;
    for (pid_t const writer : writers) {
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(wholeReads, 200);
    std::string const last = SafeFileStorage(path, true).Load();
    // Once both writers are done, the file must hold the final round of one of them.
    EXPECT_TRUE(last == textOf('a', 999) || last == textOf('b', 999)) << last.substr(0, 8);
}

TEST(FileAccessControl, SplitsTheGroupsAndComputesTheMode)
{
    // The groups split on ';' and empty pieces are dropped. The cases below show that the first
    // flag adds group read (040) and the second adds others read (004): 0600, 0640 and 0644.
    FileAccessControl const control("root", "admin", true, true, "staff;;wheel;");
    EXPECT_EQ(control.readGroups(), (std::vector<std::string>{"staff", "wheel"}));
    EXPECT_EQ(control.mode(), 0644);
    EXPECT_EQ(FileAccessControl("root", "admin", false, false, "").mode(), 0600);
    EXPECT_EQ(FileAccessControl("root", "admin", true, false, "").mode(), 0640);
}

TEST(FileAccessControl, AFailingOwnerChangeFailsTheSaveAndKeepsTheOldFile)
{
    TempDir dir;
    FileStorage(dir.file("f"), true).Save("old");
    // The owner cannot be resolved, so the Save must throw a message naming that user and leave
    // "old" in place.
    auto const control = std::make_shared<FileAccessControl>("no-such-user-here", "root", false, false, "");
    EXPECT_NE(errorOf([&] { FileStorage(dir.file("f"), true, control).Save("new"); }).find("user 'no-such-user-here'"),
              std::string::npos);
    EXPECT_EQ(readAll(dir.file("f")), "old");
}

TEST(FileAccessControl, AsRootAMemberOfTheReadGroupReadsAPrivateFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to change owners and to read as another user";
    passwd const* nobody = ::getpwnam("nobody");
    group const* nogroup = nobody != nullptr ? ::getgrgid(nobody->pw_gid) : nullptr;
    if (nogroup == nullptr)
        GTEST_SKIP() << "no user nobody with a group";
    std::string const groupName = nogroup->gr_name;
    uid_t const uid = nobody->pw_uid;
    gid_t const gid = nobody->pw_gid;

    TempDir dir;
    // The folder is opened to 0755 so that the user nobody can reach the file through it.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    std::string const path = dir.file("private/file");
    auto const control = std::make_shared<FileAccessControl>("root", "root", false, false, groupName);
    FileStorage(path, true, control).Save("for the group");
    // The group bits of a file with an ACL show the ACL's mask; owner and
    // others keep the private mode.
    EXPECT_EQ(modeOf(path) & 0707, 0600);
    EXPECT_TRUE(clientcommstest::runAs(uid, gid, [&] { return readAll(path) == "for the group"; }));

    // A file saved without access control stays unreadable for the same user.
    FileStorage(dir.file("private/other"), true).Save("not for the group");
    EXPECT_FALSE(
        clientcommstest::runAs(uid, gid, [&] { return readAll(dir.file("private/other")) == "not for the group"; }));
}

} // namespace
