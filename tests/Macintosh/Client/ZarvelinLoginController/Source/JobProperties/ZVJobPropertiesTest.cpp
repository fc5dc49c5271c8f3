// The texts of a cost preview from the routing server's job information.
#include "JobProperties/ZVJobProperties.h"
#include "CFTestSupport.h"
#include "ChildProcess.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "ZVXML_Parser.h"
#include "zvCFRef.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

zvCFRef<CFDictionaryRef> information(std::string const& fields)
{
    std::string const xml = "<JobInformation>" + fields + "</JobInformation>";
    zvCFRef const document(zvCFAssume,
                           ZVXML_Parser::createDictionaryForXMLData(reinterpret_cast<unsigned char const*>(xml.data()),
                                                                    static_cast<long>(xml.size())));
    auto const inner = static_cast<CFDictionaryRef>(CFDictionaryGetValue(document.get(), CFSTR("JobInformation")));
    return zvCFRef(zvCFRetain, inner);
}

std::string owned(CFStringRef text)
{
    zvCFRef const owner(zvCFAssume, text);
    return utf8Of(text);
}

TEST(JobProperties, CostAndBalanceTextsFollowTheUnitsAndPrecision)
{
    // The C locale's conventions, whatever the user running the tests has.
    zvtest::ScopedEnv const all("LC_ALL", "C");
    char const known[] = "<JobCostDetermined>1</JobCostDetermined><JobCost>1.5</JobCost>"
                         "<AccountBalanceDetermined>1</AccountBalanceDetermined><AccountBalance>7.25</AccountBalance>";
    struct Case
    {
        char const* name;
        char const* fields;
        char const* units; // null: none
        long precision;
        char const* symbol; // null: the locale's
        char const* cost;
        char const* balance;
    } const cases[] = {
        {"units and precision 3", known, "EUR", 3, nullptr, "1.500 EUR", "7.250 EUR"},
        {"units and precision 2", known, "CHF", 2, nullptr, "1.50 CHF", "7.25 CHF"},
        {"precision 0", known, "EUR", 0, nullptr, "2 EUR", "7 EUR"},
        {"no units: the C locale has no symbol", known, nullptr, 3, nullptr, "$1.50", "7.25"},
        {"empty units: a symbol of its own", known, "", 3, "\xE2\x82\xAC",
         "\xE2\x82\xAC"
         "1.50",
         "7.25"},
        {"nothing determined", "<JobCost>1.5</JobCost><AccountBalance>7.25</AccountBalance>", "EUR", 2, nullptr,
         "Cost Unknown", "Balance Unknown"},
        {"determined as 0",
         "<JobCostDetermined>0</JobCostDetermined><AccountBalanceDetermined>0"
         "</AccountBalanceDetermined>",
         nullptr, 2, nullptr, "Cost Unknown", "Balance Unknown"},
        {"missing amounts",
         "<JobCostDetermined>1</JobCostDetermined><AccountBalanceDetermined>1"
         "</AccountBalanceDetermined>",
         "EUR", 2, nullptr, "0.00 EUR", "0.00 EUR"},
    };
    for (Case const& c : cases) {
        zvCFRef const info = information(c.fields);
        ZVJobProperties const properties(info.get());
        zvCFRef const units(zvCFAssume, c.units != nullptr
                                            ? CFStringCreateWithCString(nullptr, c.units, kCFStringEncodingUTF8)
                                            : nullptr);
        zvCFRef const symbol(zvCFAssume, c.symbol != nullptr
                                             ? CFStringCreateWithCString(nullptr, c.symbol, kCFStringEncodingUTF8)
                                             : nullptr);
        EXPECT_EQ(owned(properties.CreateCostText(units.get(), c.precision, symbol.get())), c.cost) << c.name;
        EXPECT_EQ(owned(properties.CreateBalanceText(units.get(), c.precision)), c.balance) << c.name;
    }
}

// A German user, with the locale made in a scratch folder so that the
// machine need not have it installed.
TEST(JobProperties, AmountsAreWrittenInTheUsersLocaleWhileNumbersAreStillReadTheCWay)
{
    zvtest::TempDir locales;
    std::string const german = locales.file("de_DE.UTF-8");
    zvtest::runChild("localedef", {"localedef", "-i", "de_DE", "-f", "UTF-8", german});
    if (!std::filesystem::exists(german + "/LC_MONETARY"))
        GTEST_SKIP() << "localedef cannot make de_DE.UTF-8 here";
    zvtest::ScopedEnv const path("LOCPATH", locales.path().c_str());
    zvtest::ScopedEnv const all("LC_ALL", nullptr);
    zvtest::ScopedEnv const monetary("LC_MONETARY", nullptr);
    zvtest::ScopedEnv const numeric("LC_NUMERIC", nullptr);
    zvtest::ScopedEnv const language("LANG", "de_DE.UTF-8");

    zvCFRef const info = information("<JobCostDetermined>1</JobCostDetermined><JobCost>1.5</JobCost>"
                                     "<AccountBalanceDetermined>1</AccountBalanceDetermined>"
                                     "<AccountBalance>7.25</AccountBalance>");
    ZVJobProperties const properties(info.get());
    struct Case
    {
        char const* name;
        char const* units;
        long precision;
        char const* cost;
        char const* balance;
    };
    for (Case const& c : {
             Case{"the locale's symbol and separator", nullptr, 2, "\u20AC1,50", "7,25"},
             Case{"units keep the separator", "EUR", 3, "1,500 EUR", "7,250 EUR"},
         }) {
        SCOPED_TRACE(c.name);
        zvCFRef const units(zvCFAssume, c.units != nullptr
                                            ? CFStringCreateWithCString(nullptr, c.units, kCFStringEncodingUTF8)
                                            : nullptr);
        EXPECT_EQ(owned(properties.CreateCostText(units.get(), c.precision)), c.cost);
        EXPECT_EQ(owned(properties.CreateBalanceText(units.get(), c.precision)), c.balance);
    }
    // What the servers send is still read with a point, here and after.
    EXPECT_DOUBLE_EQ(properties.GetJobCost(), 1.5);
    EXPECT_DOUBLE_EQ(std::strtod("2.75", nullptr), 2.75);
    char written[16];
    std::snprintf(written, sizeof written, "%.2f", 0.5);
    EXPECT_STREQ(written, "0.50");
}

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

TEST(JobProperties, TheLocaleCurrencySymbolFallsBackToTheDollar)
{
    EXPECT_EQ(owned(ZVJobProperties::CopyLocaleCurrencySymbol()), "$");
}

} // namespace
