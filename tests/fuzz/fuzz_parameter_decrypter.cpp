// A parameter block from a service. The first byte picks the form: the
// rest as the hexadecimal text itself, as the deciphered block (so that
// length and padding checks see chosen bytes), or as data that must come
// back unchanged through the encrypter and the decrypter.
#include "ZVAES.h"
#include "ZVHexUtil.h"
#include "ZVParameterDecrypter.h"
#include "ZVParameterEncrypter.h"
#include "ZVStringConv.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Any well-formed key takes the same road; the programs have none of their own.
constexpr char kFuzzKey[] = "00112233445566778899AABBCCDDEEFF";

void decrypt(std::string const& hexText)
{
    ZVParameterDecrypter decrypter(kFuzzKey);
    if (decrypter.Decrypt(hexText) != 0)
        return;
    std::string text;
    decrypter.GetData(text);
}

// The block zero-padded to whole AES blocks, enciphered under the fuzz key.
std::string blockText(std::uint8_t const* data, std::size_t size)
{
    std::vector<unsigned char> block(data, data + size);
    block.resize((size + 15) / 16 * 16);
    unsigned char key[16];
    if (block.empty() || zvDecodeParameterKey(key, kFuzzKey) != 0 || ZvAESclass(key).encrypt(block, false) != 0)
        return std::string();
    std::wstring hex;
    zvBinToHexStr(block.data(), block.size(), hex);
    return W2Astring(hex);
}

void roundTrip(std::uint8_t const* data, std::size_t size)
{
    ZVParameterEncrypter encrypter(kFuzzKey);
    std::string text;
    if (encrypter.Encrypt(data, size) != 0 || encrypter.GetEncryptedData(text) != 0)
        return;
    ZVParameterDecrypter decrypter(kFuzzKey);
    void const* out = nullptr;
    unsigned long length = 0;
    if (decrypter.Decrypt(text) != 0 || decrypter.GetData(out, length) != 0 || length != size ||
        (size != 0 && std::memcmp(out, data, size) != 0)) {
        std::fprintf(stderr, "data changed on its way through a parameter block\n");
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::uint8_t const* rest = data + 1;
    std::size_t const restSize = size - 1;
    switch (data[0] % 3) {
    case 0:
        decrypt(std::string(reinterpret_cast<char const*>(rest), restSize));
        break;
    case 1:
        decrypt(blockText(rest, restSize));
        break;
    case 2:
        roundTrip(rest, restSize);
        break;
    }
    return 0;
}
