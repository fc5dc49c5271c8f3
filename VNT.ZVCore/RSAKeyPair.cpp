/*
 * Makes a 2048-bit RSA key pair in a throw-away keychain and exports both keys as bytes, and
 * imports such a pair into a service's keychain. Generate keeps the temporary folder alive in a
 * TemporaryKeychain, whose destructor removes it whether Generate returns or throws. It creates a
 * keychain with a password file there, generates the pair and exports each key. ImportToKeychain
 * opens the keychain at the path in KeychainParams and unlocks it with the password file if it is
 * locked. It then imports the public key, then the private key. Exported copies, read passwords
 * and the pair's privateKey are wiped with AssertZeroMem.
 */
#include "RSAKeyPair.h"

#include "AssertZeroMem.h"
#include "CFNumber.h"
#include "SecItem.h"
#include "ZVFdIO.h"
#include "ZVScopedFd.h"
#include "ZVServiceKeychain.h"
#include "zvCFRef.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VNTZVCore {

namespace {

constexpr int kKeyBits = 2048;
// A password file larger than this many bytes is refused.
constexpr off_t kMaxPasswordFile = 1024;

// A private folder for the throw-away keychain, removed with what is in it
// however Generate ends.
class TemporaryKeychain
{
public:
    explicit TemporaryKeychain(ZVLogger const& logger)
    {
        // TMPDIR is used only when it is an absolute path; otherwise the folder goes under /tmp.
        char const* base = std::getenv("TMPDIR");
        std::string folder =
            std::string(base != nullptr && *base == '/' ? base : "/tmp") + "/RSAKeyPairGenerate.XXXXXX";
        // mkdtemp replaces the XXXXXX in place, so folder holds the real name afterwards; POSIX
        // creates the folder with mode 0700.
        if (::mkdtemp(folder.data()) == nullptr)
            ZVFail(logger, "Generate",
                   "Failed to create a folder for the temporary keychain due to error " + std::to_string(errno));
        m_folder = folder;
        keychainPath = m_folder + "/RSAKeyPairGenerate.keychain.tmp";
        passwordPath = m_folder + "/RSAKeyPairGenerate.keychain.password.tmp";
    }
    ~TemporaryKeychain()
    {
        // The keychain files are removed first, because rmdir only removes an empty folder.
        ZVRemoveKeychainFiles(keychainPath, passwordPath);
        ::rmdir(m_folder.c_str());
    }
    TemporaryKeychain(TemporaryKeychain const&) = delete;
    TemporaryKeychain& operator=(TemporaryKeychain const&) = delete;

    std::string keychainPath;
    std::string passwordPath;

private:
    std::string m_folder;
};

void wipe(std::string& bytes)
{
    // Growing the string to its capacity also wipes bytes past the old size that are left from
    // earlier contents; clear then keeps the buffer.
    bytes.resize(bytes.capacity());
    AssertZeroMem{bytes.data(), bytes.size()}.zero_mem();
    bytes.clear();
}

// The key's bytes as exported; the exported copy is wiped before it goes.
std::string exportKey(ZVLogger const& logger, SecKeyRef key, char const* what)
{
    zvCFRef<CFDataRef> data;
    OSStatus const status = SecItemExport(key, kSecFormatOpenSSL, 0, nullptr, data.out());
    if (status != errSecSuccess)
        ZVFail(logger, "Generate",
               std::string("SecItemExport (") + what + " key) failed with error " + std::to_string(status));
    // CFData only hands out a read-only pointer, so const_cast is needed to clear the buffer in
    // place.
    auto* const begin = const_cast<UInt8*>(CFDataGetBytePtr(data.get()));
    auto const length = static_cast<std::size_t>(CFDataGetLength(data.get()));
    std::string bytes(reinterpret_cast<char const*>(begin), length);
    // The only reference is ours, so its bytes can be cleared in place.
    AssertZeroMem{begin, length}.zero_mem();
    return bytes;
}

void generatePair(ZVLogger const& logger, SecKeychainRef keychain, SecKeyRef* publicKey, SecKeyRef* privateKey)
{
    int const bits = kKeyBits;
    // CFNumberCreate reads the value through a pointer, so the bit count needs an addressable int.
    zvCFRef const size(zvCFAssume, CFNumberCreate(nullptr, kCFNumberIntType, &bits));
    // Three keys and three values, matching the count passed to CFDictionaryCreate.
    void const* keys[] = {kSecUseKeychain, kSecAttrKeyType, kSecAttrKeySizeInBits};
    void const* values[] = {keychain, kSecAttrKeyTypeRSA, size.get()};
    zvCFRef const parameters(zvCFAssume, CFDictionaryCreate(nullptr, keys, values, 3, &kCFTypeDictionaryKeyCallBacks,
                                                            &kCFTypeDictionaryValueCallBacks));
    OSStatus const status = SecKeyGeneratePair(parameters.get(), publicKey, privateKey);
    if (status != errSecSuccess)
        ZVFail(logger, "Generate", "SecKeyGeneratePair failed with error " + std::to_string(status));
}

// Reads the password file whole into password; the caller wipes it.
void readPasswordFile(ZVLogger const& logger, std::string const& path, std::string& password)
{
    // O_NOFOLLOW makes the open fail when the path is a symbolic link.
    ZVScopedFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info
    {
    };
    // errno comes from whichever of open or fstat failed.
    if (!file || ::fstat(file.get(), &info) != 0)
        ZVFail(logger, "ImportToKeychain", "fopen failed with error " + std::to_string(errno));
    // Anything other than a regular file, or a file over 1024 bytes, is refused before any byte is
    // read.
    if (!S_ISREG(info.st_mode) || info.st_size > kMaxPasswordFile)
        ZVFail(logger, "ImportToKeychain", "password length error");
    password.assign(static_cast<std::size_t>(info.st_size), '\0');
    ZVReadResult const read = zvReadAll(file.get(), password.data(), password.size());
    // A short read, for example from a file that shrank after fstat, fails; the message reports
    // whether the read itself failed.
    if (read.count != password.size())
        ZVFail(logger, "ImportToKeychain",
               "fread returned " + std::to_string(read.count) + " when " + std::to_string(password.size()) +
                   " was expected.  ferror returns " + std::to_string(read.end == ZVReadEnd::kFailed ? 1 : 0),
               "password length error");
}

void unlockIfLocked(ZVLogger const& logger, SecKeychainRef keychain, std::string const& passwordPath)
{
    SecKeychainStatus state = 0;
    OSStatus status = SecKeychainGetStatus(keychain, &state);
    if (status != errSecSuccess)
        ZVFail(logger, "ImportToKeychain", "SecKeychainGetStatus failed with error " + std::to_string(status));
    // An already unlocked keychain returns without the password file ever being read.
    if ((state & kSecUnlockStateStatus) != 0)
        return;
    std::string password;
    try {
        if (!passwordPath.empty())
            readPasswordFile(logger, passwordPath, password);
        // An empty password path calls SecKeychainUnlock without a password; otherwise the file's
        // bytes are passed as the password.
        status = passwordPath.empty()
                     ? SecKeychainUnlock(keychain, 0, nullptr, false)
                     : SecKeychainUnlock(keychain, static_cast<UInt32>(password.size()), password.data(), true);
    } catch (...) {
        wipe(password);
        throw;
    }
    wipe(password);
    if (status != errSecSuccess)
        ZVFail(logger, "ImportToKeychain", "SecKeychainUnlock failed with error " + std::to_string(status));
}

void importKey(ZVLogger const& logger, SecKeychainRef keychain, std::string const& bytes, SecExternalItemType type)
{
    // With kCFAllocatorNull, the CFData points into bytes without owning them, so bytes must
    // outlive data, which holds here because both are local to this call.
    zvCFRef const data(zvCFAssume, CFDataCreateWithBytesNoCopy(nullptr, reinterpret_cast<UInt8 const*>(bytes.data()),
                                                               static_cast<CFIndex>(bytes.size()), kCFAllocatorNull));
    SecExternalFormat format = kSecFormatOpenSSL;
    SecItemImportExportKeyParameters parameters{};
    parameters.flags = kSecKeyNoAccessControl;
    // format and type are passed by address, as SecItemImport takes them.
    OSStatus const status = SecItemImport(data.get(), nullptr, &format, &type, 0, &parameters, keychain, nullptr);
    if (status != errSecSuccess)
        ZVFail(logger, "ImportToKeychain",
               std::string("SecItemImport (") + (type == kSecItemTypePublicKey ? "public" : "private") +
                   " key) failed with error " + std::to_string(status));
}

} // namespace

RSAKeyPair::~RSAKeyPair()
{
    try {
        // wipe can throw from zero_mem, and a destructor must not let that escape.
        wipe(privateKey);
    } catch (std::exception const&) {
        // Ignored: nothing more can be done for memory that is being freed.
    }
}

RSAKeyPair RSAKeyPair::Generate(std::shared_ptr<VNT::LibraryLogger::ILogger> const& logger)
{
    // Declared before the keychain, so the keychain reference is released before the folder and
    // its files are removed.
    TemporaryKeychain temporary(logger);
    ZVKeychainRef const keychain =
        ZVCreateKeychainWithPasswordFile(logger, "Generate", temporary.keychainPath, temporary.passwordPath);
    zvCFRef<SecKeyRef> publicKey;
    zvCFRef<SecKeyRef> privateKey;
    generatePair(logger, keychain.get(), publicKey.out(), privateKey.out());
    RSAKeyPair pair;
    pair.publicKey = exportKey(logger, publicKey.get(), "public");
    pair.privateKey = exportKey(logger, privateKey.get(), "private");
    return pair;
}

void RSAKeyPair::ImportToKeychain(std::shared_ptr<VNT::LibraryLogger::ILogger> const& logger,
                                  KeychainParams const& params) const
{
    ZVKeychainRef keychain;
    OSStatus const status = SecKeychainOpen(params.keychainPath.c_str(), keychain.out());
    if (status != errSecSuccess)
        ZVFail(logger, "ImportToKeychain", "SecKeychainOpen failed with error " + std::to_string(status));
    // Unlocking must come before either import.
    unlockIfLocked(logger, keychain.get(), params.passwordFilePath);
    importKey(logger, keychain.get(), publicKey, kSecItemTypePublicKey);
    importKey(logger, keychain.get(), privateKey, kSecItemTypePrivateKey);
}

} // namespace VNTZVCore
