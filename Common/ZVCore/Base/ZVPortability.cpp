/*
 * Implements the Windows-named bounded copy, concatenate, compare and time functions on top of the
 * C library. The copy and concatenate entry points each forward to a template over char or
 * wchar_t. The templates share argument checks, a length helper overloaded by element type, and an
 * overlap test that runs before any memcpy. Every failure goes through fail, which stores the code
 * in errno and returns it.
 */
#include "ZVPortability.h"

#include "ZVResultCodes.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <locale.h>
#include <type_traits>

// The time functions accept long pointers and pass them straight to gmtime_r and localtime_r,
// which take time_t pointers.
static_assert(std::is_same_v<long, std::time_t>, "the time functions take time_t as long");

namespace {

// Stores the code in errno and returns it, so a caller can use either one.
int fail(int code)
{
    errno = code;
    return code;
}

// The C library's tolower is defined only for unsigned char values and EOF.
int lowered(wchar_t c)
{
    // Values above 0xFF are compared unchanged.
    return c >= 0 && c <= 0xFF ? std::tolower(static_cast<int>(c)) : static_cast<int>(c);
}

// These overloads let the templates below pick the narrow or wide length function from Char alone.
std::size_t textLength(char const* s)
{
    return std::strlen(s);
}
std::size_t textLength(wchar_t const* s)
{
    return std::wcslen(s);
}
std::size_t textLength(char const* s, std::size_t max)
{
    // strnlen stops at max even without a NUL. This bounds the source in the N forms and the
    // destination in catText.
    return strnlen(s, max);
}
std::size_t textLength(wchar_t const* s, std::size_t max)
{
    return wcsnlen(s, max);
}

template <typename Char>
int validateCommonParams(Char* dst, unsigned long size, Char const* src)
{
    // Nothing can be written without a destination and room, so dst is left alone here.
    if (dst == nullptr || size == 0)
        return fail(eRC_BoundedInvalid);
    if (src == nullptr) {
        // The destination is known to be usable at this point, so it is emptied before the error
        // is reported.
        dst[0] = Char(0);
        return fail(eRC_BoundedInvalid);
    }
    return eRC_Success;
}

// Writing len elements and a NUL at dst must not touch src; adjacent areas,
// where the NUL would land on src, count as overlapping.
template <typename Char>
bool areasApart(Char const* dst, Char const* src, std::size_t len)
{
    // Addresses are compared as integers so that pointers into unrelated objects can be ordered.
    auto const d = reinterpret_cast<std::uintptr_t>(dst);
    auto const s = reinterpret_cast<std::uintptr_t>(src);
    std::uintptr_t const span = len * sizeof(Char);
    // For char with len 3 and dst at 100: src at 104 is apart (4 > 3), but src at 103 is not,
    // since the NUL would land on it. Equal addresses fail both tests.
    return (s > d && s - d > span) || (s < d && d - s > span);
}

template <typename Char>
int copyBounded(Char* dst, unsigned long size, Char const* src, std::size_t length)
{
    // The NUL needs a slot, so size 5 takes at most 4 characters; "hello" gives 34.
    if (length >= size) {
        dst[0] = Char(0);
        return fail(eRC_BoundedRange);
    }
    if (!areasApart(dst, src, length))
        return fail(eRC_BoundedInvalid);
    // memcpy counts bytes, so the length is scaled by the element size for wide text.
    std::memcpy(dst, src, length * sizeof(Char));
    dst[length] = Char(0);
    return eRC_Success;
}

template <typename Char>
int copyText(Char* dst, unsigned long size, Char const* src)
{
    int const result = validateCommonParams(dst, size, src);
    return result != eRC_Success ? result : copyBounded(dst, size, src, textLength(src));
}

template <typename Char>
int copyTextN(Char* dst, unsigned long size, Char const* src, unsigned long max)
{
    int const result = validateCommonParams(dst, size, src);
    // With max 3, "abcdef" copies as "abc" when size allows. The source is read no further than
    // max.
    return result != eRC_Success ? result : copyBounded(dst, size, src, textLength(src, max));
}

template <typename Char>
int catText(Char* dst, unsigned long size, Char const* src)
{
    int const result = validateCommonParams(dst, size, src);
    if (result != eRC_Success)
        return result;
    // An unterminated destination must not make us read beyond its size.
    std::size_t const dstLength = textLength(dst, size);
    // No NUL within size means the destination is not a string, which is reported as 22.
    if (dstLength == size)
        return fail(eRC_BoundedInvalid);
    std::size_t const srcLength = textLength(src);
    std::size_t const total = dstLength + srcLength;
    // Checked before any write, so a too-long append leaves the destination intact.
    if (total >= size)
        return fail(eRC_BoundedRange);
    // The test covers the existing destination text as well as the appended part, so the source
    // must lie outside both.
    if (!areasApart(dst, src, total))
        return fail(eRC_BoundedInvalid);
    std::memcpy(dst + dstLength, src, srcLength * sizeof(Char));
    dst[total] = Char(0);
    return eRC_Success;
}

// asctime's text, whose names are the C locale's whatever the process's.
std::size_t asctimeText(std::tm const& t, char* text, std::size_t size)
{
    // The C locale is created once, on first use, and kept for the life of the process. If
    // creation fails, every call gets 0.
    static locale_t const cLocale = ::newlocale(LC_TIME_MASK, "C", nullptr);
    if (cLocale == nullptr)
        return 0;
    // strftime_l returns 0 when the text does not fit in size, which the caller treats as failure.
    return ::strftime_l(text, size, "%a %b %e %H:%M:%S %Y\n", &t, cLocale);
}

bool fieldsInRange(std::tm const& t)
{
    // The cast turns a negative field into a huge value, so one comparison rejects both ends of
    // the range.
    auto const within = [](int value, unsigned int max) { return static_cast<unsigned int>(value) <= max; };
    return within(t.tm_sec, 60) && within(t.tm_min, 59) && within(t.tm_hour, 23) && within(t.tm_mday, 31) &&
           within(t.tm_mon, 11) && within(t.tm_year, 9999) && within(t.tm_wday, 6) && within(t.tm_yday, 365);
}

} // namespace

int wcsicmp(wchar_t const* a, wchar_t const* b)
{
    for (;; ++a, ++b) {
        int const la = lowered(*a);
        int const lb = lowered(*b);
        if (la != lb)
            return la < lb ? -1 : 1;
        // Reached only when both characters are equal, so a 0 here means both strings ended
        // together.
        if (la == 0)
            return 0;
    }
}

int _wcsicmp(wchar_t const* a, wchar_t const* b)
{
    return wcsicmp(a, b);
}

int wcsnicmp(wchar_t const* a, wchar_t const* b, unsigned long n)
{
    // The loop compares at most n characters, so n of 0 gives 0 without reading either string.
    for (unsigned long i = 0; i < n; ++i) {
        int const la = lowered(a[i]);
        int const lb = lowered(b[i]);
        if (la != lb)
            return la < lb ? -1 : 1;
        if (la == 0)
            return 0;
    }
    return 0;
}

int _wcsnicmp(wchar_t const* a, wchar_t const* b, unsigned long n)
{
    return wcsnicmp(a, b, n);
}

int strcpy_s(char* dst, unsigned long size, char const* src)
{
    return copyText(dst, size, src);
}

int strncpy_s(char* dst, unsigned long size, char const* src, unsigned long max)
{
    return copyTextN(dst, size, src, max);
}

int strcat_s(char* dst, unsigned long size, char const* src)
{
    return catText(dst, size, src);
}

int wcscpy_s(wchar_t* dst, unsigned long size, wchar_t const* src)
{
    return copyText(dst, size, src);
}

int wcsncpy_s(wchar_t* dst, unsigned long size, wchar_t const* src, unsigned long max)
{
    return copyTextN(dst, size, src, max);
}

int wcscat_s(wchar_t* dst, unsigned long size, wchar_t const* src)
{
    return catText(dst, size, src);
}

int asctime_s(char* buf, unsigned long size, std::tm const* t)
{
    if (buf == nullptr || size == 0)
        return fail(eRC_BoundedInvalid);
    // Emptied first, so every failure below leaves an empty string.
    buf[0] = '\0';
    // 26 holds the usual 24 characters, the newline and the NUL.
    if (size < 26 || t == nullptr || !fieldsInRange(*t))
        return fail(eRC_BoundedInvalid);
    // Room for any in-range time whatever the C library's limit; the text is
    // copied only when it fits the caller's size.
    char text[64];
    std::size_t const length = asctimeText(*t, text, sizeof text);
    // Years past 9999 print five digits, making the text 26 characters long, which a 26-element
    // buffer cannot hold.
    if (length == 0 || length >= size)
        return fail(eRC_BoundedInvalid);
    // length + 1 copies the NUL that strftime_l wrote.
    std::memcpy(buf, text, length + 1);
    return eRC_Success;
}

int gmtime_s(std::tm* out, long const* time)
{
    if (out == nullptr || time == nullptr)
        return fail(eRC_BoundedInvalid);
    // Returns errno as gmtime_r left it. fail is not used here, so errno is not set again.
    return gmtime_r(time, out) != nullptr ? 0 : errno;
}

int localtime_s(std::tm* out, long const* time)
{
    if (out == nullptr || time == nullptr)
        return fail(eRC_BoundedInvalid);
    return localtime_r(time, out) != nullptr ? 0 : errno;
}
