#include "ZVJobProperties.h"

#include "ZVCF_Util.h"
#include "zvCFStringUtils.h"

#include "ZVMoneyText.h"
#include "ZVZarvelinOfficePrefs.h"

#include <optional>
#include <string>

namespace {

CFStringRef createText(std::string const& utf8)
{
    return CFStringCreateWithCString(nullptr, utf8.c_str(), kCFStringEncodingUTF8);
}

// The amount in the reader's form: as money when the units are a currency
// the server names, else as a number with the server's decimals and its
// units; without units as money in the currency the shared preferences
// name, else as a plain number: where nobody names a currency none is
// guessed. Nothing for a value that is no amount.
std::optional<std::string> amountText(double amount, long precision, CFStringRef units)
{
    std::string const locale = zvReaderMoneyLocale();
    std::string const named = zvHasText(units) ? zvUTF8Text(units) : ZVZarvelinOfficePrefs::zvGetCurrency();
    if (zvIsCurrencyCode(named))
        return zvMoneyText(amount, named, locale);
    std::optional<std::string> number = zvDecimalText(amount, precision, locale);
    if (!number || !zvHasText(units))
        return number;
    // A no-break space, as ICU puts between an amount and its symbol: the
    // units never wrap onto a line of their own.
    return *number + "\u00a0" + named;
}

// The amount's text, or unknown when the value is no amount.
CFStringRef createAmountText(double amount, long precision, CFStringRef units, std::string const& unknown)
{
    std::optional<std::string> const text = amountText(amount, precision, units);
    return createText(text ? *text : unknown);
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
    std::string const unknown = zvLoginCtrlText("CostUnknown", "Cost unknown");
    if (!IsJobCostDetermined())
        return createText(unknown);
    return createAmountText(GetJobCost(), precision, units, unknown);
}

CFStringRef ZVJobProperties::CreateBalanceText(CFStringRef units, long precision) const
{
    std::string const unknown = zvLoginCtrlText("BalanceUnknown", "Balance unknown");
    if (!IsAccountBalanceDetermined())
        return createText(unknown);
    return createAmountText(GetAccountBalance(), precision, units, unknown);
}
