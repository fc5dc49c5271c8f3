/*
 * Tests the CFPreferences layer, which keeps each application's values in a plist under the user's
 * configuration folder. Each fixture test runs with HOME pointing at a fresh temporary folder and
 * XDG_CONFIG_HOME cleared, so every path is derived from that folder. The tests cover several
 * behaviours: pending values are stored and synchronized with private file modes, and changes
 * merge with files rewritten by others. A failed write keeps its changes, and bad domains, users
 * and file contents are refused or read as empty. A FIFO is read as no file, the folder follows an
 * absolute XDG_CONFIG_HOME, and an old Library/Preferences file is read until the new file exists.
 */
#include "CFTestSupport.h"
#include "HostileFile.h"
#include "ScopedEnv.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace cfPreferencesTest {

// Reads a whole file into a string; a file that cannot be opened yields empty text, so the find()
// checks below report npos.
std::string fileText(std::string const& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Each test runs with HOME in a fresh temporary folder.
class CFPreferences : public ::testing::Test
{
protected:
    // Preferences path for app_ when XDG_CONFIG_HOME is unset: the zarvelin folder under
    // HOME/.config, named after the application id.
    std::string file() const { return home_ + "/.config/zarvelin/ZVPrefsTest.plist"; }

    CFStringRef const app_ = CFSTR("ZVPrefsTest");
    // Declared before home_ because members initialize in declaration order and home_ is taken
    // from this folder's path.
    zvtest::TempDir const homeDir_;
    std::string const home_ = homeDir_.path();
    // home_ is declared earlier, so the string whose c_str() is passed here is built first and
    // lives at least as long as this member.
    zvtest::ScopedEnv const environment_{"HOME", home_.c_str()};
    // Passing nullptr clears the variable, so the code falls back to HOME/.config and file() is
    // the right path.
    zvtest::ScopedEnv const configHome_{"XDG_CONFIG_HOME", nullptr};
};

TEST_F(CFPreferences, SynchronizeWritesAPrivateFileAndValuesReadBack)
{
    CFPtr<CFMutableDictionaryRef> validation(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    CFPtr<CFDateRef> const when(CFDateCreate(nullptr, 700000000));
    CFDictionarySetValue(validation.get(), CFSTR("BC-17"), when.get());
    // Current user with current host is the pairing these tests write with; another user is
    // refused in a later test.
    CFPreferencesSetValue(CFSTR("validation.acct.feature_bc.code"), validation.get(), app_, kCFPreferencesCurrentUser,
                          kCFPreferencesCurrentHost);
    CFPreferencesSetValue(CFSTR("usecustomlogo.acct.EN"), kCFBooleanTrue, app_, kCFPreferencesCurrentUser,
                          kCFPreferencesCurrentHost);
    // The stored value is a copy: later changes to the original do not reach it.
    CFDictionarySetValue(validation.get(), CFSTR("BC-18"), when.get());

    // Synchronize is what creates the folder and file; before it the values are only pending.
    ASSERT_TRUE(CFPreferencesSynchronize(app_, kCFPreferencesCurrentUser, kCFPreferencesCurrentHost));
    // The file must be readable and writable by its owner only, and the folder at 0700 admits only
    // the owner.
    EXPECT_EQ(zvtest::modeOf(file()), 0600u);
    EXPECT_EQ(zvtest::modeOf(home_ + "/.config/zarvelin"), 0700u);
    EXPECT_NE(fileText(file()).find("<key>BC-17</key>"), std::string::npos);
    // BC-18 was added to the dictionary after it was set, so finding it here would mean the stored
    // value shares the caller's object.
    EXPECT_EQ(fileText(file()).find("BC-18"), std::string::npos);

    CFPtr<CFPropertyListRef> const stored(CFPreferencesCopyAppValue(CFSTR("validation.acct.feature_bc.code"), app_));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(CFDictionaryGetCount(static_cast<CFDictionaryRef>(stored.get())), 1);
    EXPECT_TRUE(CFEqual(CFDictionaryGetValue(static_cast<CFDictionaryRef>(stored.get()), CFSTR("BC-17")), when.get()));
    CFPtr<CFPropertyListRef> const flag(CFPreferencesCopyAppValue(CFSTR("usecustomlogo.acct.EN"), app_));
    // Booleans come back as the shared kCFBooleanTrue instance, so a pointer comparison is enough.
    EXPECT_EQ(flag.get(), kCFBooleanTrue);
    // An absent key returns nullptr, so no release is needed here.
    EXPECT_EQ(CFPreferencesCopyAppValue(CFSTR("missing"), app_), nullptr);

    // Setting nullptr removes the key; after the next synchronize its name is gone from the file
    // text.
    CFPreferencesSetValue(CFSTR("usecustomlogo.acct.EN"), nullptr, app_, kCFPreferencesCurrentUser,
                          kCFPreferencesCurrentHost);
    ASSERT_TRUE(CFPreferencesSynchronize(app_, kCFPreferencesCurrentUser, kCFPreferencesCurrentHost));
    EXPECT_EQ(fileText(file()).find("usecustomlogo"), std::string::npos);
}

TEST_F(CFPreferences, ChangesMergeWithWhatOthersWroteMeanwhile)
{
    CFPreferencesSetValue(CFSTR("last.feature_logon.primaryID"), CFSTR("jdoe"), app_, kCFPreferencesCurrentUser,
                          kCFPreferencesCurrentHost);
    // After this write primaryID is no longer pending, so a later file change to it is not
    // overridden.
    ASSERT_TRUE(CFPreferencesSynchronize(app_, kCFPreferencesCurrentUser, kCFPreferencesCurrentHost));
    // Another process adds a key and changes ours.
    std::ofstream(file()) << "<plist><dict><key>timeout.acct.EN</key><string>5</string>"
                             "<key>last.feature_logon.primaryID</key><string>other</string></dict></plist>";
    CFPreferencesSetValue(CFSTR("last.feature_bc.code"), CFSTR("BC-1"), app_, kCFPreferencesCurrentUser,
                          kCFPreferencesCurrentHost);
    // Synchronize rereads the file, keeps keys written by the other process and adds only the
    // pending key.
    ASSERT_TRUE(CFPreferencesSynchronize(app_, kCFPreferencesCurrentUser, kCFPreferencesCurrentHost));

    CFPtr<CFPropertyListRef> const timeout(CFPreferencesCopyAppValue(CFSTR("timeout.acct.EN"), app_));
    EXPECT_EQ(utf8Of(static_cast<CFStringRef>(timeout.get())), "5");
    CFPtr<CFPropertyListRef> const id(CFPreferencesCopyAppValue(CFSTR("last.feature_logon.primaryID"), app_));
    // The other process's "other" wins because our "jdoe" was already written and is not a pending
    // change.
    EXPECT_EQ(utf8Of(static_cast<CFStringRef>(id.get())), "other");
    CFPtr<CFPropertyListRef> const code(CFPreferencesCopyAppValue(CFSTR("last.feature_bc.code"), app_));
    EXPECT_EQ(utf8Of(static_cast<CFStringRef>(code.get())), "BC-1");
}

TEST_F(CFPreferences, AFailedWriteKeepsTheChangesForTheNextTry)
{
    std::filesystem::create_directories(home_ + "/.config");
    // A regular file where the zarvelin folder should be makes creating the folder fail.
    std::ofstream(home_ + "/.config/zarvelin") << "not a folder";
    CFPreferencesSetValue(CFSTR("key"), CFSTR("value"), app_, kCFPreferencesCurrentUser, kCFPreferencesCurrentHost);
    EXPECT_FALSE(CFPreferencesSynchronize(app_, kCFPreferencesCurrentUser, kCFPreferencesCurrentHost));
    CFPtr<CFPropertyListRef> const pending(CFPreferencesCopyAppValue(CFSTR("key"), app_));
    // After the failed write the value is still pending and readable.
    EXPECT_TRUE(CFEqual(pending.get(), CFSTR("value")));

    std::filesystem::remove(home_ + "/.config/zarvelin");
    // Once the obstacle is gone, the kept change is written without being set again.
    EXPECT_TRUE(CFPreferencesSynchronize(app_, kCFPreferencesCurrentUser, kCFPreferencesCurrentHost));
    EXPECT_NE(fileText(file()).find("<string>value</string>"), std::string::npos);
}

TEST_F(CFPreferences, UnusableDomainsAndFilesAreRefusedOrReadAsEmpty)
{
    // Ids with a parent step, a leading dot, no text and nullptr must each be refused on write and
    // read as nothing.
    for (CFStringRef id : {CFSTR("../escape"), CFSTR(".hidden"), CFSTR(""), CFStringRef(nullptr)}) {
        CFPreferencesSetValue(CFSTR("key"), CFSTR("value"), id, kCFPreferencesCurrentUser, kCFPreferencesCurrentHost);
        EXPECT_FALSE(CFPreferencesSynchronize(id, kCFPreferencesCurrentUser, kCFPreferencesCurrentHost));
        EXPECT_EQ(CFPreferencesCopyAppValue(CFSTR("key"), id), nullptr);
    }
    // The "../escape" id must not have produced a file one level above the zarvelin folder.
    EXPECT_FALSE(std::filesystem::exists(home_ + "/.config/escape.plist"));
    // A user other than the current user is refused, and the value must not be visible to a
    // current-user read.
    CFPreferencesSetValue(CFSTR("key"), CFSTR("value"), app_, CFSTR("someone"), kCFPreferencesAnyHost);
    EXPECT_FALSE(CFPreferencesSynchronize(app_, CFSTR("someone"), kCFPreferencesAnyHost));
    EXPECT_EQ(CFPreferencesCopyAppValue(CFSTR("key"), app_), nullptr);

    std::filesystem::create_directories(home_ + "/.config/zarvelin");
    // A file whose root is an array rather than a dictionary reads as holding no values.
    std::ofstream(home_ + "/.config/zarvelin/Broken.plist") << "<plist><array/></plist>";
    EXPECT_EQ(CFPreferencesCopyAppValue(CFSTR("key"), CFSTR("Broken")), nullptr);
    CFPreferencesSetValue(CFSTR("key"), CFSTR("fresh"), CFSTR("Broken"), kCFPreferencesCurrentUser,
                          kCFPreferencesCurrentHost);
    // Writing over that file replaces it with a dictionary holding the new key.
    EXPECT_TRUE(CFPreferencesSynchronize(CFSTR("Broken"), kCFPreferencesCurrentUser, kCFPreferencesCurrentHost));
    EXPECT_NE(fileText(home_ + "/.config/zarvelin/Broken.plist").find("<key>key</key>"), std::string::npos);
}

// A FIFO in place of the preferences file reads as no file instead of
// blocking the program for ever.
TEST_F(CFPreferences, AFifoInPlaceOfTheFileReadsAsNoValues)
{
    // Both the new and the old location hold a FIFO, so neither lookup can fall through to a
    // readable file.
    for (char const* folder : {"/.config/zarvelin", "/Library/Preferences"}) {
        std::filesystem::create_directories(home_ + folder);
        zvtest::makeHostileFile(home_ + folder + "/ZVPrefsFifo.plist", zvtest::HostileFile::kFifo);
    }
    EXPECT_TRUE(zvtest::passesWithinBounds(
        [] { return CFPreferencesCopyAppValue(CFSTR("any"), CFSTR("ZVPrefsFifo")) == nullptr; }));
}

// $XDG_CONFIG_HOME names the folder when it is an absolute path; anything
// else counts as unset.
TEST_F(CFPreferences, TheConfigurationFolderFollowsXdgConfigHome)
{
    // setting is the XDG_CONFIG_HOME text; folder is where the plist is expected to appear.
    struct Case
    {
        char const* setting;
        std::string folder;
    } const cases[] = {
        {"/elsewhere", home_ + "/elsewhere/zarvelin"},
        {"relative/config", home_ + "/.config/zarvelin"},
        {"", home_ + "/.config/zarvelin"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.setting);
        // Absolute settings are put under home_ so they stay inside the temporary folder:
        // "/elsewhere" becomes home_ + "/elsewhere", matching the expected
        // home_/elsewhere/zarvelin.
        std::string const setting = c.setting[0] == '/' ? home_ + c.setting : c.setting;
        // Overrides the fixture's cleared value for this iteration only.
        zvtest::ScopedEnv const configHome("XDG_CONFIG_HOME", setting.c_str());
        CFStringRef const app = CFSTR("ZVPrefsXdg");
        CFPreferencesSetValue(CFSTR("key"), CFSTR("value"), app, kCFPreferencesCurrentUser, kCFPreferencesCurrentHost);
        ASSERT_TRUE(CFPreferencesSynchronize(app, kCFPreferencesCurrentUser, kCFPreferencesCurrentHost));
        EXPECT_NE(fileText(c.folder + "/ZVPrefsXdg.plist").find("<string>value</string>"), std::string::npos);
        // The relative and empty cases share the default folder, so removing it makes each case
        // prove a fresh write.
        std::filesystem::remove_all(c.folder);
    }
}

// Preferences from before the move are read while the new file is missing
// and written to it whole with the next change; once it exists, the old
// file is no longer read.
TEST_F(CFPreferences, AnOldPreferencesFileIsReadOnceAndMovesToTheConfigurationFolder)
{
    // Old location: HOME/Library/Preferences, named after the application id.
    std::string const legacy = home_ + "/Library/Preferences/ZVPrefsLegacy.plist";
    std::filesystem::create_directories(home_ + "/Library/Preferences");
    std::ofstream(legacy) << "<plist><dict><key>last.feature_logon.primaryID</key><string>jdoe</string>"
                             "<key>timeout.acct.EN</key><string>5</string></dict></plist>";
    CFStringRef const app = CFSTR("ZVPrefsLegacy");
    // The new file does not exist yet, so this value comes from the old file.
    CFPtr<CFPropertyListRef> const id(CFPreferencesCopyAppValue(CFSTR("last.feature_logon.primaryID"), app));
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(utf8Of(static_cast<CFStringRef>(id.get())), "jdoe");

    CFPreferencesSetValue(CFSTR("timeout.acct.EN"), CFSTR("9"), app, kCFPreferencesCurrentUser,
                          kCFPreferencesCurrentHost);
    // The first write after reading the old file carries all of its values, jdoe included,
    // together with the pending change.
    ASSERT_TRUE(CFPreferencesSynchronize(app, kCFPreferencesCurrentUser, kCFPreferencesCurrentHost));
    std::string const moved = fileText(home_ + "/.config/zarvelin/ZVPrefsLegacy.plist");
    EXPECT_NE(moved.find("<string>jdoe</string>"), std::string::npos) << moved;
    EXPECT_NE(moved.find("<string>9</string>"), std::string::npos) << moved;
    EXPECT_NE(fileText(legacy).find("<string>5</string>"), std::string::npos) << "the old file is left as it was";

    // Another home with both files: the new one alone counts.
    zvtest::TempDir const other;
    // A second home where both files exist, with the new one holding an empty dictionary.
    zvtest::ScopedEnv const otherHome("HOME", other.path().c_str());
    std::filesystem::create_directories(other.path() + "/Library/Preferences");
    std::filesystem::create_directories(other.path() + "/.config/zarvelin");
    std::ofstream(other.path() + "/Library/Preferences/ZVPrefsLegacy.plist")
        << "<plist><dict><key>old</key><string>x</string></dict></plist>";
    std::ofstream(other.path() + "/.config/zarvelin/ZVPrefsLegacy.plist") << "<plist><dict/></plist>";
    // "old" exists only in the old file, so nullptr shows the old file is skipped once the new one
    // exists.
    EXPECT_EQ(CFPreferencesCopyAppValue(CFSTR("old"), app), nullptr);
}

} // namespace cfPreferencesTest
