#pragma once
// The object behind SecKeychainRef and the item store over its file, for
// the stand-in's own files.
#include "Internal/ZVKeychainFile.h"
#include "SecKeychain.h"
#include "ZVCFObject.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// What every reference to one keychain file shares: the sealing key while
// unlocked (null while locked), and the lock that orders changes.
struct ZVKeychainState
{
    std::mutex mutex;
    std::unique_ptr<ZVKeychainKey> key;
};

struct ZVSecKeychain final : ZVCFObject
{
    static CFTypeID const kType;

    ZVSecKeychain(std::string filePath, std::shared_ptr<ZVKeychainState> shared);
    void describe(std::u16string& out, int indent) const override;

    std::string const path;
    std::shared_ptr<ZVKeychainState> const state;
};

ZVSecKeychain const* zvSecKeychainOf(SecKeychainRef keychain);

// errSecSuccess when the file's folder exists (made 0700 when missing) and
// nobody but its owner may write it; errSecWrPerm otherwise.
OSStatus zvKeychainCheckFolder(std::string const& path);
// errSecNoSuchKeychain for no file; errSecInvalidKeychain for a link, a
// file too large or one that does not parse.
OSStatus zvKeychainReadFile(std::string const& path, ZVKeychainFile& file);
// The user's default keychain, unlocked with the user's own key; both are
// made on first use.
OSStatus zvKeychainCopyDefault(SecKeychainRef* keychain);
// Replaces the file as a whole, 0600; errSecIO when it could not be.
OSStatus zvKeychainWriteFile(std::string const& path, ZVKeychainFile const& file);

// Adds keys and certificates to an unlocked keychain, all or none.
OSStatus zvKeychainAddItems(SecKeychainRef keychain, std::vector<CFTypeRef> const& items);
// Appends new references (the caller releases them) to the keychain's items
// of this kind; private keys need the keychain unlocked.
OSStatus zvKeychainCopyItems(SecKeychainRef keychain, ZVKeychainRecordKind kind, std::vector<CFTypeRef>& items);
