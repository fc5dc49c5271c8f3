// The texts of a cost preview from the routing server's job information.
#include "JobProperties/ZVJobProperties.h"
#include "CFTestSupport.h"
#include "ScopedEnv.h"
#include "ZVXML_Parser.h"
#include "ZVZarvelinOfficePrefs.h"
#include "zvCFRef.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Wraps the fields in a JobInformation element and parses them. The inner dictionary comes from
// CFDictionaryGetValue, which does not give ownership, so it is retained to outlive the parsed
// document released on return.
zvCFRef<CFDictionaryRef> information(std::string const& fields)
{
    std::string const xml = "<JobInformation>" + fields + "</JobInformation>";
    zvCFRef const document(zvCFAssume,
                           ZVXML_Parser::createDictionaryForXMLData(reinterpret_cast<unsigned char const*>(xml.data()),
                                                                    static_cast<long>(xml.size())));
    auto const inner = static_cast<CFDictionaryRef>(CFDictionaryGetValue(document.get(), CFSTR("JobInformation")));
    return zvCFRef(zvCFRetain, inner);
}

// Takes ownership of a string from a Create method, so it is released once its UTF-8 has been
// read.
std::string owned(CFStringRef text)
{
    zvCFRef const owner(zvCFAssume, text);
    return utf8Of(text);
}

// Null units give a null reference, kept apart from empty units, which the table checks
// separately.
zvCFRef<CFStringRef> unitsText(char const* units)
{
    return zvCFRef(zvCFAssume,
                   units != nullptr ? CFStringCreateWithCString(nullptr, units, kCFStringEncodingUTF8) : nullptr);
}

// A currency code fixes its own digits: EUR ignores the precision, and JPY rounds 1.5 to ¥2 and
// 7.25 to ¥7. Other units follow the precision, with a no-break space before the units. Any
// precision above 17 is cut to 17 decimals.
TEST(JobProperties, CostAndBalanceTextsFollowTheUnitsAndPrecision)
{
    // The C locale's conventions, whatever the user running the tests has.
    zvtest::ScopedEnv const all("LC_ALL", "C");
    // Both amounts determined: a cost of 1.5 and a balance of 7.25.
    char const known[] = "<JobCostDetermined>1</JobCostDetermined><JobCost>1.5</JobCost>"
                         "<AccountBalanceDetermined>1</AccountBalanceDetermined><AccountBalance>7.25</AccountBalance>";
    // Units and precision are passed to both text methods; cost and balance are the texts expected
    // back.
    struct Case
    {
        char const* name;
        char const* fields;
        char const* units; // null: none
        long precision;
        char const* cost;
        char const* balance;
    } const cases[] = {
        {"a currency the server names keeps its own digits", known, "EUR", 3, "€1.50", "€7.25"},
        {"yen have no decimals", known, "JPY", 2, "¥2", "¥7"},
        {"other units take the server's decimals", known, "Credits", 3, "1.500\u00A0Credits", "7.250\u00A0Credits"},
        {"an unknown code is other units", known, "XYZ", 2, "1.50\u00A0XYZ", "7.25\u00A0XYZ"},
        {"three bytes that are no code are other units", known, "€", 2, "1.50\u00A0€", "7.25\u00A0€"},
        {"precision 0", known, "Credits", 0, "2\u00A0Credits", "7\u00A0Credits"},
        {"a precision below 0 writes none", known, "Credits", -4, "2\u00A0Credits", "7\u00A0Credits"},
        {"a precision past a double's digits is cut", known, "Credits", 40, "1.50000000000000000\u00A0Credits",
         "7.25000000000000000\u00A0Credits"},
        {"no units and no currency in the preferences: a number, no sign", known, nullptr, 3, "1.500", "7.250"},
        {"empty units are no units", known, "", 2, "1.50", "7.25"},
        {"a debt without a currency",
         "<AccountBalanceDetermined>1</AccountBalanceDetermined><AccountBalance>-3.5</AccountBalance>", nullptr, 2,
         "Cost unknown", "-3.50"},
        {"nothing determined", "<JobCost>1.5</JobCost><AccountBalance>7.25</AccountBalance>", "EUR", 2, "Cost unknown",
         "Balance unknown"},
        {"determined as 0",
         "<JobCostDetermined>0</JobCostDetermined><AccountBalanceDetermined>0"
         "</AccountBalanceDetermined>",
         nullptr, 2, "Cost unknown", "Balance unknown"},
        {"missing amounts",
         "<JobCostDetermined>1</JobCostDetermined><AccountBalanceDetermined>1"
         "</AccountBalanceDetermined>",
         "EUR", 2, "€0.00", "€0.00"},
    };
    // Each row parses its own fields and asks for both texts with the same units and precision.
    for (Case const& c : cases) {
        zvCFRef const info = information(c.fields);
        ZVJobProperties const properties(info.get());
        zvCFRef const units = unitsText(c.units);
        EXPECT_EQ(owned(properties.CreateCostText(units.get(), c.precision)), c.cost) << c.name;
        EXPECT_EQ(owned(properties.CreateBalanceText(units.get(), c.precision)), c.balance) << c.name;
    }
}

// What a reader of each locale sees of an amount in each currency: the
// currency is the server's (or the preferences'), never the reader's; its
// digits are the currency's; the symbol, its place and spacing, the sign
// and the separators are the reader's locale's. A value that is no amount
// of money is unknown.
TEST(JobProperties, AmountsAreWrittenInTheReadersFormOfTheirOwnCurrency)
{
    // With LC_ALL and LC_MONETARY cleared, the LANG set for each case chooses the locale.
    zvtest::ScopedEnv const all("LC_ALL", nullptr);
    zvtest::ScopedEnv const monetary("LC_MONETARY", nullptr);
    struct Case
    {
        // The cost is the JobCost text as the server sends it, and shown is the text expected.
        char const* locale;
        char const* units; // null: the preferences' currency
        char const* cost;
        char const* shown;
    } const cases[] = {
        {"de_DE.UTF-8", "USD", "1.5", "1,50\u00A0$"},
        {"de_DE.UTF-8", "EUR", "-1234.25", "-1.234,25\u00A0€"},
        {"de_DE.UTF-8", nullptr, "1.5", "1,50\u00A0€"},
        {"fr_FR.UTF-8", "EUR", "-1234.25", "-1\u202F234,25\u00A0€"},
        // Spanish groups only from five digits on, money and numbers alike.
        {"es_ES.UTF-8", "EUR", "-1234.25", "-1234,25\u00A0€"},
        {"es_ES.UTF-8", "EUR", "12345.5", "12.345,50\u00A0€"},
        {"es_ES.UTF-8", "Créditos", "1234.5", "1234,50\u00A0Créditos"},
        {"es_ES.UTF-8", "Créditos", "12345.5", "12.345,50\u00A0Créditos"},
        {"de_DE.UTF-8", "Credits", "1234.5", "1.234,50\u00A0Credits"},
        {"zh_CN.UTF-8", "CNY", "1.5", "¥1.50"},
        {"zh_CN.UTF-8", "USD", "1.5", "US$1.50"},
        {"ja_JP.UTF-8", "JPY", "1.5", "\uFFE52"},
        {"ja_JP.UTF-8", "JPY", "-0.4", "\uFFE50"},
        {"ja_JP.UTF-8", "USD", "0.4", "$0.40"},
        {"en_US.UTF-8", "EUR", "1.5", "€1.50"},
        {"en_GB.UTF-8", "GBP", "-1234.25", "-£1,234.25"},
        {"C.UTF-8", "EUR", "1.5", "€1.50"},
        {"C", nullptr, "1.5", "€1.50"},
        {"de_DE.UTF-8", "EUR", "nan", "Cost unknown"},
        {"de_DE.UTF-8", "EUR", "inf", "Cost unknown"},
        {"de_DE.UTF-8", nullptr, "-inf", "Cost unknown"},
        {"de_DE.UTF-8", "EUR", "1e300", "Cost unknown"},
        {"de_DE.UTF-8", "Credits", "1e300", "Cost unknown"},
        {"de_DE.UTF-8", "EUR", "90071992547410", "Cost unknown"},
        {"de_DE.UTF-8", "EUR", "90071992547409.9", "90.071.992.547.409,90\u00A0€"},
    };
    // Rows without units take EUR from the preferences; it is cleared after the loop so later
    // tests see no currency.
    ZVZarvelinOfficePrefs::zvSetCurrency("EUR");
    for (Case const& c : cases) {
        // Labels each failure with its locale, its units or "(preferences)", and the cost text.
        SCOPED_TRACE(std::string(c.locale) + " " + (c.units != nullptr ? c.units : "(preferences)") + " " + c.cost);
        // Set inside the loop so each case's LANG lasts only for that case.
        zvtest::ScopedEnv const language("LANG", c.locale);
        zvCFRef const info =
            information(std::string("<JobCostDetermined>1</JobCostDetermined><JobCost>") + c.cost + "</JobCost>");
        zvCFRef const units = unitsText(c.units);
        // Precision 2 throughout, yet JPY shows no decimals.
        EXPECT_EQ(owned(ZVJobProperties(info.get()).CreateCostText(units.get(), 2)), c.shown);
    }
    ZVZarvelinOfficePrefs::zvSetCurrency("");
    // What the servers send is still read with a point, here and after.
    zvtest::ScopedEnv const language("LANG", "de_DE.UTF-8");
    // strtod and %.2f follow the C library's numeric locale, so these checks expect the cost
    // formatting not to have left a comma-decimal locale in force.
    EXPECT_DOUBLE_EQ(std::strtod("2.75", nullptr), 2.75);
    char written[16];
    std::snprintf(written, sizeof written, "%.2f", 0.5);
    EXPECT_STREQ(written, "0.50");
}

// An English desktop with the money of another country.
TEST(JobProperties, TheMonetaryCategoryWinsOverTheLanguage)
{
    // LANG says English, but LC_MONETARY says German, and the German grouping and decimal comma
    // are what appear.
    zvtest::ScopedEnv const all("LC_ALL", nullptr);
    zvtest::ScopedEnv const language("LANG", "en_US.UTF-8");
    zvtest::ScopedEnv const monetary("LC_MONETARY", "de_DE.UTF-8");
    zvCFRef const info = information("<JobCostDetermined>1</JobCostDetermined><JobCost>1234.5</JobCost>");
    // Null units and no preferred currency give a bare number with no sign.
    EXPECT_EQ(owned(ZVJobProperties(info.get()).CreateCostText(nullptr, 2)), "1.234,50");
}

// Where neither the server nor the preferences name a currency (or the
// preferences name none that exists), an amount is the reader's number
// with no sign at all: a guessed currency would be a wrong price.
TEST(JobProperties, WithoutANamedCurrencyAnAmountIsTheReadersNumberWithoutASign)
{
    // An empty preference and "EURO", which no currency is named, both give the locale's plain
    // grouped number. French groups with U+202F.
    zvtest::ScopedEnv const all("LC_ALL", nullptr);
    zvtest::ScopedEnv const monetary("LC_MONETARY", nullptr);
    struct Case
    {
        char const* locale;
        char const* preferred;
        char const* shown;
    } const cases[] = {
        {"de_DE.UTF-8", "", "1.234,50"},
        {"zh_CN.UTF-8", "", "1,234.50"},
        {"fr_FR.UTF-8", "EURO", "1\u202F234,50"},
        {"en_US.UTF-8", "", "1,234.50"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " '" + c.preferred + "'");
        zvtest::ScopedEnv const language("LANG", c.locale);
        // Set for each case and cleared after the loop.
        ZVZarvelinOfficePrefs::zvSetCurrency(c.preferred);
        zvCFRef const info = information("<JobCostDetermined>1</JobCostDetermined><JobCost>1234.5</JobCost>");
        EXPECT_EQ(owned(ZVJobProperties(info.get()).CreateCostText(nullptr, 2)), c.shown);
    }
    ZVZarvelinOfficePrefs::zvSetCurrency("");
}

// The getters read the fields whether or not a Determined flag is present. A null dictionary gives
// a null name and a cost that is not determined.
TEST(JobProperties, DocumentTextsAndAmountsAreReadFromTheInformation)
{
    zvCFRef const info = information("<DocumentName>report.pdf</DocumentName>"
                                     "<ReadableDocumentDetails>3 pages, duplex</ReadableDocumentDetails>"
                                     "<JobCost>0.42</JobCost><AccountBalance>-3.5</AccountBalance>");
    ZVJobProperties const properties(info.get());
    EXPECT_EQ(utf8Of(properties.GetDocumentName()), "report.pdf");
    EXPECT_EQ(utf8Of(properties.GetReadableDocumentDetails()), "3 pages, duplex");
    EXPECT_DOUBLE_EQ(properties.GetJobCost(), 0.42);
    EXPECT_DOUBLE_EQ(properties.GetAccountBalance(), -3.5);
    ZVJobProperties const empty(nullptr);
    EXPECT_EQ(empty.GetDocumentName(), nullptr);
    EXPECT_FALSE(empty.IsJobCostDetermined());
}

} // namespace
