#include "ZVMoneyText.h"

#include <unicode/ucurr.h>
#include <unicode/unum.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

// printf gives no more digits than this a meaning for a double.
constexpr long kLargestPrecision = 17;
// Past 2^53 hundredths a double no longer holds every cent.
constexpr double kLargestAmount = 9007199254740992.0 / 100;
// Room for any amount within kLargestAmount with grouping and a symbol.
constexpr int32_t kLargestText = 128;

struct ZVFormatCloser
{
    void operator()(UNumberFormat* format) const { unum_close(format); }
};
using ZVFormat = std::unique_ptr<UNumberFormat, ZVFormatCloser>;

bool isAmount(double amount)
{
    return std::isfinite(amount) && std::fabs(amount) <= kLargestAmount;
}

std::u16string utf16(std::string const& text)
{
    std::u16string wide(text.begin(), text.end()); // ASCII codes only
    return wide;
}

// The format of the style as the locale's data has it, grouping too: the
// old API groups every number past three digits unless told to take the
// locale's least count of digits before a separator (two in Spanish, which
// writes 1234,50 and 12.345,50).
ZVFormat openFormat(UNumberFormatStyle style, std::string const& locale, UErrorCode& status)
{
    ZVFormat format(unum_open(style, nullptr, 0, locale.c_str(), nullptr, &status));
    if (U_SUCCESS(status))
        unum_setAttribute(format.get(), UNUM_MINIMUM_GROUPING_DIGITS, UNUM_MINIMUM_GROUPING_DIGITS_AUTO);
    return format;
}

std::optional<std::string> formatted(UNumberFormat* format, double amount)
{
    UErrorCode status = U_ZERO_ERROR;
    UChar text[kLargestText];
    int32_t const length = unum_formatDouble(format, amount, text, kLargestText, nullptr, &status);
    char utf8[4 * kLargestText];
    int32_t written = 0;
    u_strToUTF8(utf8, sizeof utf8, &written, text, length, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    return std::string(utf8, static_cast<std::size_t>(written));
}

// The amount at digits decimals, a rounded zero without its sign ("-0 ¥").
double rounded(double amount, int32_t digits)
{
    double const scale = std::pow(10.0, digits);
    double const result = std::round(amount * scale) / scale;
    return result == 0 ? 0.0 : result;
}

std::string localeNamed(char const* name)
{
    std::string locale = name;
    locale = locale.substr(0, locale.find_first_of(".@"));
    return locale == "C" || locale == "POSIX" || locale.empty() ? std::string("en") : locale;
}

} // namespace

std::string zvReaderMoneyLocale()
{
    for (char const* variable : {"LC_ALL", "LC_MONETARY", "LANG"})
        if (char const* value = std::getenv(variable); value != nullptr && *value != '\0')
            return localeNamed(value);
    return "en";
}

bool zvIsCurrencyCode(std::string const& code)
{
    // ICU is handed the code as UTF-16 of single bytes; "€" is three bytes.
    auto const letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (code.size() != 3 || !std::all_of(code.begin(), code.end(), letter))
        return false;
    std::u16string const wide = utf16(code);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    UBool isChoice = false;
    ucurr_getName(wide.c_str(), "en", UCURR_LONG_NAME, &isChoice, &length, &status);
    // An unknown code is given back as its own name, with this warning.
    return status == U_ZERO_ERROR;
}

std::optional<std::string> zvMoneyText(double amount, std::string const& currency, std::string const& locale)
{
    if (!isAmount(amount) || !zvIsCurrencyCode(currency))
        return std::nullopt;
    std::u16string const code = utf16(currency);
    UErrorCode status = U_ZERO_ERROR;
    ZVFormat const format = openFormat(UNUM_CURRENCY, locale, status);
    unum_setTextAttribute(format.get(), UNUM_CURRENCY_CODE, code.c_str(), 3, &status);
    int32_t const digits = ucurr_getDefaultFractionDigits(code.c_str(), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    return formatted(format.get(), rounded(amount, digits));
}

std::optional<std::string> zvDecimalText(double amount, long decimals, std::string const& locale)
{
    if (!isAmount(amount))
        return std::nullopt;
    auto const digits = static_cast<int32_t>(decimals < 0                   ? 0
                                             : decimals > kLargestPrecision ? kLargestPrecision
                                                                            : decimals);
    UErrorCode status = U_ZERO_ERROR;
    ZVFormat const format = openFormat(UNUM_DECIMAL, locale, status);
    unum_setAttribute(format.get(), UNUM_MIN_FRACTION_DIGITS, digits);
    unum_setAttribute(format.get(), UNUM_MAX_FRACTION_DIGITS, digits);
    if (U_FAILURE(status))
        return std::nullopt;
    return formatted(format.get(), rounded(amount, digits));
}
