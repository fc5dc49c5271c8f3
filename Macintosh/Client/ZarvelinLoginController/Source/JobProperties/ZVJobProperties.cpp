#include "ZVJobProperties.h"

#include "ZVCF_Util.h"
#include "zvCFStringUtils.h"

#include <clocale>
#include <cstdio>
#include <locale.h>
#include <string>

namespace {

// Mac Roman bytes of the symbol, NUL included.
constexpr unsigned kCurrencySymbolBuffer = 4;
// printf gives no more digits than this a meaning for a double.
constexpr long kLargestPrecision = 17;

// The user's monetary and numeric conventions (LANG, LC_MONETARY,
// LC_NUMERIC...) for this thread while the object lives: amounts are
// written as the user reads them, while every number read from the servers,
// outside such a scope or on another thread, keeps the C locale's rules.
// Without the user's locale installed the C locale stays.
class ZVUserAmountLocale
{
public:
    ZVUserAmountLocale() : m_user(newlocale(LC_MONETARY_MASK | LC_NUMERIC_MASK, "", nullptr))
    {
        if (m_user != nullptr)
            m_before = uselocale(m_user);
    }
    ~ZVUserAmountLocale()
    {
        if (m_user == nullptr)
            return;
        uselocale(m_before);
        freelocale(m_user);
    }
    ZVUserAmountLocale(ZVUserAmountLocale const&) = delete;
    ZVUserAmountLocale& operator=(ZVUserAmountLocale const&) = delete;

private:
    locale_t const m_user;
    locale_t m_before = nullptr;
};

std::string formatAmount(double amount, long precision)
{
    ZVUserAmountLocale const userLocale;
    int const digits = static_cast<int>(precision < 0                   ? 0
                                        : precision > kLargestPrecision ? kLargestPrecision
                                                                        : precision);
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, amount);
    return text;
}

bool hasText(CFStringRef text)
{
    return text != nullptr && CFStringGetLength(text) > 0;
}

// The amount followed by a blank and the units.
CFStringRef createAmountWithUnits(double amount, long precision, CFStringRef units)
{
    zvCFRef const number(
        zvCFAssume, CFStringCreateWithCString(nullptr, formatAmount(amount, precision).c_str(), kCFStringEncodingUTF8));
    return CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@ %@"), number.get(), units);
}

} // namespace

ZVJobProperties::ZVJobProperties(CFDictionaryRef information)
    : m_information(information != nullptr ? zvCFRef(zvCFRetain, information) : zvCFRef<CFDictionaryRef>())
{
}

ZVJobProperties::~ZVJobProperties() = default;

bool ZVJobProperties::IsJobCostDetermined() const
{
    return ZVCF_Util::getBool(m_information.get(), CFSTR("JobCostDetermined"));
}

bool ZVJobProperties::IsAccountBalanceDetermined() const
{
    return ZVCF_Util::getBool(m_information.get(), CFSTR("AccountBalanceDetermined"));
}

double ZVJobProperties::GetJobCost() const
{
    return ZVCF_Util::getDouble(m_information.get(), CFSTR("JobCost"));
}

double ZVJobProperties::GetAccountBalance() const
{
    return ZVCF_Util::getDouble(m_information.get(), CFSTR("AccountBalance"));
}

CFStringRef ZVJobProperties::GetDocumentName() const
{
    return ZVCF_Util::getString(m_information.get(), CFSTR("DocumentName"), false);
}

CFStringRef ZVJobProperties::GetReadableDocumentDetails() const
{
    return ZVCF_Util::getString(m_information.get(), CFSTR("ReadableDocumentDetails"), false);
}

CFStringRef ZVJobProperties::CreateCostText(CFStringRef units, long precision, CFStringRef currencySymbol) const
{
    if (!IsJobCostDetermined())
        return CFStringCreateWithCString(nullptr, zvLoginCtrlText("CostUnknown", "Cost Unknown").c_str(),
                                         kCFStringEncodingUTF8);
    if (hasText(units))
        return createAmountWithUnits(GetJobCost(), precision, units);
    zvCFRef const symbol(zvCFAssume, currencySymbol != nullptr ? static_cast<CFStringRef>(CFRetain(currencySymbol))
                                                               : CopyLocaleCurrencySymbol());
    zvCFRef const number(
        zvCFAssume, CFStringCreateWithCString(nullptr, formatAmount(GetJobCost(), 2).c_str(), kCFStringEncodingUTF8));
    return CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@%@"), symbol.get(), number.get());
}

CFStringRef ZVJobProperties::CreateBalanceText(CFStringRef units, long precision) const
{
    if (!IsAccountBalanceDetermined())
        return CFStringCreateWithCString(nullptr, zvLoginCtrlText("BalanceUnknown", "Balance Unknown").c_str(),
                                         kCFStringEncodingUTF8);
    if (hasText(units))
        return createAmountWithUnits(GetAccountBalance(), precision, units);
    return CFStringCreateWithCString(nullptr, formatAmount(GetAccountBalance(), 2).c_str(), kCFStringEncodingUTF8);
}

CFStringRef ZVJobProperties::CopyLocaleCurrencySymbol()
{
    zvCFRef<CFStringRef> text;
    {
        ZVUserAmountLocale const userLocale;
        lconv const* const conventions = std::localeconv();
        char const* const symbol = conventions != nullptr ? conventions->currency_symbol : nullptr;
        text = zvCFRef(zvCFAssume,
                       CFStringCreateWithCString(nullptr, symbol != nullptr ? symbol : "", kCFStringEncodingUTF8));
    }
    char macRoman[kCurrencySymbolBuffer] = {};
    zvGetCString(text.get(), macRoman, sizeof macRoman);
    if (macRoman[0] == '\0')
        return CFSTR("$");
    return CFStringCreateWithCString(nullptr, macRoman, kCFStringEncodingMacRoman);
}
