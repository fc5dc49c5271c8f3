#include "Internal/ZVSecKeychain.h"
#include "ZVAtomicFile.h"
#include "ZVSmallFile.h"
#include "zvCFRef.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cerrno>

namespace {

constexpr char kDefaultName[] = "login.keychain";
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kKeyFileLimit = 1024;

// Wipes a text that held the key when the scope ends.
struct WipedText
{
    ~WipedText() { OPENSSL_cleanse(text.data(), text.size()); }
    std::string text;
};

std::string hexOf(UInt8 const* bytes, std::size_t size)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0xF];
    }
    return text;
}

// A new random key, put in place whole and never over another: when
// another thread or program made the key meanwhile, theirs stays and both
// use it.
OSStatus makeKey(std::string const& path)
{
    UInt8 random[kKeySize];
    if (RAND_bytes(random, sizeof random) != 1)
        return errSecAllocate;
    WipedText key{hexOf(random, sizeof random)};
    OPENSSL_cleanse(random, sizeof random);
    return zvCreateFileAtomically(path, key.text, 0600) || errno == EEXIST ? errSecSuccess : errSecIO;
}

// The user's key, made when there is none yet. A link, a FIFO or a file of
// another form in its place is refused, never used.
OSStatus readKey(std::string const& path, std::string& key)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        switch (zvReadSmallFile(path, kKeyFileLimit, ZVFileLinks::kRefuse, key)) {
        case ZVSmallFileRead::kRead:
            return key.size() == 2 * kKeySize ? errSecSuccess : errSecInvalidKeychain;
        case ZVSmallFileRead::kRefused:
            return errSecInvalidKeychain;
        case ZVSmallFileRead::kMissing:
            break;
        }
        if (OSStatus const made = makeKey(path); made != errSecSuccess)
            return made;
    }
    return errSecNoSuchKeychain;
}

bool unlocked(SecKeychainRef keychain)
{
    SecKeychainStatus status = 0;
    return SecKeychainGetStatus(keychain, &status) == errSecSuccess && (status & kSecUnlockStateStatus) != 0;
}

// The keychain at path, made with the key when missing (and then unlocked
// already), else opened and unlocked unless another reference in this
// process has done so.
OSStatus openUnlocked(std::string const& path, std::string const& key, SecKeychainRef* keychain)
{
    auto const length = static_cast<UInt32>(key.size());
    OSStatus status = SecKeychainCreate(path.c_str(), length, key.data(), false, nullptr, keychain);
    if (status != errSecDuplicateKeychain)
        return status;
    status = SecKeychainOpen(path.c_str(), keychain);
    if (status != errSecSuccess || unlocked(*keychain))
        return status;
    zvCFRef opened(zvCFAssume, *keychain);
    status = SecKeychainUnlock(opened.get(), length, key.data(), true);
    *keychain = status == errSecSuccess ? opened.release() : nullptr;
    return status;
}

} // namespace

OSStatus zvKeychainCopyDefault(SecKeychainRef* keychain)
{
    std::string const path = zvKeychainPath(kDefaultName);
    if (OSStatus const folder = zvKeychainCheckFolder(path); folder != errSecSuccess)
        return folder;
    WipedText key;
    if (OSStatus const read = readKey(path + ".key", key.text); read != errSecSuccess)
        return read;
    return openUnlocked(path, key.text, keychain);
}
