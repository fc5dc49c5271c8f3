#pragma once
// The keychain file (KeychainFormat.md): its text form and the sealing of
// private keys under the password. Pure functions over bytes; the file
// system is SecKeychain's.
#include "CFBase.h"

#include <string>
#include <string_view>
#include <vector>

using ZVBytes = std::vector<UInt8>;

enum class ZVKeychainRecordKind
{
    publicKey,
    privateKey,
    certificate,
    genericPassword,
};

struct ZVKeychainRecord
{
    ZVKeychainRecordKind kind;
    ZVBytes bytes; // a private key's and a password's bytes are sealed
    // What names a generic password; empty for the other kinds.
    std::string service;
    std::string account;
};

struct ZVKeychainFile
{
    unsigned iterations = 0;
    ZVBytes salt;
    ZVBytes check;
    std::vector<ZVKeychainRecord> records;
};

// The key that seals private keys, wiped by its destructor.
class ZVKeychainKey
{
public:
    ZVKeychainKey() = default;
    ~ZVKeychainKey();
    ZVKeychainKey(ZVKeychainKey const&) = delete;
    ZVKeychainKey& operator=(ZVKeychainKey const&) = delete;

    UInt8* data() { return m_bytes; }
    UInt8 const* data() const { return m_bytes; }
    static constexpr std::size_t kSize = 32;

private:
    UInt8 m_bytes[kSize] = {};
};

// A new file's header for this password (fresh salt); false when no random
// bytes could be had.
bool zvKeychainFileStart(std::string_view password, ZVKeychainFile& file, ZVKeychainKey& key);
// The sealing key when the password is the file's; false otherwise.
bool zvKeychainFileUnlock(ZVKeychainFile const& file, std::string_view password, ZVKeychainKey& key);

std::string zvKeychainFileFormat(ZVKeychainFile const& file);
// false for text that is not a whole keychain file of a version we know.
bool zvKeychainFileParse(std::string_view text, ZVKeychainFile& file);

// AES-256-GCM under the key, bound to the file's salt; the result holds the
// nonce, the ciphertext and the tag.
bool zvKeychainSeal(ZVKeychainKey const& key, ZVKeychainFile const& file, ZVBytes const& plain, ZVBytes& sealed);
// false when the bytes were not sealed under this key for this file.
bool zvKeychainUnseal(ZVKeychainKey const& key, ZVKeychainFile const& file, ZVBytes const& sealed, ZVBytes& plain);

// Clears bytes in a way the compiler keeps, then empties the vector.
void zvWipeBytes(ZVBytes& bytes);
