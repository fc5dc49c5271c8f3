#pragma once
// The routing server's information about one held print job (its cost
// preview), and the texts the cost-preview window shows of it. Numbers
// come as texts; a missing one reads as 0 and a missing flag as "not
// determined". Read-only after construction; one thread at a time.
#include "CoreFoundation.h"
#include "zvCFRef.h"

class ZVJobProperties
{
public:
    // information is retained; it may be null.
    explicit ZVJobProperties(CFDictionaryRef information);
    virtual ~ZVJobProperties();
    ZVJobProperties(ZVJobProperties const&) = delete;
    ZVJobProperties& operator=(ZVJobProperties const&) = delete;

    bool IsJobCostDetermined() const;
    bool IsAccountBalanceDetermined() const;
    double GetJobCost() const;
    double GetAccountBalance() const;
    // Borrowed; null when missing.
    CFStringRef GetDocumentName() const;
    CFStringRef GetReadableDocumentDetails() const;

    // "Cost Unknown", the cost with precision decimals and the units
    // ("1.500 EUR"), or, without units, the currency symbol and two
    // decimals ("$1.50"). A null symbol takes the locale's. Symbol and
    // decimal separator are the user's locale's ("€1,50" for a German
    // user), read for this call only. The caller releases.
    CFStringRef CreateCostText(CFStringRef units, long precision, CFStringRef currencySymbol = nullptr) const;
    // "Balance Unknown", the balance as the cost with units, or two
    // decimals alone.
    CFStringRef CreateBalanceText(CFStringRef units, long precision) const;

    // The user's locale's currency symbol cut to what 3 Mac Roman bytes
    // hold; "$" when the locale has none. The caller releases.
    static CFStringRef CopyLocaleCurrencySymbol();

private:
    zvCFRef<CFDictionaryRef> m_information;
};
