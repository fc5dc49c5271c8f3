/*
 * Tests path helpers. They cover joining a part onto a path in a fixed-size buffer and checking
 * that a name is not empty. They also cover creating every missing directory level of an absolute
 * path, and locating a domain's folder under the Library of ZV_ROOT or HOME, which the fixture
 * points at temporary directories. The last group checks file existence and its trace lines.
 * Failures in zvMakePath arrive as zvCException, which the fixture's helper catches so each case
 * can compare the code, the message and the place of the throw.
 */
#include "zvPathUtils.h"
#include "MacUtilTestSupport.h"
#include "zvCException.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using zvtest::ScopedEnv;
using zvtest::TempDir;

// One row of the append table: the starting text, the part to append, the size passed for the
// buffer, the expected return value and the expected buffer afterwards.
struct AppendCase
{
    char const* path;
    char const* part;
    unsigned int size; // 0: a roomy buffer
    bool ok;
    char const* result;
};

TEST(zvAppendPath, JoinsWithOneSeparatorAndRefusesWhatDoesNotFit)
{
    // Exactly one separator joins two parts, and neither side's slash is dropped, so "/a/" with
    // "/b" gives "/a//b". An empty path gets no leading separator. The size must cover the result
    // plus its NUL: "/a/b" is 4 characters, so size 5 succeeds and size 4 fails with the buffer
    // unchanged.
    AppendCase const cases[] = {
        {"/a", "b", 0, true, "/a/b"},  {"/a/", "/b", 0, true, "/a//b"},
        {"/a/", "b", 0, true, "/a/b"}, {"/a", "/b", 0, true, "/a/b"},
        {"/a", "", 0, true, "/a"},     {"", "b", 0, true, "b"},      // nothing before the path is read
        {"", "/b", 0, true, "/b"},     {"/a", "b", 5, true, "/a/b"}, // the result's length + 1
        {"/a", "b", 4, false, "/a"},                                 // one less: unchanged
        {"/a/", "b", 5, true, "/a/b"}, {"", "b", 1, false, ""},
    };
    for (AppendCase const& c : cases) {
        char buffer[64];
        std::strcpy(buffer, c.path);
        // A table size of 0 becomes the full 64 bytes of the local buffer.
        unsigned int const size = c.size != 0 ? c.size : sizeof buffer;
        EXPECT_EQ(zvAppendPath(buffer, size, c.part), c.ok) << c.path << " + " << c.part << " in " << size;
        EXPECT_STREQ(buffer, c.result) << c.path << " + " << c.part << " in " << size;
    }
}

// A null part counts as success and leaves the path alone. A null buffer fails unless the part is
// null too.
TEST(zvAppendPath, NullArgumentsAndAnUnterminatedPath)
{
    char buffer[8] = "/a";
    EXPECT_TRUE(zvAppendPath(buffer, sizeof buffer, nullptr));
    EXPECT_STREQ(buffer, "/a");
    EXPECT_FALSE(zvAppendPath(nullptr, 8, "b"));
    EXPECT_TRUE(zvAppendPath(nullptr, 8, nullptr));

    char full[4] = {'a', 'b', 'c', 'd'}; // no NUL within the size given
    EXPECT_FALSE(zvAppendPath(full, sizeof full, "e"));
    // All four bytes are compared by length, because there is no NUL for a string comparison to
    // stop at.
    EXPECT_EQ(std::string(full, 4), "abcd");
}

// Both the char and the unsigned char overloads reject the empty name and the null pointer.
TEST(zvFileFolderNameValid, NeedsAtLeastOneCharacter)
{
    unsigned char const name[] = "x";
    unsigned char const empty[] = "";
    EXPECT_TRUE(zvFileFolderNameValid("x"));
    EXPECT_FALSE(zvFileFolderNameValid(""));
    EXPECT_FALSE(zvFileFolderNameValid(static_cast<char const*>(nullptr)));
    EXPECT_TRUE(zvFileFolderNameValid(name));
    EXPECT_FALSE(zvFileFolderNameValid(empty));
    EXPECT_FALSE(zvFileFolderNameValid(static_cast<unsigned char const*>(nullptr)));
}

// The mode is masked the way mkdir's umask masks it: 0777 & ~022 = 0755 on every level. The error
// output stays -1, so a success does not write it.
TEST(zvCreatePath_Mac, CreatesEveryMissingLevelWithTheModeUnderTheMask)
{
    TempDir dir;
    std::string const path = dir.path() + "/one/two/three/";
    int error = -1;
    ASSERT_TRUE(zvCreatePath_Mac(path.c_str(), 0777, 022, &error));
    EXPECT_EQ(error, -1);
    for (char const* level : {"/one", "/one/two", "/one/two/three"}) {
        struct stat info;
        ASSERT_EQ(::stat((dir.path() + level).c_str(), &info), 0) << level;
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0755U) << level;
    }
    EXPECT_TRUE(zvCreatePath_Mac(path.c_str(), 0777, 022, &error)); // already there
    // The root itself succeeds, and a null error pointer is accepted.
    EXPECT_TRUE(zvCreatePath_Mac("/", 0777, 022, nullptr));
}

// A relative name is refused before anything is created, so nothing appears in the working
// directory.
TEST(zvCreatePath_Mac, RefusesRelativeNamesEmptyPathsAndFilesInTheWay)
{
    TempDir dir;
    EXPECT_FALSE(zvCreatePath_Mac("zv-no-such-relative-folder", 0755, 022, nullptr));
    EXPECT_FALSE(fs::exists("zv-no-such-relative-folder"));
    EXPECT_FALSE(zvCreatePath_Mac("", 0755, 022, nullptr));
    EXPECT_FALSE(zvCreatePath_Mac(nullptr, 0755, 022, nullptr));

    zvtest::writeFile(dir.file("file"), "x");
    int error = -1;
    EXPECT_FALSE(zvCreatePath_Mac(dir.file("file/sub").c_str(), 0755, 022, &error));
    EXPECT_EQ(error, -1); // the parent failed: the last mkdir never ran
}

// A 300-character component is longer than a file name may be, so mkdir fails and its errno is
// passed out through the error pointer.
TEST(zvCreatePath_Mac, ReportsTheErrnoOfTheLastMkdir)
{
    TempDir dir;
    std::string const path = dir.path() + "/" + std::string(300, 'n');
    int error = 0;
    EXPECT_FALSE(zvCreatePath_Mac(path.c_str(), 0755, 022, &error));
    EXPECT_EQ(error, ENAMETOOLONG);
}

// Each test gets fresh directories for ZV_ROOT and HOME. The ScopedEnv members are declared after
// the TempDirs because members are built in declaration order, and they read root.path() and
// home.path().
class zvMakePathTest : public ::testing::Test
{
protected:
    TempDir root;
    TempDir home;
    ScopedEnv rootEnv{"ZV_ROOT", root.path().c_str()};
    ScopedEnv homeEnv{"HOME", home.path().c_str()};

    // Runs zvMakePath and returns what it throws. When nothing is thrown, it records a failure and
    // returns an exception with code 0 and empty texts, so the caller's checks fail as well.
    static zvCException makePathError(short domain, unsigned int type, char const* sub, char const* file, char* buffer,
                                      unsigned int size)
    {
        try {
            zvMakePath(domain, type, sub, file, buffer, size);
        } catch (zvCException const& e) {
            return e;
        }
        ADD_FAILURE() << "zvMakePath did not throw";
        return zvCException(0, "", "", 0);
    }
};

// The Local domain resolves under ZV_ROOT/Library and the User domain under HOME/Library. Only the
// domain's folder is created; the sub folders and the file name are appended as text. An empty sub
// and a null file give the folder itself, and a null sub with a file appends just the file. The
// Library created in HOME is owner-only (0700).
TEST_F(zvMakePathTest, FindsAndCreatesTheDomainsFoldersThenAppends)
{
    char path[1024];
    zvMakePath(kLocalDomain, kApplicationSupportFolderType, "Zarvelin/VOK", "ZVVOKYAL.cfg", path, sizeof path);
    EXPECT_EQ(std::string(path), root.path() + "/Library/Application Support/Zarvelin/VOK/ZVVOKYAL.cfg");
    EXPECT_TRUE(fs::is_directory(root.path() + "/Library/Application Support"));
    EXPECT_FALSE(fs::exists(root.path() + "/Library/Application Support/Zarvelin")); // only the folder itself

    zvMakePath(kUserDomain, kPreferencesFolderType, "", nullptr, path, sizeof path);
    EXPECT_EQ(std::string(path), home.path() + "/Library/Preferences");
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(fs::status(home.path() + "/Library").permissions() & fs::perms::all, fs::perms::owner_all);

    zvMakePath(kLocalDomain, kDomainLibraryFolderType, nullptr, "x", path, sizeof path);
    EXPECT_EQ(std::string(path), root.path() + "/Library/x");
}

// exact is room for the folder path and its NUL. With exact - 1 the folder path itself does not
// fit. With exact + 1 the "/a" does not fit, since it needs exact + 2. With exact + 2 the "/a"
// fits but the "/b" that follows does not.
TEST_F(zvMakePathTest, EachFailureThrowsItsCodeAndMessage)
{
    char path[1024];
    std::string const folder = root.path() + "/Library/Application Support";
    unsigned int const exact = static_cast<unsigned int>(folder.size()) + 1;
    struct
    {
        short domain;
        unsigned int type;
        char const* sub;
        char const* file;
        char* buffer;
        unsigned int size;
        int code;
        char const* message;
    } const cases[] = {
        {kLocalDomain, kApplicationSupportFolderType, "a", "b", nullptr, 10, -50, "zvMakePath: output buffer is NULL."},
        {kLocalDomain, kApplicationSupportFolderType, "a", "b", path, 0, -50,
         "zvMakePath: output buffer is zero length."},
        {kLocalDomain, 0x3f3f3f3f, "a", "b", path, sizeof path, -43, "zvMakePath: FSFindFolder failed."},
        {-32766, kApplicationSupportFolderType, "a", "b", path, sizeof path, -43, "zvMakePath: FSFindFolder failed."},
        {kLocalDomain, kApplicationSupportFolderType, "a", "b", path, exact - 1, -50,
         "zvMakePath: FSRefMakePath failed."},
        {kLocalDomain, kApplicationSupportFolderType, "a", "b", path, exact + 1, -50,
         "zvMakePath: Can't append SubFolders Path - output buffer might be too small."},
        {kLocalDomain, kApplicationSupportFolderType, "a", "b", path, exact + 2, -50,
         "zvMakePath: Can't append File Name - output buffer might be too small."},
    };
    // Besides the code and the message, each throw must name zvPathUtils.cpp with a positive line.
    for (auto const& c : cases) {
        zvCException error = makePathError(c.domain, c.type, c.sub, c.file, c.buffer, c.size);
        EXPECT_EQ(error.zvGetErrorCode(), c.code) << c.message;
        EXPECT_EQ(error.zvGetErrorMessage(), c.message);
        EXPECT_TRUE(error.zvGetFile().ends_with("zvPathUtils.cpp")) << error.zvGetFile();
        EXPECT_GT(error.zvGetLine(), 0);
    }
}

// With HOME unset, the User domain has nowhere to resolve to and fails with -43, the same code as
// an unresolvable folder type.
TEST_F(zvMakePathTest, AUserDomainWithoutAHomeIsNotFound)
{
    ScopedEnv noHome("HOME", nullptr);
    char path[256];
    EXPECT_EQ(
        makePathError(kUserDomain, kApplicationSupportFolderType, nullptr, nullptr, path, sizeof path).zvGetErrorCode(),
        -43);
}

// MacTraceTest provides the temporary dir and traced(), which looks for a trace line.
class zvFileExistsTest : public zvtest::MacTraceTest
{
};

// zvFileExists returns -1 for a null or empty path, 0 when stat succeeds and stat's errno
// otherwise. For a missing file that is ENOENT, which is the 2 in the trace lines.
TEST_F(zvFileExistsTest, AnswersZeroMinusOneOrErrnoAndTracesWhy)
{
    EXPECT_EQ(zvFileExists(nullptr), -1);
    EXPECT_EQ(zvFileExists(""), -1);
    EXPECT_EQ(zvFileExists(dir.path().c_str()), 0);
    EXPECT_EQ(zvFileExists(dir.file("missing").c_str()), ENOENT);
    EXPECT_TRUE(traced("[zvFileExists] szFilePath is NULL or empty."));
    EXPECT_TRUE(traced("[zvFileExists] File found."));
    EXPECT_TRUE(traced("[zvFileExists] File not found. stat() failed. errno = 2."));
    EXPECT_TRUE(traced("[zvFileExists] function exit with return value = int ( 2 / 0x0002 )"));
}

// Only the presence of zvtebd under ZV_ROOT's Application Support/Zarvelin/VOK is needed; an empty
// file counts.
TEST_F(zvFileExistsTest, TheRoutingDaemonCountsAsInstalledWhenItsProgramIsThere)
{
    ScopedEnv rootEnv("ZV_ROOT", dir.path().c_str());
    EXPECT_FALSE(zvTEBInstalled());
    fs::create_directories(dir.path() + "/Library/Application Support/Zarvelin/VOK");
    zvtest::writeFile(dir.path() + "/Library/Application Support/Zarvelin/VOK/zvtebd", "");
    EXPECT_TRUE(zvTEBInstalled());
}

} // namespace
