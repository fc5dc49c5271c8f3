#pragma once
// What the key pair and the certificate functions share: the failure
// report, a keychain reference owner, and making a keychain with a fresh
// random password kept in a file of its own.
#include "ILogger.h"
#include "SecKeychain.h"
#include "zvCFRef.h"

#include <memory>
#include <string>

namespace VNTZVCore {

using ZVLogger = std::shared_ptr<VNT::LibraryLogger::ILogger>;

// Logs logText at Error under the function's name and throws throwText.
[[noreturn]] void ZVFail(ZVLogger const& logger, char const* function, std::string const& logText,
                         std::string const& throwText);
[[noreturn]] inline void ZVFail(ZVLogger const& logger, char const* function, std::string const& text)
{
    ZVFail(logger, function, text, text);
}

using ZVKeychainRef = zvCFRef<SecKeychainRef>;

// Creates the keychain and its password file (exclusively, never through a
// link, 0600 from the first byte) and leaves the keychain unlocked; on
// failure neither file is left.
ZVKeychainRef ZVCreateKeychainWithPasswordFile(ZVLogger const& logger, char const* function,
                                               std::string const& keychainPath, std::string const& passwordPath);
// Deletes the keychain file and removes the password file, as far as they
// exist.
void ZVRemoveKeychainFiles(std::string const& keychainPath, std::string const& passwordPath);

} // namespace VNTZVCore
