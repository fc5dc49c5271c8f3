#pragma once
// Writes a parameter block: a 4-byte little-endian data length, the data,
// zero bytes up to a multiple of 16, enciphered (AES-128-CBC, zero IV) under
// a parameter key (the protocol keys' unless one is given) and written as
// upper-case hexadecimal text. The exact inverse of ZVParameterDecrypter
// under the same key. One thread at a time.
// Results: 0; 3 no memory; 5 null data or data too long for the 32-bit
// length; 7 no text yet; 900 a malformed or missing key; or the cipher's code.
#include "ZVIOBuffer.h"
#include "ZVProtocolKeys.h"

#include <string>

class ZVParameterEncrypter
{
public:
    // parameterKey: 32 hexadecimal digits.
    explicit ZVParameterEncrypter(std::string parameterKey = zvParameterKey());

    // On success the result holds the text and its NUL; on failure it is empty.
    int Encrypt(void const* data, unsigned long length);
    // The text's bytes and its terminating NUL.
    int Encrypt(std::string const& text);

    // The text, owned by the encrypter and valid until the next Encrypt.
    int GetEncryptedData(char const*& text) const;
    int GetEncryptedData(std::string& text) const;

private:
    int encipherBlock(void const* data, unsigned long length);
    void expandToHex();

    std::string m_parameterKey;
    ZVIOBuffer m_result;
};
