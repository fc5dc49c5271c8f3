#pragma once
// Reads a parameter block written as hexadecimal text (either case): the
// inverse of ZVParameterEncrypter, under the same parameter key (the
// protocol keys' unless one is given). One thread at a time.
// Results: 0; 1 the deciphered block is not a well-formed parameter block
// (its length does not fit, or its padding is not zero); 3 no memory; 5 a
// null text or an odd number of digits; 7 no data yet; 900 a malformed or
// missing key; 901 an empty text or not whole 16-byte blocks; or the cipher's
// code. A non-digit character counts as 0, as the writers expect.
#include "ZVIOBuffer.h"
#include "ZVProtocolKeys.h"

#include <string>

class ZVParameterDecrypter
{
public:
    // parameterKey: 32 hexadecimal digits.
    explicit ZVParameterDecrypter(std::string parameterKey = zvParameterKey());

    int Decrypt(char const* hexText);
    int Decrypt(std::string const& hexText);

    // The data, owned by the decrypter and valid until the next Decrypt; 7
    // unless the last Decrypt succeeded.
    int GetData(void const*& data, unsigned long& length) const;
    // The data read as a NUL-terminated text (a text block ends with its NUL).
    int GetData(std::string& text) const;

private:
    int decodeHex();
    int decipher();
    int unpackBlock();

    std::string m_parameterKey;
    ZVIOBuffer m_result;
    bool m_done = false;
};
