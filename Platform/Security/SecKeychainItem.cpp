/*
 * Stores generic passwords as records of a keychain file, found by exact service and account
 * strings. Each public call validates the names and builds an item object holding a reference to a
 * keychain: the one given, or the default keychain. It then runs find or store under the
 * keychain's shared mutex, and handOut either gives the item to the caller or releases it. Secrets
 * read out go into a block that carries its own length, which SecKeychainItemFreeContent uses to
 * wipe and free it.
 */
#include "SecKeychainItem.h"

#include "Internal/ZVSecKeychain.h"
#include "zvCFRef.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

// A generic password as the caller holds it: its keychain (kept alive by the
// item) and the names that find it in the keychain's file.
struct ZVSecKeychainItem final : ZVCFObject
{
    static CFTypeID const kType;

    // Takes over the caller's reference to the keychain.
    ZVSecKeychainItem(SecKeychainRef adopted, std::string serviceName, std::string accountName)
        : ZVCFObject(kType, false, false), keychain(zvCFAssume, adopted), service(std::move(serviceName)),
          account(std::move(accountName))
    {
    }
    void describe(std::u16string& out, int) const override { zvCFAppendASCII(out, "<SecKeychainItem>"); }

    // makeItem only passes a keychain from zvKeychainCopyDefault or one that passed the
    // ZVSecKeychain cast.
    ZVSecKeychain const& file() const { return *zvSecKeychainOf(keychain.get()); }

    zvCFRef<SecKeychainRef> const keychain;
    std::string const service;
    std::string const account;
};

CFTypeID const ZVSecKeychainItem::kType = zvCFRegisterTypeID();

namespace {

std::string nameOf(UInt32 length, char const* name)
{
    // A null name arrives here only with length 0 (namesGiven rejects any other case), and it
    // becomes an empty name.
    return name != nullptr ? std::string(name, length) : std::string();
}

bool namesGiven(UInt32 serviceLength, char const* service, UInt32 accountLength, char const* account)
{
    // (0, null) passes and means an empty name; (5, null) fails.
    return (serviceLength == 0 || service != nullptr) && (accountLength == 0 || account != nullptr);
}

// The item object for these names in the keychain the caller means: the one
// given or, for null, the user's default keychain.
OSStatus makeItem(CFTypeRef keychainOrNull, std::string service, std::string account, ZVSecKeychainItem*& item)
{
    SecKeychainRef keychain = nullptr;
    if (keychainOrNull == nullptr) {
        if (OSStatus const opened = zvKeychainCopyDefault(&keychain); opened != errSecSuccess)
            return opened;
    } else if (zvCFCast<ZVSecKeychain>(keychainOrNull) != nullptr) {
        // The extra reference is the one the item adopts; the caller keeps its own.
        keychain = static_cast<SecKeychainRef>(const_cast<void*>(CFRetain(keychainOrNull)));
    } else {
        return errSecParam;
    }
    item = new ZVSecKeychainItem(keychain, std::move(service), std::move(account));
    return errSecSuccess;
}

// Hands the item to the caller when the call succeeded and the caller asked
// for it; otherwise it goes.
void handOut(ZVSecKeychainItem* item, OSStatus status, SecKeychainItemRef* itemRef)
{
    // This adopts the item's only reference. If the item is not handed out, it is destroyed at
    // return, and its keychain reference with it.
    zvCFRef<SecKeychainItemRef> owned(zvCFAssume, item);
    if (status == errSecSuccess && itemRef != nullptr)
        *itemRef = owned.release();
}

ZVKeychainRecord* recordOf(ZVKeychainFile& file, ZVSecKeychainItem const& item)
{
    // Both names must match byte for byte, and the first matching record wins.
    auto const found = std::find_if(file.records.begin(), file.records.end(), [&](ZVKeychainRecord const& record) {
        return record.kind == ZVKeychainRecordKind::genericPassword && record.service == item.service &&
               record.account == item.account;
    });
    return found != file.records.end() ? &*found : nullptr;
}

// The secret in memory of its own, its length stored ahead of it so that
// SecKeychainItemFreeContent can wipe it.
void* copySecret(ZVBytes const& plain)
{
    // The block holds the length, then the bytes, then one spare byte. Where size_t is 8 bytes, a
    // 5-byte secret takes 14 bytes, and the caller gets a pointer 8 bytes in.
    auto* const block = static_cast<std::size_t*>(std::malloc(sizeof(std::size_t) + plain.size() + 1));
    if (block == nullptr)
        return nullptr;
    *block = plain.size();
    // An empty secret has no bytes to copy, and its data pointer may be null.
    if (!plain.empty())
        std::memcpy(block + 1, plain.data(), plain.size());
    return block + 1;
}

OSStatus readSecret(ZVKeychainState const& state, ZVKeychainFile const& file, ZVKeychainRecord const& record,
                    UInt32* length, void** data)
{
    // Only reading the secret needs the key; finding an item without asking for its data works
    // while the keychain is locked.
    if (!state.key)
        return errSecInteractionNotAllowed;
    ZVBytes plain;
    if (!zvKeychainUnseal(*state.key, file, record.bytes, plain))
        return errSecDecode;
    *data = copySecret(plain);
    if (length != nullptr)
        *length = static_cast<UInt32>(plain.size());
    zvWipeBytes(plain);
    return *data != nullptr ? errSecSuccess : errSecAllocate;
}

OSStatus find(ZVSecKeychainItem const& item, UInt32* length, void** data)
{
    ZVSecKeychain const& keychain = item.file();
    std::lock_guard<std::mutex> lock(keychain.state->mutex);
    ZVKeychainFile file;
    if (OSStatus const read = zvKeychainReadFile(keychain.path, file); read != errSecSuccess)
        return read;
    ZVKeychainRecord const* const record = recordOf(file, item);
    if (record == nullptr)
        return errSecItemNotFound;
    // Null data makes this a check that the item exists, and nothing is unsealed.
    return data != nullptr ? readSecret(*keychain.state, file, *record, length, data) : errSecSuccess;
}

bool seal(ZVKeychainState const& state, ZVKeychainFile const& file, UInt32 length, void const* data, ZVBytes& sealed)
{
    auto const* const bytes = static_cast<UInt8 const*>(data);
    ZVBytes plain(bytes, bytes + length);
    bool const done = zvKeychainSeal(*state.key, file, plain, sealed);
    zvWipeBytes(plain);
    return done;
}

// Adds the item (add) or replaces its secret, under the keychain's lock.
OSStatus store(ZVSecKeychainItem const& item, bool add, UInt32 length, void const* data)
{
    ZVSecKeychain const& keychain = item.file();
    std::lock_guard<std::mutex> lock(keychain.state->mutex);
    if (!keychain.state->key)
        return errSecInteractionNotAllowed;
    ZVKeychainFile file;
    if (OSStatus const read = zvKeychainReadFile(keychain.path, file); read != errSecSuccess)
        return read;
    ZVKeychainRecord* record = recordOf(file, item);
    if (add && record != nullptr)
        return errSecDuplicateItem;
    if (!add && record == nullptr)
        return errSecItemNotFound;
    // The new record starts with an empty secret that is sealed in place below. record points into
    // file.records and stays valid because nothing else is inserted before the write.
    if (add)
        record = &file.records.emplace_back(
            ZVKeychainRecord{ZVKeychainRecordKind::genericPassword, {}, item.service, item.account});
    // When modifying with null data, the old sealed bytes are kept and the file is still
    // rewritten.
    if (data != nullptr && !seal(*keychain.state, file, length, data, record->bytes))
        return errSecAllocate;
    return zvKeychainWriteFile(keychain.path, file);
}

} // namespace

OSStatus SecKeychainFindGenericPassword(CFTypeRef keychainOrArray, UInt32 serviceNameLength, char const* serviceName,
                                        UInt32 accountNameLength, char const* accountName, UInt32* passwordLength,
                                        void** passwordData, SecKeychainItemRef* itemRef)
{
    if (!namesGiven(serviceNameLength, serviceName, accountNameLength, accountName))
        return errSecParam;
    ZVSecKeychainItem* item = nullptr;
    OSStatus status =
        makeItem(keychainOrArray, nameOf(serviceNameLength, serviceName), nameOf(accountNameLength, accountName), item);
    if (status == errSecSuccess)
        status = find(*item, passwordLength, passwordData);
    handOut(item, status, itemRef);
    return status;
}

OSStatus SecKeychainAddGenericPassword(SecKeychainRef keychain, UInt32 serviceNameLength, char const* serviceName,
                                       UInt32 accountNameLength, char const* accountName, UInt32 passwordLength,
                                       void const* passwordData, SecKeychainItemRef* itemRef)
{
    if (!namesGiven(serviceNameLength, serviceName, accountNameLength, accountName) ||
        (passwordLength != 0 && passwordData == nullptr))
        return errSecParam;
    ZVSecKeychainItem* item = nullptr;
    OSStatus status =
        makeItem(keychain, nameOf(serviceNameLength, serviceName), nameOf(accountNameLength, accountName), item);
    if (status == errSecSuccess)
        status = store(*item, true, passwordLength, passwordData != nullptr ? passwordData : "");
    handOut(item, status, itemRef);
    return status;
}

OSStatus SecKeychainItemModifyAttributesAndData(SecKeychainItemRef itemRef, SecKeychainAttributeList const* attrList,
                                                UInt32 length, void const* data)
{
    ZVSecKeychainItem const* const item = zvCFCast<ZVSecKeychainItem>(itemRef);
    if (item == nullptr || (length != 0 && data == nullptr))
        return errSecParam;
    // Only an empty attribute list is accepted; names cannot be changed.
    if (attrList != nullptr && attrList->count != 0)
        return errSecUnimplemented;
    return store(*item, false, length, data);
}

OSStatus SecKeychainItemFreeContent(SecKeychainAttributeList* attrList, void* data)
{
    if (attrList != nullptr)
        return errSecParam;
    if (data != nullptr) {
        // data must come from copySecret. Stepping back one size_t reaches the stored length and
        // the start of the allocation.
        std::size_t* const block = static_cast<std::size_t*>(data) - 1;
        OPENSSL_cleanse(data, *block);
        std::free(block);
    }
    return errSecSuccess;
}
