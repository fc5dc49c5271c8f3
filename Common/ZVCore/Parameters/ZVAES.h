#pragma once
// AES-128 in CBC mode with an all-zero IV and no padding, in place over the
// caller's bytes. Every call starts a new chain; an object keeps nothing
// between calls and may be used by one thread at a time.
// Results: 0; 901 for a length of 0 or not a multiple of 16 (checked
// first); 5 for null data; otherwise the cipher's own (negative) status.
#include "ZVProtocolKeys.h"

#include <string>
#include <vector>

class ZvAESclass
{
public:
    using Iterator = std::vector<unsigned char>::iterator;

    // key: 16 bytes, owned by the caller and kept alive while this is used.
    explicit ZvAESclass(unsigned char const* key) : m_key(key) {}

    // n rounded up to the next multiple of 16; 0 stays 0.
    static unsigned long buffer_size(unsigned long n);

    int encrypt(unsigned char* data, unsigned long length) const;
    int decrypt(unsigned char* data, unsigned long length) const;
    // With pad, zero bytes are first appended up to a multiple of 16.
    int encrypt(std::vector<unsigned char>& data, bool pad) const;
    int decrypt(std::vector<unsigned char>& data) const;
    int encrypt(Iterator first, Iterator last) const;
    int decrypt(Iterator first, Iterator last) const;

private:
    int crypt(bool encrypting, unsigned char* data, unsigned long length) const;

    unsigned char const* m_key;
};

class ZvAESKeyGenerator
{
public:
    // 32 hexadecimal digits of either case, first digit the high nibble, into
    // the 16 key bytes. 0, or 900 (key untouched) for a null text, another
    // length or any other character.
    static int generateKey(unsigned char (&key)[16], wchar_t const* text);
};

// A parameter key's text (by default the protocol keys' setting,
// ZVProtocolKeys.h) decoded with generateKey: 0, or 900 for a missing or
// malformed key.
int zvDecodeParameterKey(unsigned char (&key)[16], std::string const& text = zvParameterKey());

// A parameter block starts with its data length in this many bytes,
// least significant first.
constexpr unsigned long kZVParameterLengthPrefixSize = 4;
