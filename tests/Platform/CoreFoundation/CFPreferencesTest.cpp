#include "CFTestSupport.h"
#include "HostileFile.h"
#include "ScopedEnv.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

std::string fileText(std::string const& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

mode_t modeOf(std::string const& path)
{
    struct stat status
    {
    };
    stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// Each test runs with HOME in a fresh temporary folder.
class CFPreferences : public ::testing::Test
{
protected:
    std::string file() const { return home_ + "/Library/Preferences/ZVPrefsTest.plist"; }

    CFStringRef const app_ = CFSTR("ZVPrefsTest");
    zvtest::TempDir const homeDir_;
    std::string const home_ = homeDir_.path();
    zvtest::ScopedEnv const environment_{"HOME", home_.c_str()};
};

} // namespace

TEST_F(CFPreferences, SynchronizeWritesAPrivateFileAndValuesReadBack)
{
    CFPtr<CFMutableDictionaryRef> validation(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    CFPtr<CFDateRef> const when(CFDateCreate(nullptr, 700000000));
    CFDictionarySetValue(validation.get(), CFSTR("BC-17"), when.get());
    CFPreferencesSetValue(CFSTR("validation.acct.feature_bc.code"), validation.get(), app_, kCFPreferencesCurrentUser,
                          kCFPreferencesCurrentHost);
    CFPreferencesSetAppValue(CFSTR("usecustomlogo.acct.EN"), kCFBooleanTrue, app_);
    // The stored value is a copy: later changes to the original do not reach it.
    CFDictionarySetValue(validation.get(), CFSTR("BC-18"), when.get());

    ASSERT_TRUE(CFPreferencesSynchronize(app_, kCFPreferencesCurrentUser, kCFPreferencesCurrentHost));
    EXPECT_EQ(modeOf(file()), 0600u);
    EXPECT_EQ(modeOf(home_ + "/Library/Preferences"), 0700u);
    EXPECT_NE(fileText(file()).find("<key>BC-17</key>"), std::string::npos);
    EXPECT_EQ(fileText(file()).find("BC-18"), std::string::npos);

    CFPtr<CFPropertyListRef> const stored(CFPreferencesCopyAppValue(CFSTR("validation.acct.feature_bc.code"), app_));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(CFDictionaryGetCount(static_cast<CFDictionaryRef>(stored.get())), 1);
    EXPECT_TRUE(CFEqual(CFDictionaryGetValue(static_cast<CFDictionaryRef>(stored.get()), CFSTR("BC-17")), when.get()));
    CFPtr<CFPropertyListRef> const flag(CFPreferencesCopyAppValue(CFSTR("usecustomlogo.acct.EN"), app_));
    EXPECT_EQ(flag.get(), kCFBooleanTrue);
    EXPECT_EQ(CFPreferencesCopyAppValue(CFSTR("missing"), app_), nullptr);

    CFPreferencesSetAppValue(CFSTR("usecustomlogo.acct.EN"), nullptr, app_);
    ASSERT_TRUE(CFPreferencesAppSynchronize(app_));
    EXPECT_EQ(fileText(file()).find("usecustomlogo"), std::string::npos);
}

TEST_F(CFPreferences, ChangesMergeWithWhatOthersWroteMeanwhile)
{
    CFPreferencesSetAppValue(CFSTR("last.feature_logon.primaryID"), CFSTR("jdoe"), app_);
    ASSERT_TRUE(CFPreferencesAppSynchronize(app_));
    // Another process adds a key and changes ours.
    std::ofstream(file()) << "<plist><dict><key>timeout.acct.EN</key><string>5</string>"
                             "<key>last.feature_logon.primaryID</key><string>other</string></dict></plist>";
    CFPreferencesSetAppValue(CFSTR("last.feature_bc.code"), CFSTR("BC-1"), app_);
    ASSERT_TRUE(CFPreferencesAppSynchronize(app_));

    CFPtr<CFPropertyListRef> const timeout(CFPreferencesCopyAppValue(CFSTR("timeout.acct.EN"), app_));
    EXPECT_EQ(utf8Of(static_cast<CFStringRef>(timeout.get())), "5");
    CFPtr<CFPropertyListRef> const id(CFPreferencesCopyAppValue(CFSTR("last.feature_logon.primaryID"), app_));
    EXPECT_EQ(utf8Of(static_cast<CFStringRef>(id.get())), "other");
    CFPtr<CFPropertyListRef> const code(CFPreferencesCopyAppValue(CFSTR("last.feature_bc.code"), app_));
    EXPECT_EQ(utf8Of(static_cast<CFStringRef>(code.get())), "BC-1");
}

TEST_F(CFPreferences, AFailedWriteKeepsTheChangesForTheNextTry)
{
    std::filesystem::create_directories(home_ + "/Library");
    std::ofstream(home_ + "/Library/Preferences") << "not a folder";
    CFPreferencesSetAppValue(CFSTR("key"), CFSTR("value"), app_);
    EXPECT_FALSE(CFPreferencesAppSynchronize(app_));
    CFPtr<CFPropertyListRef> const pending(CFPreferencesCopyAppValue(CFSTR("key"), app_));
    EXPECT_TRUE(CFEqual(pending.get(), CFSTR("value")));

    std::filesystem::remove(home_ + "/Library/Preferences");
    EXPECT_TRUE(CFPreferencesAppSynchronize(app_));
    EXPECT_NE(fileText(file()).find("<string>value</string>"), std::string::npos);
}

TEST_F(CFPreferences, UnusableDomainsAndFilesAreRefusedOrReadAsEmpty)
{
    for (CFStringRef id : {CFSTR("../escape"), CFSTR(".hidden"), CFSTR(""), CFStringRef(nullptr)}) {
        CFPreferencesSetAppValue(CFSTR("key"), CFSTR("value"), id);
        EXPECT_FALSE(CFPreferencesAppSynchronize(id));
        EXPECT_EQ(CFPreferencesCopyAppValue(CFSTR("key"), id), nullptr);
    }
    EXPECT_FALSE(std::filesystem::exists(home_ + "/Library/escape.plist"));
    CFPreferencesSetValue(CFSTR("key"), CFSTR("value"), app_, CFSTR("someone"), kCFPreferencesAnyHost);
    EXPECT_FALSE(CFPreferencesSynchronize(app_, CFSTR("someone"), kCFPreferencesAnyHost));
    EXPECT_EQ(CFPreferencesCopyAppValue(CFSTR("key"), app_), nullptr);

    std::filesystem::create_directories(home_ + "/Library/Preferences");
    std::ofstream(home_ + "/Library/Preferences/Broken.plist") << "<plist><array/></plist>";
    EXPECT_EQ(CFPreferencesCopyAppValue(CFSTR("key"), CFSTR("Broken")), nullptr);
    CFPreferencesSetAppValue(CFSTR("key"), CFSTR("fresh"), CFSTR("Broken"));
    EXPECT_TRUE(CFPreferencesAppSynchronize(CFSTR("Broken")));
    EXPECT_NE(fileText(home_ + "/Library/Preferences/Broken.plist").find("<key>key</key>"), std::string::npos);
}

// A FIFO in place of the preferences file reads as no file instead of
// blocking the program for ever.
TEST_F(CFPreferences, AFifoInPlaceOfTheFileReadsAsNoValues)
{
    std::string const folder = home_ + "/Library/Preferences";
    std::filesystem::create_directories(folder);
    zvtest::makeHostileFile(folder + "/ZVPrefsFifo.plist", zvtest::HostileFile::kFifo);
    EXPECT_TRUE(zvtest::passesWithinBounds(
        [] { return CFPreferencesCopyAppValue(CFSTR("any"), CFSTR("ZVPrefsFifo")) == nullptr; }));
}
