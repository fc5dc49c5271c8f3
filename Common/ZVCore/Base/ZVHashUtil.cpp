/*
 * Hashes wide text and rotates byte bits, using 32-bit unsigned arithmetic and std::rotl/rotr.
 */
#include "ZVHashUtil.h"

#include <bit>
#include <cstdint>

unsigned long zvGetStringHash(std::wstring const& text)
{
    std::uint32_t hash = 0;
    for (wchar_t c : text)
        hash = hash * 65599u + static_cast<std::uint32_t>(c);
    return hash & 0x7FFFFFFFu;
}

char zvRotateByteBitsLeft(char byte, unsigned long count)
{
    // rotl needs an unsigned type, hence the cast. The count modulo 8 makes 9 act as 1, so 0x81
    // becomes 0x03 either way.
    return static_cast<char>(std::rotl(static_cast<unsigned char>(byte), static_cast<int>(count % 8)));
}

char zvRotateByteBitsRight(char byte, unsigned long count)
{
    return static_cast<char>(std::rotr(static_cast<unsigned char>(byte), static_cast<int>(count % 8)));
}

void zvRotateStringBitsLeft(std::string& text, unsigned long count)
{
    for (char& byte : text)
        byte = zvRotateByteBitsLeft(byte, count);
}

void zvRotateStringBitsRight(std::string& text, unsigned long count)
{
    for (char& byte : text)
        byte = zvRotateByteBitsRight(byte, count);
}
