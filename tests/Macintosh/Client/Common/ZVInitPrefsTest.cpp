/*
 * Tests ZVInitPrefs, which reads a key = value file into typed getters and writes it back out.
 * Reading splits each line at the first '=', trims spaces around both parts, skips blank lines and
 * parses numbers from their leading digits. A getter's default is stored as well as returned, so a
 * later write saves it. Writing needs SetWriteable(true) and puts keys in byte order. A pair that
 * would read back differently makes the write fail with EINVAL and leaves the old file as it was.
 * Other write failures show up through GetErrNo. GetControlJobNames reads one name per non-empty
 * line, or falls back to a built-in set.
 */
#include "ZVInitPrefs.h"
#include "HostileFile.h"
#include "TraceTestSupport.h"

#include <cerrno>

namespace {

class ZVInitPrefsTest : public ::testing::Test
{
protected:
    zvtest::TempDir dir;
    std::string path = dir.file("prefs");
};

TEST_F(ZVInitPrefsTest, ReadsTypedValuesByTheFileRules)
{
    // Each value checks one rule: B keeps its second '=' inside the value, L drops the letters
    // after its digits, and the colour keys give three, two or one numbers.
    zvtest::writeFile(path, "A=1\r\n\nB = x = y  \nT=true\nU=TRUE\nN=1\nC=10,20,300\nOne=7,8\nNone=5\nL=42abc\nC3=3");
    ZVInitPrefs prefs(path);
    EXPECT_EQ(prefs.GetString("B", "d"), "x = y");
    EXPECT_EQ(prefs.GetInteger("A", 0), 1);
    EXPECT_EQ(prefs.GetInteger("L", 0), 42);
    EXPECT_EQ(prefs.GetULong("C3", 0), 3ul);
    EXPECT_TRUE(prefs.GetBool("T", false));
    EXPECT_FALSE(prefs.GetBool("U", true)) << "only \"true\" is true";
    EXPECT_FALSE(prefs.GetBool("N", true));

    RGBColor const fallback{1, 2, 3};
    RGBColor const c = prefs.GetRGBColor("C", fallback);
    EXPECT_EQ((std::vector<int>{c.red, c.green, c.blue}), (std::vector<int>{10, 20, 300}));
    // With two numbers only red is taken: 7,8 gives 7,2,3, so the 8 is unused and the fallback
    // fills green and blue.
    RGBColor const one = prefs.GetRGBColor("One", fallback);
    EXPECT_EQ((std::vector<int>{one.red, one.green, one.blue}), (std::vector<int>{7, 2, 3}));
    // A single number is not a colour at all, so the whole fallback 1,2,3 comes back.
    RGBColor const none = prefs.GetRGBColor("None", fallback);
    EXPECT_EQ((std::vector<int>{none.red, none.green, none.blue}), (std::vector<int>{1, 2, 3}));
}

TEST_F(ZVInitPrefsTest, GetterDefaultsAreWrittenBackInKeyOrder)
{
    ZVInitPrefs prefs(path);
    EXPECT_FALSE(prefs.WritePrefsFile()) << "not writeable yet";
    prefs.SetWriteable(true);
    // The default 14 is returned and also stored, which is why b = 14 appears in the written file
    // without being set.
    EXPECT_EQ(prefs.GetInteger("b", 14), 14);
    prefs.SetString("A", "x");
    prefs.SetBool("a", false);
    ASSERT_TRUE(prefs.WritePrefsFile());
    // Keys come out in byte order, upper-case A before a before b, each written as key, space,
    // '=', space, value.
    EXPECT_EQ(zvtest::readAll(path), "A = x\na = false\nb = 14\n");
}

TEST_F(ZVInitPrefsTest, RefusesPairsThatWouldReadBackDifferently)
{
    zvtest::writeFile(path, "Keep = 1\n");
    struct Case
    {
        char const* key;
        char const* value;
    };
    // The three cases are a value holding a newline, a value ending in a carriage return and a key
    // holding '='. Each must fail the whole write with EINVAL.
    for (Case const c : {Case{"k", "two\nInjected = 1"}, Case{"k", "cr\r"}, Case{"a=b", "v"}}) {
        ZVInitPrefs prefs(path);
        prefs.SetWriteable(true);
        prefs.SetString(c.key, c.value);
        EXPECT_FALSE(prefs.WritePrefsFile()) << c.key;
        EXPECT_EQ(prefs.GetErrNo(), EINVAL);
        EXPECT_EQ(zvtest::readAll(path), "Keep = 1\n") << "the old file stays whole";
    }
}

TEST_F(ZVInitPrefsTest, FailedWriteIsReportedWithItsErrno)
{
    // The parent folder does not exist, so creating the file fails and GetErrNo keeps the ENOENT
    // from that attempt.
    ZVInitPrefs prefs(dir.file("missing-folder/prefs"));
    prefs.SetWriteable(true);
    prefs.SetString("k", "v");
    EXPECT_FALSE(prefs.WritePrefsFile());
    EXPECT_EQ(prefs.GetErrNo(), ENOENT);
}

TEST_F(ZVInitPrefsTest, ControlJobNamesFromFileSkipEmptyLinesElseTheBuiltInNames)
{
    std::string const names = dir.file("names");
    // Blank lines, including a lone CR before its LF, are skipped, and the last name is read even
    // though no newline ends it.
    zvtest::writeFile(names, "\nPrinter Status\n\r\nFoo");
    std::set<std::string> found;
    bool fromFile = false;
    ZVInitPrefs::GetControlJobNames(names.c_str(), found, fromFile);
    EXPECT_TRUE(fromFile);
    EXPECT_EQ(found, (std::set<std::string>{"Printer Status", "Foo"}));

    std::set<std::wstring> wide;
    // An overload fills a set of wide strings by the same rules.
    ZVInitPrefs::GetControlJobNames(names.c_str(), wide, fromFile);
    EXPECT_EQ(wide, (std::set<std::wstring>{L"Printer Status", L"Foo"}));

    // An empty file and a file holding only line breaks both count as no file: fromFile is false
    // and the nine built-in names are used.
    for (std::string const& content : {std::string(), std::string("\r\n\n")}) {
        zvtest::writeFile(names, content);
        ZVInitPrefs::GetControlJobNames(names.c_str(), found, fromFile);
        EXPECT_FALSE(fromFile);
        EXPECT_EQ(found.size(), 9u);
        EXPECT_EQ(found.count("Command_PRINTERLOCALPRESETS"), 1u);
    }
    // A names file that does not exist also gives the built-in set.
    ZVInitPrefs::GetControlJobNames(dir.file("absent").c_str(), found, fromFile);
    EXPECT_FALSE(fromFile);
    EXPECT_EQ(found.count("Supplies Levels"), 1u);
}

} // namespace

namespace {

// A FIFO or an endless device in place of a product file reads as no file:
// no hang, no growth.
TEST_F(ZVInitPrefsTest, HostileFilesReadAsAbsent)
{
    // Each kind gets a fresh folder, and both the preferences file and the names file are made of
    // that kind.
    for (zvtest::HostileFile const kind : {zvtest::HostileFile::kFifo, zvtest::HostileFile::kEndlessDevice}) {
        zvtest::TempDir const hostile;
        std::string const prefsPath = hostile.file("prefs");
        std::string const namesPath = hostile.file("names");
        zvtest::makeHostileFile(prefsPath, kind);
        zvtest::makeHostileFile(namesPath, kind);
        EXPECT_TRUE(zvtest::passesWithinBounds([&] {
            ZVInitPrefs prefs(prefsPath);
            // A reader that gave up must leave the default in place and record a non-zero errno.
            return prefs.GetString("A", "default") == "default" && prefs.GetErrNo() != 0;
        })) << "preferences file, kind "
            << static_cast<int>(kind);
        EXPECT_TRUE(zvtest::passesWithinBounds([&] {
            std::set<std::string> names;
            bool fromFile = true;
            ZVInitPrefs::GetControlJobNames(namesPath.c_str(), names, fromFile);
            // fromFile starts true, so only the reader setting it false can pass this check.
            return !fromFile && names.count("Supplies Levels") == 1;
        })) << "control-job names, kind "
            << static_cast<int>(kind);
    }
}

} // namespace
