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

// Adds keys and certificates to an unlocked keychain, all or none.
OSStatus zvKeychainAddItems(SecKeychainRef keychain, std::vector<CFTypeRef> const& items);
// Appends new references (the caller releases them) to the keychain's items
// of this kind; private keys need the keychain unlocked.
OSStatus zvKeychainCopyItems(SecKeychainRef keychain, ZVKeychainRecordKind kind, std::vector<CFTypeRef>& items);
