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

    // "Cost unknown", or the cost as the reader's locale writes it (its
    // LC_ALL, LC_MONETARY or LANG): as money when the units are a currency
    // code ("EUR": "1,50 €" in Germany, "€1.50" in the US), with that
    // currency's digits; else with precision decimals and the units
    // ("1,500 kWh"); without units, as money in the currency the shared
    // preferences name. A value that is not a finite amount (NaN, infinity,
    // past a double's cents) reads as unknown. The caller releases.
    CFStringRef CreateCostText(CFStringRef units, long precision) const;
    // "Balance unknown", or the balance written as the cost is.
    CFStringRef CreateBalanceText(CFStringRef units, long precision) const;

private:
    zvCFRef<CFDictionaryRef> m_information;
};
