/*
 * Converts text to integers, doubles and flags. Each numeric overload wraps one C library
 * conversion in a lambda and hands it to a shared template. The template rejects empty input,
 * clears errno, stores the value and checks where reading stopped. The bool form compares whole
 * words instead. One strtoull form also reports where reading stopped.
 */
#include "ZVConvertValue.h"

#include "ZVPortability.h"

#include <cerrno>
#include <cstdlib>
#include <cwchar>

namespace {

bool isEmpty(char const* text)
{
    return text == nullptr || *text == '\0';
}

bool isEmpty(wchar_t const* text)
{
    return text == nullptr || *text == L'\0';
}

// Runs the C library conversion with errno cleared and stores its value
// (narrowed to the target's type) whatever the outcome.
template <typename Char, typename Target, typename Convert>
bool convertWhole(Char const* text, Target& value, Convert convert)
{
    // Returns before the value is assigned, so a null or empty text leaves the target as it was.
    if (isEmpty(text))
        return false;
    // The conversions set errno only on range errors, so it must start at 0 for the check below to
    // mean anything.
    errno = 0;
    Char* end = nullptr;
    // The cast keeps the low bits. "70000" into an unsigned short stores 4464 and still returns
    // true, because wcstoul reported no range error.
    value = static_cast<Target>(convert(text, &end));
    // Trailing text fails the whole conversion: "12 " and "12x" both store 12 but return false.
    return errno == 0 && *end == Char(0);
}

} // namespace

bool zvConvertValue(wchar_t const* text, unsigned int& value)
{
    return convertWhole(text, value, [](wchar_t const* t, wchar_t** e) { return std::wcstoul(t, e, 10); });
}

bool zvConvertValue(wchar_t const* text, unsigned long& value)
{
    return convertWhole(text, value, [](wchar_t const* t, wchar_t** e) { return std::wcstoul(t, e, 10); });
}

bool zvConvertValue(char const* text, unsigned long& value)
{
    return convertWhole(text, value, [](char const* t, char** e) { return std::strtoul(t, e, 10); });
}

bool zvConvertValue(char const* text, unsigned long long& value)
{
    return convertWhole(text, value, [](char const* t, char** e) { return std::strtoull(t, e, 10); });
}

bool zvConvertValue(wchar_t const* text, unsigned long long& value, int base)
{
    return convertWhole(text, value, [base](wchar_t const* t, wchar_t** e) { return std::wcstoull(t, e, base); });
}

bool zvConvertValue(wchar_t const* text, int& value)
{
    return convertWhole(text, value, [](wchar_t const* t, wchar_t** e) { return std::wcstol(t, e, 10); });
}

bool zvConvertValue(char const* text, int& value)
{
    return convertWhole(text, value, [](char const* t, char** e) { return std::strtol(t, e, 10); });
}

bool zvConvertValue(wchar_t const* text, long& value)
{
    return convertWhole(text, value, [](wchar_t const* t, wchar_t** e) { return std::wcstol(t, e, 10); });
}

bool zvConvertValue(wchar_t const* text, long long& value)
{
    return convertWhole(text, value, [](wchar_t const* t, wchar_t** e) { return std::wcstoll(t, e, 10); });
}

bool zvConvertValue(wchar_t const* text, short& value)
{
    return convertWhole(text, value, [](wchar_t const* t, wchar_t** e) { return std::wcstol(t, e, 10); });
}

bool zvConvertValue(wchar_t const* text, unsigned short& value)
{
    return convertWhole(text, value, [](wchar_t const* t, wchar_t** e) { return std::wcstoul(t, e, 10); });
}

bool zvConvertValue(wchar_t const* text, double& value)
{
    return convertWhole(text, value, [](wchar_t const* t, wchar_t** e) { return std::wcstod(t, e); });
}

bool zvConvertValue(wchar_t const* text, bool& value)
{
    if (isEmpty(text))
        return false;
    // The words match in any case ("TRUE", "False"), but the digits must match exactly, so " 1" or
    // "01" is refused.
    if (wcsicmp(text, L"true") == 0 || std::wcscmp(text, L"1") == 0)
        value = true;
    else if (wcsicmp(text, L"false") == 0 || std::wcscmp(text, L"0") == 0)
        value = false;
    else
        return false;
    return true;
}

bool zvConvertValue(char const* text, char** end, unsigned long& value, int base)
{
    if (isEmpty(text))
        return false;
    errno = 0;
    char* stop = nullptr;
    // Unlike the overloads above, a partial read counts here. For "12abc", the value is 12 and end
    // points at "abc".
    value = std::strtoull(text, &stop, base);
    if (end != nullptr)
        *end = stop;
    // strtoull leaves stop at text when no digit was read, so "abc" gives false.
    return errno == 0 && stop != text;
}

bool zvCompareCStrsAsULong(char const* a, char const* b)
{
    unsigned long first = 0;
    unsigned long second = 0;
    // The && chain short-circuits, so b is not read when a fails. "007" and "7" compare equal.
    return zvConvertValue(a, first) && zvConvertValue(b, second) && first == second;
}
