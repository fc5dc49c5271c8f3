#include "DataProtectionMac.h"

#include "AssertZeroMem.h"
#include "CFData.h"
#include "ZVMacHelpers.h"
#include "zvCFRef.h"

#include <cstdint>
#include <stdexcept>

namespace VNT::ClientCommunications {

namespace {

using VNTZVCore::AssertZeroMem;

constexpr std::size_t kKeyLength = 32;

std::string serialNumberCharacters()
{
    zvCFRef<CFStringRef> const serial(zvCFAssume, VNTZVCoreMac::CopyMachineSerialNumber());
    std::string text;
    VNTZVCoreMac::GetUTF8String(serial.get(), text);
    if (text.empty())
        throw std::runtime_error("can't get serial number string from cfstring");
    while (text.size() < kKeyLength)
        text += text;
    text.resize(kKeyLength);
    return text;
}

// Each key byte mixes two characters of the serial number with a constant
// of its position, so that a short or repeated serial number does not give
// repeated key bytes. Stored data depends on this rule: never change it.
void mixKeyBytes(std::string const& characters, std::uint8_t* work)
{
    for (std::size_t index = 0; index < kKeyLength; ++index) {
        auto const first = static_cast<std::uint8_t>(characters[index]);
        auto const second = static_cast<std::uint8_t>(characters[(index * 7 + 3) % kKeyLength]);
        work[index] = static_cast<std::uint8_t>(((first << 1) | (first >> 7)) ^ second ^ (0xA5 + 29 * index));
    }
}

CFMutableDataRef createKeyData()
{
    std::string characters = serialNumberCharacters();
    std::uint8_t work[64] = {};
    mixKeyBytes(characters, work);
    AssertZeroMem{characters.data(), characters.size()}.zero_mem();
    CFMutableDataRef const data = CFDataCreateMutable(nullptr, 0);
    if (data != nullptr)
        CFDataAppendBytes(data, work, kKeyLength);
    AssertZeroMem{work, sizeof work}.zero_mem();
    VNTZVCoreMac::throw_if_true(data == nullptr, "can't create key data - CFDataCreateMutable() failed");
    return data;
}

// The key bytes are wiped also when the key cannot be made.
zvCFRef<SecKeyRef> createCryptoKey()
{
    zvCFRef<CFMutableDataRef> const data(zvCFAssume, createKeyData());
    UInt8* const bytes = CFDataGetMutableBytePtr(data.get());
    VNTZVCoreMac::throw_if_true(bytes == nullptr, "can't get key data bytes ptr");
    AssertZeroMem wipe{bytes, kKeyLength};
    try {
        zvCFRef<SecKeyRef> key(zvCFAssume, VNTZVCoreMac::CreateCryptoKeyAES(data.get()));
        wipe.zero_mem();
        return key;
    } catch (...) {
        wipe.zero_mem();
        throw;
    }
}

} // namespace

void DataProtectionMac::Protect(std::string& data)
{
    if (data.empty())
        return;
    zvCFRef<SecKeyRef> const key = createCryptoKey();
    VNTZVCoreMac::encrypt_buffer(data, key.get());
}

void DataProtectionMac::Unprotect(std::string& data)
{
    if (data.empty())
        return;
    zvCFRef<SecKeyRef> const key = createCryptoKey();
    VNTZVCoreMac::decrypt_buffer(data, key.get());
}

} // namespace VNT::ClientCommunications
