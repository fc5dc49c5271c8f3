/*
 * Turns a parameter block's hexadecimal text back into its data, inside one buffer. The text is
 * copied with its NUL, decoded to bytes at half the length, deciphered under the parameter key,
 * and then stripped of its 4-byte length prefix after the zero padding is checked. A failure at
 * any step empties the buffer and leaves m_done false, so GetData gives 7 until a Decrypt
 * succeeds.
 */
#include "ZVParameterDecrypter.h"

#include "ZVAES.h"
#include "ZVHexUtil.h"
#include "ZVResultCodes.h"

#include <cstring>
#include <utility>

ZVParameterDecrypter::ZVParameterDecrypter(std::string parameterKey)
    : m_parameterKey(std::move(parameterKey)), m_result(ZVIOBuffer::kDefaultInitialSize, ZVIOBuffer::kDefaultGrowthStep)
{
}

int ZVParameterDecrypter::Decrypt(char const* hexText)
{
    m_done = false;
    int result = eRC_InvalidArgument;
    if (hexText != nullptr) {
        unsigned long const length = std::strlen(hexText);
        // The copy keeps the NUL, so decodeHex finds the digit count as the length minus one.
        result = m_result.SetLength(length + 1);
        if (result == eRC_Success)
            std::memcpy(m_result.data(), hexText, length + 1);
    }
    if (result == eRC_Success)
        result = decodeHex();
    if (result == eRC_Success)
        result = decipher();
    if (result == eRC_Success)
        result = unpackBlock();
    m_done = result == eRC_Success;
    if (!m_done)
        m_result.SetLength(0);
    return result;
}

int ZVParameterDecrypter::Decrypt(std::string const& hexText)
{
    return Decrypt(hexText.c_str());
}

int ZVParameterDecrypter::GetData(void const*& data, unsigned long& length) const
{
    if (!m_done)
        return eRC_NotInitialized;
    data = m_result.data();
    length = m_result.length();
    return eRC_Success;
}

int ZVParameterDecrypter::GetData(std::string& text) const
{
    if (!m_done)
        return eRC_NotInitialized;
    char const* data = reinterpret_cast<char const*>(m_result.data());
    // The data is cut at its first NUL within the length; null data gives an empty text.
    text.assign(data, data == nullptr ? 0 : strnlen(data, m_result.length()));
    return eRC_Success;
}

// In place: byte i comes from characters 2i and 2i+1, which lie at or
// after it, so nothing is overwritten before it is read.
int ZVParameterDecrypter::decodeHex()
{
    // Example: "0A1B" holds 4 digits, which become the bytes 0x0A 0x1B. An empty text gives 0
    // bytes, which the cipher then refuses with 901.
    unsigned long const digits = m_result.length() - 1;
    if (digits % 2 != 0)
        return eRC_InvalidArgument;
    unsigned char* bytes = m_result.data();
    for (unsigned long i = 0; i < digits / 2; ++i)
        bytes[i] = static_cast<unsigned char>(zvHexToBin(static_cast<unsigned char>(bytes[2 * i])) << 4 |
                                              zvHexToBin(static_cast<unsigned char>(bytes[2 * i + 1])));
    return m_result.SetLength(digits / 2);
}

int ZVParameterDecrypter::decipher()
{
    unsigned char key[16];
    // The key text is decoded again on each call; a bad key gives 900 before any ciphering.
    int const result = zvDecodeParameterKey(key, m_parameterKey);
    if (result != eRC_Success)
        return result;
    return ZvAESclass(key).decrypt(m_result.data(), m_result.length());
}

int ZVParameterDecrypter::unpackBlock()
{
    unsigned char* block = m_result.data();
    unsigned long const count = m_result.length();
    unsigned long dataLength = 0;
    // Little-endian: bytes 3 down to 0 are shifted in, so 05 00 00 00 reads as 5.
    for (unsigned long i = kZVParameterLengthPrefixSize; i-- > 0;)
        dataLength = dataLength << 8 | block[i];
    // A successful decipher leaves at least 16 bytes, so count - 4 cannot wrap. Example: with 16
    // bytes and a length of 5, 5 is at most 12, and bytes 9 to 15 must be zero.
    if (dataLength > count - kZVParameterLengthPrefixSize)
        return eRC_Fail;
    for (unsigned long i = kZVParameterLengthPrefixSize + dataLength; i < count; ++i)
        if (block[i] != 0)
            return eRC_Fail;
    // The source and destination overlap, which needs memmove.
    std::memmove(block, block + kZVParameterLengthPrefixSize, dataLength);
    return m_result.SetLength(dataLength);
}
