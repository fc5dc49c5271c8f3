#include "ZVJobProperties.h"

#include "ZVCF_Util.h"
#include "zvCFStringUtils.h"

#include <langinfo.h>
#include <locale.h>
#include <monetary.h>
#include <string>

namespace {

// printf gives no more digits than this a meaning for a double.
constexpr long kLargestPrecision = 17;
// Room for any finite double written with grouping, 17 decimals and a symbol.
constexpr std::size_t kLargestAmountText = 1024;
// Joins an amount and its currency symbol: a line never breaks inside an
// amount, and French typography asks for a no-break space there anyway.
constexpr char kNoBreakSpace[] = "\u00A0";

// The user's monetary conventions (LANG, LC_MONETARY...) for the life of
// the object, handed to strfmon_l alone: every number read from the servers
// keeps the C locale's rules, on this thread and on every other. Without
// the user's locale installed the C locale's conventions are used.
class ZVUserMonetaryLocale
{
public:
    ZVUserMonetaryLocale() : m_locale(newlocale(LC_MONETARY_MASK, "", nullptr))
    {
        if (m_locale == nullptr)
            m_locale = newlocale(LC_MONETARY_MASK, "C", nullptr);
    }
    ~ZVUserMonetaryLocale()
    {
        if (m_locale != nullptr)
            freelocale(m_locale);
    }
    ZVUserMonetaryLocale(ZVUserMonetaryLocale const&) = delete;
    ZVUserMonetaryLocale& operator=(ZVUserMonetaryLocale const&) = delete;

    locale_t get() const { return m_locale; }
    std::string currencySymbol() const { return m_locale != nullptr ? nl_langinfo_l(CURRENCY_SYMBOL, m_locale) : ""; }

private:
    locale_t m_locale;
};

// One amount through strfmon's format (a single conversion); glibc's blank
// between an amount and its symbol becomes a no-break space.
std::string formatMoney(ZVUserMonetaryLocale const& user, std::string const& format, double amount)
{
    char text[kLargestAmountText];
    if (user.get() == nullptr || strfmon_l(text, sizeof text, user.get(), format.c_str(), amount) < 0)
        return {};
    std::string joined;
    for (char const* character = text; *character != '\0'; ++character)
        joined += *character == ' ' ? std::string(kNoBreakSpace) : std::string(1, *character);
    return joined;
}

// The amount with precision decimals, the user's separators and no symbol.
std::string formatNumber(double amount, long precision)
{
    long const digits = precision < 0 ? 0 : precision > kLargestPrecision ? kLargestPrecision : precision;
    return formatMoney(ZVUserMonetaryLocale(), "%!." + std::to_string(digits) + "n", amount);
}

// The amount in the user's currency, as the user's locale places its symbol,
// sign and digits; a locale without a currency writes dollars, two decimals.
std::string formatCurrency(double amount)
{
    ZVUserMonetaryLocale const user;
    if (user.currencySymbol().empty())
        return "$" + formatMoney(user, "%!.2n", amount);
    return formatMoney(user, "%n", amount);
}

CFStringRef createText(std::string const& utf8)
{
    return CFStringCreateWithCString(nullptr, utf8.c_str(), kCFStringEncodingUTF8);
}

// The amount followed by a blank and the units, or in the user's currency
// without units.
CFStringRef createAmountText(double amount, long precision, CFStringRef units)
{
    if (!zvHasText(units))
        return createText(formatCurrency(amount));
    zvCFRef const number(zvCFAssume, createText(formatNumber(amount, precision)));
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

CFStringRef ZVJobProperties::CreateCostText(CFStringRef units, long precision) const
{
    if (!IsJobCostDetermined())
        return createText(zvLoginCtrlText("CostUnknown", "Cost Unknown"));
    return createAmountText(GetJobCost(), precision, units);
}

CFStringRef ZVJobProperties::CreateBalanceText(CFStringRef units, long precision) const
{
    if (!IsAccountBalanceDetermined())
        return createText(zvLoginCtrlText("BalanceUnknown", "Balance Unknown"));
    return createAmountText(GetAccountBalance(), precision, units);
}
