/*
 * Writes data as a parameter block in hexadecimal text, the form the decrypter reads. The block is
 * a 4-byte little-endian length, then the data, then zeros up to a multiple of 16. It is
 * enciphered under the parameter key and then widened in place into two digits per byte plus a
 * NUL. The text stays in the encrypter until the next Encrypt; a failure empties it, so
 * GetEncryptedData gives 7.
 */
#include "ZVParameterEncrypter.h"

#include "ZVAES.h"
#include "ZVHexUtil.h"
#include "ZVResultCodes.h"

#include <cstring>
#include <utility>

namespace {

// The length travels in 32 bits and the text takes twice the block.
constexpr unsigned long kMaxDataLength = 0xFFFFFFFFul - 16;

} // namespace

ZVParameterEncrypter::ZVParameterEncrypter(std::string parameterKey)
    : m_parameterKey(std::move(parameterKey)), m_result(ZVIOBuffer::kDefaultInitialSize, ZVIOBuffer::kDefaultGrowthStep)
{
}

int ZVParameterEncrypter::Encrypt(void const* data, unsigned long length)
{
    // Example: 5 data bytes plus the 4-byte prefix make 9, padded to a 16-byte block, which
    // becomes 32 digits and a NUL, 33 bytes in all.
    int result = encipherBlock(data, length);
    if (result == eRC_Success) {
        unsigned long const blockLength = m_result.length();
        // The enciphered block stays at the front of the grown buffer, where expandToHex reads it.
        result = m_result.SetLength(2 * blockLength + 1);
        if (result == eRC_Success)
            expandToHex();
    }
    if (result != eRC_Success)
        m_result.SetLength(0);
    return result;
}

int ZVParameterEncrypter::Encrypt(std::string const& text)
{
    // The text goes in with its NUL, so the decrypter's text GetData reads it back whole.
    return Encrypt(text.c_str(), text.size() + 1);
}

int ZVParameterEncrypter::GetEncryptedData(char const*& text) const
{
    // An empty result means no Encrypt has succeeded since the last failure.
    if (m_result.length() == 0)
        return eRC_NotInitialized;
    text = reinterpret_cast<char const*>(m_result.data());
    return eRC_Success;
}

int ZVParameterEncrypter::GetEncryptedData(std::string& text) const
{
    char const* result = nullptr;
    int const rc = GetEncryptedData(result);
    if (rc == eRC_Success)
        text = result;
    return rc;
}

int ZVParameterEncrypter::encipherBlock(void const* data, unsigned long length)
{
    // Null data is accepted only with length 0, and the length must fit the 32-bit prefix with
    // room for padding.
    if ((data == nullptr && length != 0) || length > kMaxDataLength)
        return eRC_InvalidArgument;
    unsigned char key[16];
    int result = zvDecodeParameterKey(key, m_parameterKey);
    if (result != eRC_Success)
        return result;
    // Example: a length of 12 plus 4 fills exactly one block, so no padding is added.
    unsigned long const blockLength = ZvAESclass::buffer_size(length + kZVParameterLengthPrefixSize);
    result = m_result.SetLength(blockLength);
    if (result != eRC_Success)
        return result;
    unsigned char* block = m_result.data();
    for (unsigned long i = 0; i < kZVParameterLengthPrefixSize; ++i)
        block[i] = static_cast<unsigned char>(length >> (8 * i));
    if (length != 0)
        std::memcpy(block + kZVParameterLengthPrefixSize, data, length);
    // The decrypter refuses a block whose padding is not zero.
    std::memset(block + kZVParameterLengthPrefixSize + length, 0, blockLength - kZVParameterLengthPrefixSize - length);
    return ZvAESclass(key).encrypt(block, blockLength);
}

// From the last byte backwards, so each byte is read before its two digits
// overwrite it.
void ZVParameterEncrypter::expandToHex()
{
    // The length is twice the block plus one, so halving it (rounding down) gives the block's byte
    // count.
    unsigned long const count = m_result.length() / 2;
    unsigned char* text = m_result.data();
    // The NUL goes just past the last digit.
    text[2 * count] = '\0';
    for (unsigned long i = count; i-- > 0;) {
        unsigned char const byte = text[i];
        text[2 * i] = static_cast<unsigned char>(kZVHexDigits[byte >> 4]);
        text[2 * i + 1] = static_cast<unsigned char>(kZVHexDigits[byte & 0x0F]);
    }
}
