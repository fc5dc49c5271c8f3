#pragma once
// A text hash and byte bit rotations. Re-entrant.
#include <string>

// h = h * 65599 + c over the characters in unsigned 32-bit arithmetic,
// then the low 31 bits.
unsigned long zvGetStringHash(std::wstring const& text);

// The byte rotated by one bit count times (8 gives the byte back).
char zvRotateByteBitsLeft(char byte, unsigned long count);
char zvRotateByteBitsRight(char byte, unsigned long count);
// Every byte rotated in place.
void zvRotateStringBitsLeft(std::string& text, unsigned long count);
void zvRotateStringBitsRight(std::string& text, unsigned long count);
