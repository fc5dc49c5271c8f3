/*
 * Maps keychain names to files and keeps each keychain's lock state. Every keychain object carries
 * its path and a ZVKeychainState that it shares with every other object for the same path; the
 * state holds a mutex and, while the keychain is unlocked, the derived key. Each operation rereads
 * the whole file under that mutex, changes records in memory and writes the file back whole, so
 * nothing from the file is kept between calls. Creating or unlocking sets the key, locking or
 * deleting drops it, and adding any item or reading private keys needs it. Certificates and public
 * keys are stored as DER, and private keys sealed under the key.
 */
#include "Internal/ZVSecCertificate.h"
#include "Internal/ZVSecKey.h"
#include "Internal/ZVSecKeychain.h"
#include "ZVAtomicFile.h"
#include "ZVFolders.h"
#include "ZVSmallFile.h"
#include "zvCFRef.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

CFTypeID const ZVSecKeychain::kType = zvCFRegisterTypeID();

ZVSecKeychain::ZVSecKeychain(std::string filePath, std::shared_ptr<ZVKeychainState> shared)
    : ZVCFObject(kType, false, false), path(std::move(filePath)), state(std::move(shared))
{
}

void ZVSecKeychain::describe(std::u16string& out, int) const
{
    zvCFAppendASCII(out, "<SecKeychain ");
    out.append(path.begin(), path.end());
    out += u">";
}

ZVSecKeychain const* zvSecKeychainOf(SecKeychainRef keychain)
{
    return zvCFCast<ZVSecKeychain>(keychain);
}

namespace {

constexpr std::size_t kKeychainFileLimit = 1024 * 1024;

std::string homeFolder()
{
    char const* home = std::getenv("HOME");
    // HOME is used only when it is an absolute path; otherwise the password database is used, and
    // "/" is the last resort.
    if (home != nullptr && *home == '/')
        return home;
    passwd const* entry = getpwuid(getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "/";
}

} // namespace

std::string zvKeychainPath(char const* pathName)
{
    std::string const path(pathName);
    // pathName must not be empty, because front() on an empty string is undefined; the public
    // entry points check this first. For example, "login.keychain" with HOME=/home/u gives
    // "/home/u/Library/Keychains/login.keychain".
    return path.front() == '/' ? path : homeFolder() + "/Library/Keychains/" + path;
}

// The folder must exist (made 0700 when missing) and must not be writable
// by anyone but its owner, who would otherwise swap the file.
OSStatus zvKeychainCheckFolder(std::string const& path)
{
    // "/a/b/k" gives the folder "/a/b". For "/k", rfind returns 0, which is raised to 1, giving
    // "/".
    std::string const folder = path.substr(0, std::max<std::size_t>(path.rfind('/'), 1));
    struct stat info
    {
    };
    if (!zvMakeFolders(folder, 0700) || ::stat(folder.c_str(), &info) != 0)
        return errSecNoSuchKeychain;
    bool const shared = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    // A folder owned by root or by the effective user is accepted; any other owner is not.
    bool const foreign = info.st_uid != 0 && info.st_uid != geteuid();
    return shared || foreign ? errSecWrPerm : errSecSuccess;
}

namespace {

std::shared_ptr<ZVKeychainState> stateFor(std::string const& path)
{
    static std::mutex mutex;
    // The map holds weak pointers, so it never keeps a state alive; the state ends with the last
    // keychain object for its path.
    static std::map<std::string, std::weak_ptr<ZVKeychainState>> states;
    std::lock_guard<std::mutex> lock(mutex);
    // Expired entries are pruned on every call, so the map does not grow with paths that are no
    // longer open.
    std::erase_if(states, [](auto const& entry) { return entry.second.expired(); });
    // For a new path, operator[] inserts an empty weak_ptr whose lock() is null, so the first
    // caller for that path creates the state.
    std::shared_ptr<ZVKeychainState> state = states[path].lock();
    if (!state) {
        state = std::make_shared<ZVKeychainState>();
        states[path] = state;
    }
    return state;
}

} // namespace

OSStatus zvKeychainReadFile(std::string const& path, ZVKeychainFile& file)
{
    std::string text;
    // A missing file and a refused read give different codes, so callers can tell "no keychain"
    // from "unusable keychain".
    switch (zvReadSmallFile(path, kKeychainFileLimit, ZVFileLinks::kRefuse, text)) {
    case ZVSmallFileRead::kMissing:
        return errSecNoSuchKeychain;
    case ZVSmallFileRead::kRefused:
        return errSecInvalidKeychain;
    case ZVSmallFileRead::kRead:
        break;
    }
    return zvKeychainFileParse(text, file) ? errSecSuccess : errSecInvalidKeychain;
}

OSStatus zvKeychainWriteFile(std::string const& path, ZVKeychainFile const& file)
{
    // Any write failure is reported as errSecIO.
    return zvWriteFileAtomically(path, zvKeychainFileFormat(file), 0600) ? errSecSuccess : errSecIO;
}

namespace {

// A new keychain appears whole: one made at the same moment by another
// thread or program is read complete or not at all.
OSStatus writeNewFile(std::string const& path, ZVKeychainFile const& file)
{
    if (zvCreateFileAtomically(path, zvKeychainFileFormat(file), 0600))
        return errSecSuccess;
    // errno is read only after a failure. EEXIST means something took the path after the lstat
    // check in SecKeychainCreate.
    return errno == EEXIST ? errSecDuplicateKeychain : errno == EACCES || errno == EPERM ? errSecWrPerm : errSecIO;
}

SecKeychainRef makeKeychain(std::string path)
{
    std::shared_ptr<ZVKeychainState> state = stateFor(path);
    return new ZVSecKeychain(std::move(path), std::move(state));
}

std::string_view passwordOf(UInt32 length, void const* password)
{
    return std::string_view(static_cast<char const*>(password), length);
}

} // namespace

OSStatus SecKeychainCreate(char const* pathName, UInt32 passwordLength, void const* password, Boolean, SecAccessRef,
                           SecKeychainRef* keychain)
{
    if (pathName == nullptr || *pathName == '\0' || password == nullptr || keychain == nullptr)
        return errSecParam;
    std::string path = zvKeychainPath(pathName);
    if (OSStatus const folder = zvKeychainCheckFolder(path); folder != errSecSuccess)
        return folder;
    // Callers create the keychain when it is missing, so it mostly exists:
    // say so before the key derivation, which is slow on purpose. Writing
    // the new file still refuses one made meanwhile.
    struct stat existing = {};
    // lstat is used so that a symbolic link at the path also counts as existing.
    if (::lstat(path.c_str(), &existing) == 0)
        return errSecDuplicateKeychain;
    ZVKeychainFile file;
    auto key = std::make_unique<ZVKeychainKey>();
    // The key is derived before anything is written, so a failure here leaves nothing on disk.
    if (!zvKeychainFileStart(passwordOf(passwordLength, password), file, *key))
        return errSecAllocate;
    if (OSStatus const written = writeNewFile(path, file); written != errSecSuccess)
        return written;
    *keychain = makeKeychain(std::move(path));
    // The lock state is set only once the file exists. Any other object for this path shares this
    // state and sees the keychain as unlocked too.
    std::lock_guard<std::mutex> lock((*keychain)->state->mutex);
    (*keychain)->state->key = std::move(key);
    return errSecSuccess;
}

OSStatus SecKeychainOpen(char const* pathName, SecKeychainRef* keychain)
{
    if (pathName == nullptr || *pathName == '\0' || keychain == nullptr)
        return errSecParam;
    std::string path = zvKeychainPath(pathName);
    ZVKeychainFile file;
    // Open checks only that the file reads and parses; it does not unlock. The object may still be
    // unlocked if another reference to the same path unlocked it.
    if (OSStatus const read = zvKeychainReadFile(path, file); read != errSecSuccess)
        return read;
    *keychain = makeKeychain(std::move(path));
    return errSecSuccess;
}

OSStatus SecKeychainGetStatus(SecKeychainRef keychain, SecKeychainStatus* status)
{
    ZVSecKeychain const* object = zvSecKeychainOf(keychain);
    if (object == nullptr || status == nullptr)
        return errSecParam;
    ZVKeychainFile file;
    // A deleted or unreadable file fails here before any bits are set. An unlocked, writable
    // keychain gives 1|2|4 = 7.
    if (OSStatus const read = zvKeychainReadFile(object->path, file); read != errSecSuccess)
        return read;
    std::lock_guard<std::mutex> lock(object->state->mutex);
    *status = kSecReadPermStatus | (::access(object->path.c_str(), W_OK) == 0 ? kSecWritePermStatus : 0) |
              (object->state->key ? kSecUnlockStateStatus : 0);
    return errSecSuccess;
}

OSStatus SecKeychainUnlock(SecKeychainRef keychain, UInt32 passwordLength, void const* password, Boolean usePassword)
{
    ZVSecKeychain const* object = zvSecKeychainOf(keychain);
    if (object == nullptr)
        return errSecParam;
    // There is no prompt, so a missing password and usePassword false both fail.
    if (!usePassword || password == nullptr)
        return errSecInteractionNotAllowed;
    ZVKeychainFile file;
    if (OSStatus const read = zvKeychainReadFile(object->path, file); read != errSecSuccess)
        return read;
    // The key is derived without holding the mutex, and the mutex is taken only for the swap. A
    // wrong password leaves any existing key in place.
    auto key = std::make_unique<ZVKeychainKey>();
    if (!zvKeychainFileUnlock(file, passwordOf(passwordLength, password), *key))
        return errSecAuthFailed;
    std::lock_guard<std::mutex> lock(object->state->mutex);
    object->state->key = std::move(key);
    return errSecSuccess;
}

OSStatus SecKeychainLock(SecKeychainRef keychain)
{
    ZVSecKeychain const* object = zvSecKeychainOf(keychain);
    if (object == nullptr)
        return errSecParam;
    std::lock_guard<std::mutex> lock(object->state->mutex);
    // This locks every object for the path, because the state is shared.
    object->state->key.reset();
    return errSecSuccess;
}

OSStatus SecKeychainDelete(SecKeychainRef keychain)
{
    ZVSecKeychain const* object = zvSecKeychainOf(keychain);
    if (object == nullptr)
        return errSecInvalidKeychain;
    std::lock_guard<std::mutex> lock(object->state->mutex);
    object->state->key.reset();
    // The key is dropped before the unlink, so the keychain ends up locked even if the unlink
    // fails.
    return ::unlink(object->path.c_str()) == 0 ? errSecSuccess : errSecNoSuchKeychain;
}

namespace {

// The record that stores an item; private keys sealed under the key.
bool recordOf(CFTypeRef item, ZVKeychainKey const& key, ZVKeychainFile const& file, ZVKeychainRecord& record)
{
    if (ZVSecCertificate const* certificate = zvCFCast<ZVSecCertificate>(item)) {
        record = {ZVKeychainRecordKind::certificate, certificate->der, {}, {}};
        return true;
    }
    ZVSecKey const* secKey = zvCFCast<ZVSecKey>(item);
    // AES keys cannot be stored; the caller turns false into errSecParam.
    if (secKey == nullptr || secKey->kind == ZVSecKeyKind::symmetric)
        return false;
    ZVBytes der;
    if (!zvSecKeyEncodeDER(*secKey, der))
        return false;
    if (secKey->kind == ZVSecKeyKind::publicKey) {
        record = {ZVKeychainRecordKind::publicKey, std::move(der), {}, {}};
        return true;
    }
    record.kind = ZVKeychainRecordKind::privateKey;
    bool const sealed = zvKeychainSeal(key, file, der, record.bytes);
    // The private key's DER is wiped once sealing is done, whether sealing succeeded or not.
    zvWipeBytes(der);
    return sealed;
}

bool holds(ZVKeychainFile const& file, ZVKeychainRecord const& record, ZVKeychainKey const& key)
{
    // Private keys are compared by their unsealed DER, so the same key counts as a duplicate even
    // when its sealed bytes differ. A failed unseal counts as not held.
    return std::any_of(file.records.begin(), file.records.end(), [&](ZVKeychainRecord const& held) {
        if (held.kind != record.kind)
            return false;
        if (held.kind != ZVKeychainRecordKind::privateKey)
            return held.bytes == record.bytes;
        ZVBytes heldPlain, newPlain;
        bool const same = zvKeychainUnseal(key, file, held.bytes, heldPlain) &&
                          zvKeychainUnseal(key, file, record.bytes, newPlain) && heldPlain == newPlain;
        zvWipeBytes(heldPlain);
        zvWipeBytes(newPlain);
        return same;
    });
}

CFTypeRef itemOf(ZVKeychainRecord const& record, ZVKeychainKey const* key, ZVKeychainFile const& file)
{
    if (record.kind == ZVKeychainRecordKind::certificate) {
        zvCFRef const data(zvCFAssume,
                           CFDataCreate(nullptr, record.bytes.data(), static_cast<CFIndex>(record.bytes.size())));
        return SecCertificateCreateWithData(nullptr, data.get());
    }
    if (record.kind == ZVKeychainRecordKind::publicKey)
        return zvSecKeyCreateFromDER(ZVSecKeyKind::publicKey, record.bytes);
    ZVBytes plain;
    // A null key (locked keychain) or a failed unseal gives null, which the caller reports as
    // errSecDecode.
    if (key == nullptr || !zvKeychainUnseal(*key, file, record.bytes, plain))
        return nullptr;
    SecKeyRef const privateKey = zvSecKeyCreateFromDER(ZVSecKeyKind::privateKey, plain);
    zvWipeBytes(plain);
    return privateKey;
}

} // namespace

OSStatus zvKeychainAddItems(SecKeychainRef keychain, std::vector<CFTypeRef> const& items)
{
    ZVSecKeychain const* object = zvSecKeychainOf(keychain);
    if (object == nullptr)
        return errSecInvalidKeychain;
    // The mutex is held across the whole read, modify and write. Without it, two adds through
    // objects for the same path could both read the old file, and one add's records would be lost.
    std::lock_guard<std::mutex> lock(object->state->mutex);
    if (!object->state->key)
        return errSecInteractionNotAllowed;
    ZVKeychainFile file;
    if (OSStatus const read = zvKeychainReadFile(object->path, file); read != errSecSuccess)
        return read;
    // Records are appended only to the in-memory copy, and any refused or duplicate item returns
    // before the write, so either all items are stored or none. Duplicates within items are caught
    // too, because earlier items are already in file.records.
    for (CFTypeRef item : items) {
        ZVKeychainRecord record;
        if (!recordOf(item, *object->state->key, file, record))
            return errSecParam;
        if (holds(file, record, *object->state->key))
            return errSecDuplicateItem;
        file.records.push_back(std::move(record));
    }
    return zvKeychainWriteFile(object->path, file);
}

OSStatus zvKeychainCopyItems(SecKeychainRef keychain, ZVKeychainRecordKind kind, std::vector<CFTypeRef>& items)
{
    ZVSecKeychain const* object = zvSecKeychainOf(keychain);
    if (object == nullptr)
        return errSecInvalidKeychain;
    std::lock_guard<std::mutex> lock(object->state->mutex);
    ZVKeychainFile file;
    if (OSStatus const read = zvKeychainReadFile(object->path, file); read != errSecSuccess)
        return read;
    for (ZVKeychainRecord const& record : file.records) {
        if (record.kind != kind)
            continue;
        // The lock is checked only when a private record exists, so a locked keychain with no
        // private keys returns success.
        if (kind == ZVKeychainRecordKind::privateKey && !object->state->key)
            return errSecInteractionNotAllowed;
        // Each item pushed carries a reference that the caller must release.
        CFTypeRef const item = itemOf(record, object->state->key.get(), file);
        if (item == nullptr)
            return errSecDecode;
        items.push_back(item);
    }
    return errSecSuccess;
}
