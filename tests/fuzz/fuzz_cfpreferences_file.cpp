// A preferences file lives in the user's home, where any program of the
// user can write it: whatever it holds reads as a dictionary or as empty,
// its values come out as property lists, and synchronizing writes back a
// file that reads again.
#include "CFPreferences.h"
#include "CoreFoundation.h"
#include "ScopedEnv.h"
#include "TempDir.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

struct Home
{
    zvtest::TempDir dir;
    zvtest::ScopedEnv home{"HOME", dir.path().c_str()};
    std::string file = dir.file("Library/Preferences/com.zv.fuzz.plist");
};

std::unique_ptr<Home> home;
CFStringRef const kApplication = CFSTR("com.zv.fuzz");

void copyAndRelease(CFStringRef key)
{
    if (CFPropertyListRef const value = CFPreferencesCopyAppValue(key, kApplication))
        CFRelease(value);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    home = std::make_unique<Home>();
    // Makes the folders the file goes into.
    CFPreferencesSetValue(CFSTR("seed"), CFSTR("1"), kApplication, kCFPreferencesCurrentUser,
                          kCFPreferencesCurrentHost);
    CFPreferencesSynchronize(kApplication, kCFPreferencesCurrentUser, kCFPreferencesCurrentHost);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    zvtest::writeFile(home->file, std::string(reinterpret_cast<char const*>(data), size));
    // Reads the file back; a change makes the next synchronization write.
    CFPreferencesSynchronize(kApplication, kCFPreferencesCurrentUser, kCFPreferencesCurrentHost);
    copyAndRelease(CFSTR("seed"));
    copyAndRelease(CFSTR("timeout"));
    CFPreferencesSetValue(CFSTR("seed"), CFSTR("2"), kApplication, kCFPreferencesCurrentUser,
                          kCFPreferencesCurrentHost);
    CFPreferencesSynchronize(kApplication, kCFPreferencesCurrentUser, kCFPreferencesCurrentHost);
    copyAndRelease(CFSTR("timeout"));
    return 0;
}
