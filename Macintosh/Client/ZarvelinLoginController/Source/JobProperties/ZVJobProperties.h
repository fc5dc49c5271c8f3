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

    // "Cost Unknown", or the cost with precision decimals and the units
    // ("1.500 EUR"), or, without units, in the user's currency as the
    // user's locale writes it (symbol of any script, its place, sign and
    // spacing, the locale's own digits: "1,50 €" in Germany, "$1.50" in
    // the US; "$" and two decimals when the locale has no currency).
    // Separators are always the user's locale's, read for this call only;
    // a no-break space joins an amount and its symbol. The caller releases.
    CFStringRef CreateCostText(CFStringRef units, long precision) const;
    // "Balance Unknown", or the balance written as the cost is.
    CFStringRef CreateBalanceText(CFStringRef units, long precision) const;

private:
    zvCFRef<CFDictionaryRef> m_information;
};
