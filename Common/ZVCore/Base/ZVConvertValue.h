#pragma once
// Numbers and flags from text. Common rule: a null or empty text gives
// false and leaves the target untouched; otherwise the C library converts
// the text (base 10 unless given) and the value is stored even when the
// result is false; true when errno stayed 0 and the whole text was read.
// Narrower targets keep the low bits of the converted value. Re-entrant.

bool zvConvertValue(wchar_t const* text, unsigned int& value);
bool zvConvertValue(wchar_t const* text, unsigned long& value);
bool zvConvertValue(char const* text, unsigned long& value);
bool zvConvertValue(char const* text, unsigned long long& value);
bool zvConvertValue(wchar_t const* text, unsigned long long& value, int base);
bool zvConvertValue(wchar_t const* text, int& value);
bool zvConvertValue(char const* text, int& value);
bool zvConvertValue(wchar_t const* text, long& value);
bool zvConvertValue(wchar_t const* text, long long& value);
bool zvConvertValue(wchar_t const* text, short& value);
bool zvConvertValue(wchar_t const* text, unsigned short& value);
bool zvConvertValue(wchar_t const* text, double& value);
// "true" or "false" (any case), "1" or "0"; anything else gives false and
// leaves the target untouched.
bool zvConvertValue(wchar_t const* text, bool& value);
// strtoull with the base; *end (when asked for) is where reading stopped.
// True when errno stayed 0 and at least one character was read.
bool zvConvertValue(char const* text, char** end, unsigned long& value, int base);

// Both texts convert fully (char const*, unsigned long&) to the same value.
bool zvCompareCStrsAsULong(char const* a, char const* b);
