/*
 * Creates a keychain with a random password, stores that password in a file of its own, and
 * removes what it made when a later step fails. Password holds the secret for the whole of
 * ZVCreateKeychainWithPasswordFile and wipes it on every way out, return or throw. The steps run
 * in a fixed order: password from /dev/random, keychain, password file, unlock. failAndRemove
 * deletes the keychain, and the password file once it exists, before ZVFail logs and throws.
 * ZVRemoveKeychainFiles removes both files by path.
 */
#include "ZVServiceKeychain.h"

#include "AssertZeroMem.h"
#include "LogMessage.h"
#include "ZVFdIO.h"
#include "ZVScopedFd.h"

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace VNTZVCore {

namespace {

constexpr std::size_t kPasswordLength = 32;

// The password, wiped on every way out.
struct Password
{
    // Destructors are noexcept by default, so an exception escaping here would end the process; it
    // is caught instead.
    ~Password()
    {
        try {
            AssertZeroMem{bytes, sizeof bytes}.zero_mem();
        } catch (std::exception const&) {
            // Ignored: a wipe that did not hold has nothing left to do here.
        }
    }
    char bytes[kPasswordLength] = {};
};

// Each byte b becomes the character (b mod 85) + 32: space to 't'.
void makePassword(ZVLogger const& logger, char const* function, Password& password)
{
    ZVScopedFd random(::open("/dev/random", O_RDONLY | O_CLOEXEC));
    if (!random)
        ZVFail(logger, function, "failed to open /dev/random due to error " + std::to_string(errno),
               "Failed to generate random password");
    // Anything short of all 32 bytes counts as failure, and errno is reported as it stands.
    if (zvReadAll(random.get(), password.bytes, kPasswordLength).end != ZVReadEnd::kFilled)
        ZVFail(logger, function, "failed to read /dev/random due to error " + std::to_string(errno),
               "Failed to generate random password");
    // Example: byte 255 gives 255 % 85 = 0, a space; byte 200 gives 30 + 32 = 62, the character
    // '>'.
    for (char& c : password.bytes)
        c = static_cast<char>(static_cast<unsigned char>(c) % 85 + 32);
}

// Deletes and releases the keychain, and removes the password file when
// asked, before the failure is reported.
[[noreturn]] void failAndRemove(ZVLogger const& logger, char const* function, ZVKeychainRef& keychain,
                                std::string const& passwordPath, std::string const& logText,
                                std::string const& throwText)
{
    SecKeychainDelete(keychain.get());
    // Unlinks only when given a path; callers pass an empty one when the file at the path is not
    // theirs to remove.
    if (!passwordPath.empty())
        ::unlink(passwordPath.c_str());
    ZVFail(logger, function, logText, throwText);
}

[[noreturn]] void failAndRemove(ZVLogger const& logger, char const* function, ZVKeychainRef& keychain,
                                std::string const& passwordPath, std::string const& text)
{
    failAndRemove(logger, function, keychain, passwordPath, text, text);
}

void writePasswordFile(ZVLogger const& logger, char const* function, ZVKeychainRef& keychain,
                       std::string const& passwordPath, Password const& password)
{
    // Made here and now, 0600 from the first byte: an existing file or a
    // planted link is refused, never written through.
    ZVScopedFd file(::open(passwordPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    // open failed, for example because a file or link already exists at the path; that file is not
    // this call's, so the path is passed empty.
    if (!file)
        failAndRemove(logger, function, keychain, "",
                      "Failed to create password file due to error " + std::to_string(errno));
    // The mode given to open is reduced by the umask, so fchmod sets exactly 0600. The write and
    // the close are checked as well, and any failure removes the half-written file.
    if (::fchmod(file.get(), 0600) != 0 || !zvWriteAll(file.get(), password.bytes, kPasswordLength) || !file.close())
        failAndRemove(logger, function, keychain, passwordPath,
                      "Failed to set permissions on password file due to error " + std::to_string(errno));
}

} // namespace

void ZVFail(ZVLogger const& logger, char const* function, std::string const& logText, std::string const& throwText)
{
    // Logging comes before the throw, so the record exists even when a caller swallows the
    // exception.
    VNT::LibraryLogger::LogMessage(logger, __FILE__, __LINE__, function, VNT::LibraryLogger::ILogger::Error, logText);
    throw std::runtime_error(throwText);
}

ZVKeychainRef ZVCreateKeychainWithPasswordFile(ZVLogger const& logger, char const* function,
                                               std::string const& keychainPath, std::string const& passwordPath)
{
    Password password;
    makePassword(logger, function, password);
    ZVKeychainRef keychain;
    // false means the user is not prompted; the password is passed directly.
    OSStatus status =
        SecKeychainCreate(keychainPath.c_str(), kPasswordLength, password.bytes, false, nullptr, keychain.out());
    // Nothing has been made yet when creation fails, so plain ZVFail is enough.
    if (status != errSecSuccess)
        ZVFail(logger, function, "SecKeychainCreate failed with error " + std::to_string(status),
               "Failed to create keychain due to error " + std::to_string(status));
    // Written after the keychain exists, so a failure here can delete the keychain too.
    writePasswordFile(logger, function, keychain, passwordPath, password);
    // The final true tells the call to use the given password rather than prompt.
    status = SecKeychainUnlock(keychain.get(), kPasswordLength, password.bytes, true);
    if (status != errSecSuccess)
        failAndRemove(logger, function, keychain, passwordPath,
                      "SecKeychainUnlock failed with error " + std::to_string(status),
                      "Failed to unlock keychain due to error " + std::to_string(status));
    // password is wiped when this returns, after both the file and the unlock have used it.
    return keychain;
}

void ZVRemoveKeychainFiles(std::string const& keychainPath, std::string const& passwordPath)
{
    ZVKeychainRef keychain;
    // Only a keychain that opens is deleted; the password file is unlinked either way, and the
    // result is ignored when it does not exist.
    if (SecKeychainOpen(keychainPath.c_str(), keychain.out()) == errSecSuccess)
        SecKeychainDelete(keychain.get());
    ::unlink(passwordPath.c_str());
}

} // namespace VNTZVCore
