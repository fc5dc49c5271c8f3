// A keychain file is read back from the user's folder, where any program
// of the user could have changed it: every text either parses as a whole
// or is refused, and what parses writes back in a form that parses to the
// same text again.
#include "Internal/ZVKeychainFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    ZVKeychainFile file;
    if (!zvKeychainFileParse(std::string_view(reinterpret_cast<char const*>(data), size), file))
        return 0;
    std::string const text = zvKeychainFileFormat(file);
    ZVKeychainFile again;
    if (!zvKeychainFileParse(text, again) || zvKeychainFileFormat(again) != text)
        std::abort();
    return 0;
}
