#pragma once
// Rounding to a number of decimals, as text and back. Re-entrant.
#include <string>

// out becomes |value| rounded half up to decimals places, written as the
// whole part, "." and exactly that many digits ("13.0" for none), with "-"
// in front of any negative value. Values too large for 64-bit arithmetic
// at that scale are written by the C library instead.
void zvRoundValue(double value, std::wstring& out, unsigned long decimals);
// The text read as a double (0 when it does not convert), then rounded.
void zvRoundValue(wchar_t const* text, std::wstring& out, unsigned long decimals);
// The rounded text read back: the target gets its whole part (a negative
// value wraps around in an unsigned target).
void zvRoundValue(double value, unsigned long& out, unsigned long decimals);
void zvRoundValue(double value, int& out, unsigned long decimals);
void zvRoundValue(double value, unsigned short& out, unsigned long decimals);
