#pragma once
// The Windows names of the bounded string, case-insensitive comparison and
// re-entrant time functions that the shared code calls. Results are errno
// values: 0, 22 (bad argument or overlapping areas), 34 (does not fit);
// every failure also stores its code in errno. Sizes count elements of the
// destination and include the terminating NUL. wcsdup is the C library's
// own (declared by <wchar.h>); the caller frees its copy with free().
#include <ctime>
#include <cwchar>

// -1, 0 or 1, comparing after the C library's tolower on each character.
int wcsicmp(wchar_t const* a, wchar_t const* b);
int _wcsicmp(wchar_t const* a, wchar_t const* b);
int wcsnicmp(wchar_t const* a, wchar_t const* b, unsigned long n);
int _wcsnicmp(wchar_t const* a, wchar_t const* b, unsigned long n);

// A null destination or size 0: 22, nothing written. A null source: 22 with
// the destination emptied. Too long: 34, the copy forms empty the
// destination, the cat forms leave it as it was. A destination without a
// NUL within size: 22 from the cat forms.
int strcpy_s(char* dst, unsigned long size, char const* src);
int strncpy_s(char* dst, unsigned long size, char const* src, unsigned long max);
int strcat_s(char* dst, unsigned long size, char const* src);
int wcscpy_s(wchar_t* dst, unsigned long size, wchar_t const* src);
int wcsncpy_s(wchar_t* dst, unsigned long size, wchar_t const* src, unsigned long max);
int wcscat_s(wchar_t* dst, unsigned long size, wchar_t const* src);

// asctime text into buf; 22 with buf emptied when it does not fit in size
// (below 26, or a year from 10000 on) or a field is out of range.
int asctime_s(char* buf, unsigned long size, std::tm const* t);
// 0, or the C library's errno; 22 for a null argument.
int gmtime_s(std::tm* out, long const* time);
int localtime_s(std::tm* out, long const* time);
