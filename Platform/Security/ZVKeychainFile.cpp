/*
 * Builds and reads the text of a password-protected keychain file and seals record bytes with
 * AES-256-GCM. zvKeychainFileStart picks a random salt and derives a sealing key and a check value
 * from the password with PBKDF2-SHA256, and zvKeychainFileUnlock derives both again and compares
 * the check in constant time. The text is a header line, a kdf line, a check line, then one line
 * per record with base64 fields; zvKeychainFileFormat writes it and zvKeychainFileParse reads it
 * back, refusing any line that doesn't fit. Seal and unseal put a random nonce before the
 * ciphertext and the tag after it, and they bind the file's salt as associated data, so a record
 * opens only with that file's key and salt.
 */
#include "Internal/ZVKeychainFile.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>
#include <memory>

namespace {

constexpr unsigned kIterations = 100000;
constexpr unsigned kMinIterations = 1000;
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::string_view kHeader = "zvkeychain 1";

struct CipherFree
{
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

// The sealing key and the check value of a password.
bool derive(std::string_view password, ZVBytes const& salt, unsigned iterations, ZVKeychainKey& key, ZVBytes& check)
{
    // One PBKDF2 run gives twice the key size. The first half becomes the key and the second half
    // the check value, so the check kept in the file is a different part of the output from the
    // key.
    UInt8 derived[2 * ZVKeychainKey::kSize];
    bool const done = PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                                        static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                                        sizeof derived, derived) == 1;
    if (done) {
        std::copy(derived, derived + ZVKeychainKey::kSize, key.data());
        check.assign(derived + ZVKeychainKey::kSize, derived + sizeof derived);
    }
    // The stack copy is wiped whether or not derivation worked; on failure key and check are left
    // as they were.
    OPENSSL_cleanse(derived, sizeof derived);
    return done;
}

std::string base64(ZVBytes const& bytes)
{
    // Four characters per three bytes, rounded up, plus one for the NUL that EVP_EncodeBlock
    // writes; 16 bytes give 25 here, then 24 after the resize.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int const length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(), static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

bool fromBase64(std::string_view text, ZVBytes& bytes)
{
    // EVP_DecodeBlock takes only whole four-character groups. Empty text passes and decodes to no
    // bytes.
    if (text.size() % 4 != 0)
        return false;
    bytes.assign(text.size() / 4 * 3, 0);
    int const length = EVP_DecodeBlock(bytes.data(), reinterpret_cast<unsigned char const*>(text.data()),
                                       static_cast<int>(text.size()));
    if (length < 0)
        return false;
    // EVP_DecodeBlock counts the padding as zero bytes.
    std::size_t const padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    // For example, "AAECAw==" decodes as 6 bytes, and dropping 2 for the "==" leaves the 4 real
    // bytes.
    bytes.resize(static_cast<std::size_t>(length) - padding);
    return true;
}

struct KindName
{
    ZVKeychainRecordKind kind;
    std::string_view name;
};
// zvKeychainFileFormat indexes this table by the enum's integer value, so the entry order must
// follow the enum; parsing matches on the name instead.
constexpr KindName kKinds[] = {
    {ZVKeychainRecordKind::publicKey, "public-key"},
    {ZVKeychainRecordKind::privateKey, "private-key"},
    {ZVKeychainRecordKind::certificate, "certificate"},
    {ZVKeychainRecordKind::genericPassword, "generic-password"},
};

// Splits off the text up to the separator; false when there is none.
bool cut(std::string_view& text, char separator, std::string_view& head)
{
    // The separator itself is consumed, so text resumes just after it.
    std::size_t const at = text.find(separator);
    if (at == std::string_view::npos)
        return false;
    head = text.substr(0, at);
    text.remove_prefix(at + 1);
    return true;
}

// A generic password's service and account, each base64 and followed by
// a space.
bool parseNames(std::string_view& line, ZVKeychainRecord& record)
{
    std::string_view service, account;
    ZVBytes bytes;
    if (!cut(line, ' ', service) || !fromBase64(service, bytes))
        return false;
    record.service.assign(bytes.begin(), bytes.end());
    if (!cut(line, ' ', account) || !fromBase64(account, bytes))
        return false;
    record.account.assign(bytes.begin(), bytes.end());
    return true;
}

bool parseRecord(std::string_view line, ZVKeychainFile& file)
{
    std::string_view name;
    if (!cut(line, ' ', name))
        return false;
    // Names are distinct, so at most one entry matches. A generic password must first yield its
    // service and account, and any record with empty or bad base64 bytes makes the whole line
    // fail.
    for (KindName const& kind : kKinds) {
        ZVKeychainRecord record{kind.kind, {}, {}, {}};
        if (kind.name != name || (kind.kind == ZVKeychainRecordKind::genericPassword && !parseNames(line, record)))
            continue;
        if (fromBase64(line, record.bytes) && !record.bytes.empty()) {
            file.records.push_back(std::move(record));
            return true;
        }
    }
    return false;
}

ZVBytes bytesOf(std::string const& text)
{
    return ZVBytes(text.begin(), text.end());
}

bool parseKdf(std::string_view line, ZVKeychainFile& file)
{
    std::string_view word;
    if (!cut(line, ' ', word) || word != "kdf" || !cut(line, ' ', word) || word != "pbkdf2-sha256" ||
        !cut(line, ' ', word))
        return false;
    // The whole word must be an unsigned number that fits, with nothing left over. Counts below
    // kMinIterations are refused, and the salt must decode to exactly kSaltSize bytes.
    auto const [end, error] = std::from_chars(word.data(), word.data() + word.size(), file.iterations);
    return error == std::errc() && end == word.data() + word.size() && file.iterations >= kMinIterations &&
           fromBase64(line, file.salt) && file.salt.size() == kSaltSize;
}

bool parseCheck(std::string_view line, ZVKeychainFile& file)
{
    // The 6 skipped characters are "check ".
    return line.starts_with("check ") && fromBase64(line.substr(6), file.check) &&
           file.check.size() == ZVKeychainKey::kSize;
}

// Serves both directions. The salt goes in as GCM associated data (an update with no output). When
// decrypting, the expected tag is set before the final step, which then fails on a mismatch. When
// encrypting, the tag is read only after the final step.
bool crypt(bool encrypt, ZVKeychainKey const& key, ZVKeychainFile const& file, UInt8 const* nonce, UInt8 const* in,
           std::size_t length, UInt8* out, UInt8* tag)
{
    Cipher context(EVP_CIPHER_CTX_new());
    int written = 0;
    return context && EVP_CipherInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce, encrypt) == 1 &&
           EVP_CipherUpdate(context.get(), nullptr, &written, file.salt.data(), static_cast<int>(file.salt.size())) ==
               1 &&
           EVP_CipherUpdate(context.get(), out, &written, in, static_cast<int>(length)) == 1 &&
           (encrypt || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1) &&
           EVP_CipherFinal_ex(context.get(), out + written, &written) == 1 &&
           (!encrypt || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) == 1);
}

} // namespace

ZVKeychainKey::~ZVKeychainKey()
{
    OPENSSL_cleanse(m_bytes, sizeof m_bytes);
}

void zvWipeBytes(ZVBytes& bytes)
{
    OPENSSL_cleanse(bytes.data(), bytes.size());
    bytes.clear();
}

bool zvKeychainFileStart(std::string_view password, ZVKeychainFile& file, ZVKeychainKey& key)
{
    // Resets the file to the default iteration count, a fresh random salt and no records.
    file = ZVKeychainFile{kIterations, ZVBytes(kSaltSize), {}, {}};
    return RAND_bytes(file.salt.data(), kSaltSize) == 1 &&
           derive(password, file.salt, file.iterations, key, file.check);
}

bool zvKeychainFileUnlock(ZVKeychainFile const& file, std::string_view password, ZVKeychainKey& key)
{
    ZVBytes check;
    // The sizes are compared first, since CRYPTO_memcmp needs equal lengths.
    return derive(password, file.salt, file.iterations, key, check) && check.size() == file.check.size() &&
           CRYPTO_memcmp(check.data(), file.check.data(), check.size()) == 0;
}

std::string zvKeychainFileFormat(ZVKeychainFile const& file)
{
    std::string text(kHeader);
    text += "\nkdf pbkdf2-sha256 " + std::to_string(file.iterations) + " " + base64(file.salt) + "\n";
    text += "check " + base64(file.check) + "\n";
    for (ZVKeychainRecord const& record : file.records) {
        // Generic passwords add base64 service and account fields, each followed by a space,
        // matching what parseNames reads.
        text += std::string(kKinds[static_cast<int>(record.kind)].name) + " ";
        if (record.kind == ZVKeychainRecordKind::genericPassword)
            text += base64(bytesOf(record.service)) + " " + base64(bytesOf(record.account)) + " ";
        text += base64(record.bytes) + "\n";
    }
    return text;
}

bool zvKeychainFileParse(std::string_view text, ZVKeychainFile& file)
{
    // A failed parse may leave some fields and records already filled in, so callers must not use
    // file after false.
    file = ZVKeychainFile{};
    std::string_view line;
    // The header, kdf and check lines must come first and in that order. Every record line must
    // end in a newline, so a last line without one is rejected.
    if (!cut(text, '\n', line) || line != kHeader || !cut(text, '\n', line) || !parseKdf(line, file) ||
        !cut(text, '\n', line) || !parseCheck(line, file))
        return false;
    while (!text.empty())
        if (!cut(text, '\n', line) || !parseRecord(line, file))
            return false;
    return true;
}

bool zvKeychainSeal(ZVKeychainKey const& key, ZVKeychainFile const& file, ZVBytes const& plain, ZVBytes& sealed)
{
    // The layout is nonce, ciphertext, tag; a 5-byte plain gives 12 + 5 + 16 = 33 bytes.
    sealed.assign(kNonceSize + plain.size() + kTagSize, 0);
    UInt8* const nonce = sealed.data();
    return RAND_bytes(nonce, kNonceSize) == 1 && crypt(true, key, file, nonce, plain.data(), plain.size(),
                                                       nonce + kNonceSize, nonce + kNonceSize + plain.size());
}

bool zvKeychainUnseal(ZVKeychainKey const& key, ZVKeychainFile const& file, ZVBytes const& sealed, ZVBytes& plain)
{
    if (sealed.size() < kNonceSize + kTagSize)
        return false;
    std::size_t const length = sealed.size() - kNonceSize - kTagSize;
    plain.assign(length, 0);
    // The tag is copied out because crypt takes a writable tag pointer.
    ZVBytes tag(sealed.end() - kTagSize, sealed.end());
    if (crypt(false, key, file, sealed.data(), sealed.data() + kNonceSize, length, plain.data(), tag.data()))
        return true;
    // Plaintext written before authentication failed is wiped, not returned.
    zvWipeBytes(plain);
    return false;
}
