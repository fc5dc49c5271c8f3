/*
 * Implements the AES class on CommonCrypto's one-shot CCCrypt, and decodes 32-digit hexadecimal
 * key texts. Every encrypt and decrypt overload ends in crypt, which checks the length, then the
 * data, then ciphers the bytes in place with no options and a null IV. The key generator checks
 * the whole text before it writes any key byte.
 */
#include "ZVAES.h"

#include "CommonCryptor.h"
#include "ZVHexUtil.h"
#include "ZVProtocolKeys.h"
#include "ZVResultCodes.h"
#include "ZVStringConv.h"
#include "ZVTrace.h"

#include <cwchar>
#include <memory>

unsigned long ZvAESclass::buffer_size(unsigned long n)
{
    // Examples: 20 becomes (20 + 15) / 16 * 16 = 32, 16 stays 16, and 0 stays 0.
    return (n + kCCBlockSizeAES128 - 1) / kCCBlockSizeAES128 * kCCBlockSizeAES128;
}

int ZvAESclass::encrypt(unsigned char* data, unsigned long length) const
{
    return crypt(true, data, length);
}

int ZvAESclass::decrypt(unsigned char* data, unsigned long length) const
{
    return crypt(false, data, length);
}

int ZvAESclass::encrypt(std::vector<unsigned char>& data, bool pad) const
{
    // Without pad, the vector must already be a multiple of 16, or crypt returns 901.
    if (pad)
        data.resize(buffer_size(data.size()), 0);
    // An empty vector gives length 0, which crypt refuses before the data is used.
    return encrypt(data.begin(), data.end());
}

int ZvAESclass::decrypt(std::vector<unsigned char>& data) const
{
    return decrypt(data.begin(), data.end());
}

int ZvAESclass::encrypt(Iterator first, Iterator last) const
{
    return crypt(true, std::to_address(first), static_cast<unsigned long>(last - first));
}

int ZvAESclass::decrypt(Iterator first, Iterator last) const
{
    return crypt(false, std::to_address(first), static_cast<unsigned long>(last - first));
}

int ZvAESclass::crypt(bool encrypting, unsigned char* data, unsigned long length) const
{
    // Length comes first, so null data with length 0 gives 901, not 5.
    if (length == 0 || length % kCCBlockSizeAES128 != 0)
        return eRC_AESInvalidLength;
    if (data == nullptr)
        return eRC_InvalidArgument;
    std::size_t moved = 0;
    // Input and output are the same buffer, so the result replaces the caller's bytes; the byte
    // count moved is not used.
    CCCryptorStatus const status = CCCrypt(encrypting ? kCCEncrypt : kCCDecrypt, kCCAlgorithmAES128, 0, m_key,
                                           kCCKeySizeAES128, nullptr, data, length, data, length, &moved);
    if (status != kCCSuccess) {
        // A failure is traced with its status, and that status becomes the result.
        ZVTrace record(true);
        if (record.isTracing())
            record << (encrypting ? L"[ZvAESclass::encrypt]" : L"[ZvAESclass::decrypt]")
                   << L" CCCrypt failed with error " << status;
        record.log();
    }
    return status;
}

int ZvAESKeyGenerator::generateKey(unsigned char (&key)[16], wchar_t const* text)
{
    // Both checks finish before any key byte is written, which leaves the key untouched on
    // failure.
    if (text == nullptr || std::wcslen(text) != 2 * sizeof key)
        return eRC_AESInvalidKeyText;
    for (std::size_t i = 0; i < 2 * sizeof key; ++i)
        if (!zvIsHexDigit(text[i]))
            return eRC_AESInvalidKeyText;
    for (std::size_t i = 0; i < sizeof key; ++i)
        key[i] = static_cast<unsigned char>(zvHexToBin(text[2 * i]) << 4 | zvHexToBin(text[2 * i + 1]));
    return eRC_Success;
}

int zvDecodeParameterKey(unsigned char (&key)[16], std::string const& text)
{
    return ZvAESKeyGenerator::generateKey(key, A2Wstring(text).c_str());
}
