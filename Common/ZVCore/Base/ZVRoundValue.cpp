/*
 * Formats a double rounded half away from zero to a fixed number of decimals, with 64-bit integer
 * arithmetic when the scaled value fits and snprintf otherwise. The text and integer overloads all
 * go through the double-to-text one.
 */
#include "ZVRoundValue.h"

#include "ZVConvertValue.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

// 10^18 is the largest power of ten in a signed 64-bit integer; 2^63 is
// the first product that no longer converts to one.
constexpr unsigned long kMaxExactDecimals = 18;
constexpr double kFirstUnrepresentable = 9223372036854775808.0;

std::wstring libraryRounding(double value, unsigned long decimals)
{
    char text[512];
    // snprintf gets at most 18 places, whatever decimals asks for.
    int const places = static_cast<int>(decimals < kMaxExactDecimals ? decimals : kMaxExactDecimals);
    std::snprintf(text, sizeof text, "%.*f", places, value);
    return std::wstring(text, text + std::char_traits<char>::length(text));
}

} // namespace

void zvRoundValue(double value, std::wstring& out, unsigned long decimals)
{
    if (decimals > kMaxExactDecimals) {
        out = libraryRounding(value, decimals);
        return;
    }
    std::int64_t scale = 1;
    for (unsigned long i = 0; i < decimals; ++i)
        scale *= 10;
    // scale is 10^decimals, exact because decimals is at most 18 here. For example, 1.25 at 1
    // decimal gives 12.5 + 0.5 = 13, so n = 13, whole 1, fraction "3", and the result is "1.3".
    double const scaled = std::fabs(value) * static_cast<double>(scale) + 0.5;
    // Infinity and anything from 2^63 up also go to snprintf.
    if (!(scaled < kFirstUnrepresentable)) { // also NaN
        out = libraryRounding(value, decimals);
        return;
    }
    auto const n = static_cast<std::int64_t>(scaled);
    std::int64_t const whole = n / scale;
    std::wstring fraction = std::to_wstring(n - whole * scale);
    // Restores the leading zeros that to_wstring drops: 2.03125 at 5 decimals gives fraction 3125,
    // padded to "03125".
    if (fraction.size() < decimals)
        fraction.insert(0, decimals - fraction.size(), L'0');
    out = (value < 0 ? L"-" : L"") + std::to_wstring(whole) + L"." + fraction;
}

void zvRoundValue(wchar_t const* text, std::wstring& out, unsigned long decimals)
{
    double value = 0;
    // Text that does not convert rounds as 0, giving "0.00" at 2 decimals.
    if (!zvConvertValue(text, value))
        value = 0;
    zvRoundValue(value, out, decimals);
}

// Rounds through text first, so 2.5 at 0 decimals becomes "3.0" before conversion.
void zvRoundValue(double value, unsigned long& out, unsigned long decimals)
{
    std::wstring text;
    zvRoundValue(value, text, decimals);
    zvConvertValue(text.c_str(), out);
}

void zvRoundValue(double value, int& out, unsigned long decimals)
{
    std::wstring text;
    zvRoundValue(value, text, decimals);
    zvConvertValue(text.c_str(), out);
}

void zvRoundValue(double value, unsigned short& out, unsigned long decimals)
{
    std::wstring text;
    zvRoundValue(value, text, decimals);
    zvConvertValue(text.c_str(), out);
}
