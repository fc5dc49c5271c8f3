/*
 * Converts keys and certificates to and from DER and PEM. On export, each item goes through encode
 * into an Encoded, which wipes its bytes when it goes out of scope. The items are then written as
 * PEM blocks into a secure-memory BIO, or as one DER blob. On import, the format is guessed from
 * the bytes when it is not given. PEM blocks or a single DER item are then read into Items, which
 * releases whatever is not handed on. Afterwards the items may be added to a keychain, and the
 * format and item type are written back. Copies of key bytes are cleansed after use.
 */
#include "Internal/ZVSecCertificate.h"
#include "Internal/ZVSecKey.h"
#include "Internal/ZVSecKeychain.h"
#include "SecItem.h"
#include "zvCFRef.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <cstring>
#include <memory>
#include <string_view>

namespace {

struct BioFree
{
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

// Items made while importing; released unless handed on.
struct Items
{
    ~Items()
    {
        for (CFTypeRef item : list)
            CFRelease(item);
    }
    std::vector<CFTypeRef> list;
};

struct Encoded
{
    // The DER may hold a private key's bytes, so it is wiped when the encoding goes out of scope.
    ~Encoded() { OPENSSL_cleanse(der.data(), der.size()); }
    char const* pemName = nullptr;
    SecExternalItemType type = kSecItemTypeUnknown;
    std::vector<UInt8> der;
};

bool encode(CFTypeRef item, Encoded& out)
{
    if (ZVSecCertificate const* certificate = zvCFCast<ZVSecCertificate>(item)) {
        out.pemName = "CERTIFICATE";
        out.type = kSecItemTypeCertificate;
        out.der = certificate->der;
        return true;
    }
    ZVSecKey const* key = zvCFCast<ZVSecKey>(item);
    // zvSecKeyEncodeDER fails for an AES key, so symmetric keys can never be exported.
    if (key == nullptr || !zvSecKeyEncodeDER(*key, out.der))
        return false;
    bool const isPublic = key->kind == ZVSecKeyKind::publicKey;
    out.pemName = isPublic ? "PUBLIC KEY" : "RSA PRIVATE KEY";
    out.type = isPublic ? kSecItemTypePublicKey : kSecItemTypePrivateKey;
    // A public key of any algorithm is accepted, but a private key only when it is RSA, to match
    // the "RSA PRIVATE KEY" label.
    return isPublic || EVP_PKEY_get_base_id(key->evp) == EVP_PKEY_RSA;
}

std::vector<CFTypeRef> itemsOf(CFTypeRef itemOrArray)
{
    // Anything that is not an array, a null included, becomes a one-item list; a lone item and an
    // array of one are then handled alike.
    if (itemOrArray == nullptr || CFGetTypeID(itemOrArray) != CFArrayGetTypeID())
        return {itemOrArray};
    auto const array = static_cast<CFArrayRef>(itemOrArray);
    CFIndex const count = CFArrayGetCount(array);
    std::vector<CFTypeRef> items;
    items.reserve(static_cast<std::size_t>(count));
    for (CFIndex index = 0; index < count; ++index)
        items.push_back(CFArrayGetValueAtIndex(array, index));
    return items;
}

OSStatus exportPEM(std::vector<CFTypeRef> const& items, CFDataRef* exportedData)
{
    // A secure-heap memory BIO, since the PEM text may carry private key bytes.
    Bio bio(BIO_new(BIO_s_secmem()));
    for (CFTypeRef item : items) {
        Encoded encoded;
        if (!encode(item, encoded))
            return errSecUnsupportedFormat;
        // An empty header string writes plain blocks with no extra header lines. A BIO that could
        // not be made fails here, on the first item, with errSecAllocate.
        if (!bio || PEM_write_bio(bio.get(), encoded.pemName, "", encoded.der.data(),
                                  static_cast<long>(encoded.der.size())) <= 0)
            return errSecAllocate;
    }
    char* text = nullptr;
    // The text stays owned by the BIO; CFDataCreate copies it before the BIO is freed on return.
    long const length = BIO_get_mem_data(bio.get(), &text);
    *exportedData = CFDataCreate(nullptr, reinterpret_cast<UInt8 const*>(text), length);
    return errSecSuccess;
}

OSStatus exportDER(CFTypeRef item, SecExternalFormat format, CFDataRef* exportedData)
{
    Encoded encoded;
    if (!encode(item, encoded))
        return errSecUnsupportedFormat;
    bool const isCertificate = encoded.type == kSecItemTypeCertificate;
    SecExternalFormat const natural = isCertificate ? kSecFormatX509Cert : kSecFormatOpenSSL;
    // Unknown picks the item's natural format; asking kSecFormatX509Cert for a key, for example,
    // gives errSecUnsupportedFormat.
    if (format != kSecFormatUnknown && format != natural)
        return errSecUnsupportedFormat;
    *exportedData = CFDataCreate(nullptr, encoded.der.data(), static_cast<CFIndex>(encoded.der.size()));
    return errSecSuccess;
}

CFTypeRef certificateOf(UInt8 const* bytes, std::size_t length)
{
    // The temporary CFData is released on return; the certificate keeps its own copy of the bytes.
    zvCFRef const data(zvCFAssume, CFDataCreate(nullptr, bytes, static_cast<CFIndex>(length)));
    return SecCertificateCreateWithData(nullptr, data.get());
}

CFTypeRef keyOf(SecExternalItemType type, std::vector<UInt8> const& der)
{
    if (type == kSecItemTypePublicKey)
        return zvSecKeyCreateFromDER(ZVSecKeyKind::publicKey, der);
    if (type == kSecItemTypePrivateKey)
        return zvSecKeyCreateFromDER(ZVSecKeyKind::privateKey, der);
    // Any other type gives null, which is why a DER key cannot be read without its item type.
    return nullptr;
}

SecExternalItemType typeOfPEM(std::string_view name)
{
    if (name == "CERTIFICATE")
        return kSecItemTypeCertificate;
    if (name == "PUBLIC KEY")
        return kSecItemTypePublicKey;
    // Both the PKCS #1 and the PKCS #8 labels are read as private keys, since
    // zvSecKeyCreateFromDER accepts either encoding.
    if (name == "RSA PRIVATE KEY" || name == "PRIVATE KEY")
        return kSecItemTypePrivateKey;
    return kSecItemTypeUnknown;
}

CFTypeRef itemOfPEM(char const* name, unsigned char const* data, long length)
{
    SecExternalItemType const type = typeOfPEM(name);
    if (type == kSecItemTypeCertificate)
        return certificateOf(data, static_cast<std::size_t>(length));
    // The key is read from a copy of the block, so that the copy can be cleansed as soon as the
    // key is made.
    std::vector<UInt8> der(data, data + length);
    CFTypeRef const key = keyOf(type, der);
    OPENSSL_cleanse(der.data(), der.size());
    return key;
}

// Every PEM block of the text; false at the first block we cannot read.
bool importPEM(CFDataRef data, Items& items)
{
    Bio bio(BIO_new_mem_buf(CFDataGetBytePtr(data), static_cast<int>(CFDataGetLength(data))));
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* block = nullptr;
    long length = 0;
    // Reading stops when no block is left. A block with a label not handled here, or with bytes
    // that do not parse, returns false; the items made before it are released by Items.
    while (bio && PEM_read_bio(bio.get(), &name, &header, &block, &length) == 1) {
        CFTypeRef const item = itemOfPEM(name, block, length);
        OPENSSL_free(name);
        OPENSSL_free(header);
        // OPENSSL_clear_free wipes the block before freeing it, because it may be a private key.
        OPENSSL_clear_free(block, static_cast<size_t>(length));
        if (item == nullptr)
            return false;
        items.list.push_back(item);
    }
    // The end of the text leaves a "no start line" error that is no one's.
    ERR_clear_error();
    // Text with no PEM block at all counts as unreadable.
    return !items.list.empty();
}

bool importDER(CFDataRef data, SecExternalFormat format, SecExternalItemType type, Items& items)
{
    UInt8 const* bytes = CFDataGetBytePtr(data);
    std::vector<UInt8> der(bytes, bytes + CFDataGetLength(data));
    // Every format other than kSecFormatX509Cert is read as a key, so a DER key needs
    // kSecItemTypePublicKey or kSecItemTypePrivateKey.
    CFTypeRef const item = format == kSecFormatX509Cert ? certificateOf(der.data(), der.size()) : keyOf(type, der);
    OPENSSL_cleanse(der.data(), der.size());
    if (item != nullptr)
        items.list.push_back(item);
    return item != nullptr;
}

SecExternalFormat guessFormat(CFDataRef data, SecExternalItemType type)
{
    std::string_view const text(reinterpret_cast<char const*>(CFDataGetBytePtr(data)),
                                static_cast<std::size_t>(CFDataGetLength(data)));
    // A "-----BEGIN " marker anywhere in the bytes, even after other text, selects PEM.
    if (text.find("-----BEGIN ") != std::string_view::npos)
        return kSecFormatPEMSequence;
    // Without a marker, the item type decides: key types mean a DER key, and anything else is
    // tried as a DER certificate.
    if (type == kSecItemTypePublicKey || type == kSecItemTypePrivateKey)
        return kSecFormatOpenSSL;
    return kSecFormatX509Cert;
}

SecExternalItemType typeOfItems(std::vector<CFTypeRef> const& items)
{
    Encoded first;
    // A single item reports its own type; two or more, as from a PEM file holding a certificate
    // and its key, report kSecItemTypeAggregate.
    if (items.size() != 1 || !encode(items.front(), first))
        return kSecItemTypeAggregate;
    return first.type;
}

} // namespace

OSStatus SecItemExport(CFTypeRef secItemOrArray, SecExternalFormat outputFormat, SecItemImportExportFlags flags,
                       SecItemImportExportKeyParameters const*, CFDataRef* exportedData)
{
    if (secItemOrArray == nullptr || exportedData == nullptr)
        return errSecParam;
    std::vector<CFTypeRef> const items = itemsOf(secItemOrArray);
    // The armour flag or the PEM sequence format selects PEM, and only PEM output can hold more
    // than one item.
    if (outputFormat == kSecFormatPEMSequence || (flags & kSecItemPemArmour) != 0)
        return exportPEM(items, exportedData);
    if (items.size() != 1)
        return errSecUnsupportedFormat;
    return exportDER(items.front(), outputFormat, exportedData);
}

OSStatus SecItemImport(CFDataRef importedData, CFStringRef, SecExternalFormat* inputFormat,
                       SecExternalItemType* itemType, SecItemImportExportFlags, SecItemImportExportKeyParameters const*,
                       SecKeychainRef importKeychain, CFArrayRef* outItems)
{
    // Empty data is refused before any format is guessed.
    if (CFDataGetLength(importedData) <= 0)
        return errSecParam;
    SecExternalItemType const type = itemType != nullptr ? *itemType : kSecItemTypeUnknown;
    SecExternalFormat format = inputFormat != nullptr ? *inputFormat : kSecFormatUnknown;
    if (format == kSecFormatUnknown)
        format = guessFormat(importedData, type);
    Items items;
    bool const read =
        format == kSecFormatPEMSequence ? importPEM(importedData, items) : importDER(importedData, format, type, items);
    if (!read)
        return errSecUnknownFormat;
    if (importKeychain != nullptr)
        if (OSStatus const added = zvKeychainAddItems(importKeychain, items.list); added != errSecSuccess)
            return added;
    if (inputFormat != nullptr)
        *inputFormat = format;
    if (itemType != nullptr)
        *itemType = typeOfItems(items.list);
    if (outItems != nullptr)
        *outItems =
            CFArrayCreate(nullptr, items.list.data(), static_cast<CFIndex>(items.list.size()), &kCFTypeArrayCallBacks);
    return errSecSuccess;
}
