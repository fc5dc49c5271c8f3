// The texts of a cost preview from the routing server's job information.
#include "JobProperties/ZVJobProperties.h"
#include "CFTestSupport.h"
#include "ChildProcess.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "ZVXML_Parser.h"
#include "zvCFRef.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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

zvCFRef<CFStringRef> unitsText(char const* units)
{
    return zvCFRef(zvCFAssume,
                   units != nullptr ? CFStringCreateWithCString(nullptr, units, kCFStringEncodingUTF8) : nullptr);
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
        char const* cost;
        char const* balance;
    } const cases[] = {
        {"units and precision 3", known, "EUR", 3, "1.500 EUR", "7.250 EUR"},
        {"units and precision 2", known, "CHF", 2, "1.50 CHF", "7.25 CHF"},
        {"precision 0", known, "EUR", 0, "2 EUR", "7 EUR"},
        {"a precision below 0 writes none", known, "EUR", -4, "2 EUR", "7 EUR"},
        {"a precision past a double's digits is cut", known, "EUR", 40, "1.50000000000000000 EUR",
         "7.25000000000000000 EUR"},
        {"no units: the C locale has no currency, dollars stand in", known, nullptr, 3, "$1.50", "$7.25"},
        {"empty units are no units", known, "", 3, "$1.50", "$7.25"},
        {"a debt in dollars",
         "<AccountBalanceDetermined>1</AccountBalanceDetermined><AccountBalance>-3.5</AccountBalance>", nullptr, 2,
         "Cost Unknown", "$-3.50"},
        {"nothing determined", "<JobCost>1.5</JobCost><AccountBalance>7.25</AccountBalance>", "EUR", 2, "Cost Unknown",
         "Balance Unknown"},
        {"determined as 0",
         "<JobCostDetermined>0</JobCostDetermined><AccountBalanceDetermined>0"
         "</AccountBalanceDetermined>",
         nullptr, 2, "Cost Unknown", "Balance Unknown"},
        {"missing amounts",
         "<JobCostDetermined>1</JobCostDetermined><AccountBalanceDetermined>1"
         "</AccountBalanceDetermined>",
         "EUR", 2, "0.00 EUR", "0.00 EUR"},
    };
    for (Case const& c : cases) {
        zvCFRef const info = information(c.fields);
        ZVJobProperties const properties(info.get());
        zvCFRef const units = unitsText(c.units);
        EXPECT_EQ(owned(properties.CreateCostText(units.get(), c.precision)), c.cost) << c.name;
        EXPECT_EQ(owned(properties.CreateBalanceText(units.get(), c.precision)), c.balance) << c.name;
    }
}

// The six locales, made in a scratch folder so that the machine need not
// have them installed; made once and side by side, as localedef takes
// seconds each.
class UsersLocale : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_folder = std::make_unique<zvtest::TempDir>();
        std::vector<std::unique_ptr<zvtest::ChildProcess>> makers;
        for (char const* name : {"de_DE", "fr_FR", "zh_CN", "ja_JP", "en_US", "en_GB"})
            makers.push_back(std::make_unique<zvtest::ChildProcess>(
                std::vector<std::string>{"localedef", "-i", name, "-f", "UTF-8", s_folder->file(name) + ".UTF-8"}));
        for (auto const& maker : makers)
            maker->wait();
    }
    static void TearDownTestSuite() { s_folder.reset(); }
    static bool made(std::string const& locale)
    {
        return std::filesystem::exists(s_folder->file(locale) + "/LC_MONETARY");
    }

    static std::unique_ptr<zvtest::TempDir> s_folder;
    zvtest::ScopedEnv const m_path{"LOCPATH", s_folder->path().c_str()};
    zvtest::ScopedEnv const m_all{"LC_ALL", nullptr};
    zvtest::ScopedEnv const m_monetary{"LC_MONETARY", nullptr};
    zvtest::ScopedEnv const m_numeric{"LC_NUMERIC", nullptr};
};
std::unique_ptr<zvtest::TempDir> UsersLocale::s_folder;

// Each row is what a reader of that locale writes, as glibc's locale data
// has it: the symbol after the amount with a (no-break) space in Germany and
// France, where the French group thousands with a narrow no-break space;
// before it, unspaced, in China, Japan, the US and Britain, with the
// fullwidth yen sign the Chinese and Japanese data give and whole yen only;
// the minus before the symbol in English, after it in China and Japan.
// Units from the server keep the server's precision and the reader's
// separators.
TEST_F(UsersLocale, AmountsAreWrittenInTheUsersOwnFormWhileNumbersAreStillReadTheCWay)
{
    zvCFRef const info = information("<JobCostDetermined>1</JobCostDetermined><JobCost>1.5</JobCost>"
                                     "<AccountBalanceDetermined>1</AccountBalanceDetermined>"
                                     "<AccountBalance>-1234.25</AccountBalance>");
    ZVJobProperties const properties(info.get());
    struct Case
    {
        char const* locale;
        char const* cost;
        char const* balance;
        char const* costInUnits; // EUR, precision 3
        char const* balanceInUnits;
    } const cases[] = {
        {"de_DE.UTF-8", "1,50\u00A0€", "-1.234,25\u00A0€", "1,500 EUR", "-1.234,250 EUR"},
        {"fr_FR.UTF-8", "1,50\u00A0€", "-1\u202F234,25\u00A0€", "1,500 EUR", "-1\u202F234,250 EUR"},
        {"zh_CN.UTF-8", "\uFFE51.50", "\uFFE5-1,234.25", "1.500 EUR", "-1,234.250 EUR"},
        {"ja_JP.UTF-8", "\uFFE52", "\uFFE5-1,234", "1.500 EUR", "-1,234.250 EUR"},
        {"en_US.UTF-8", "$1.50", "-$1,234.25", "1.500 EUR", "-1,234.250 EUR"},
        {"en_GB.UTF-8", "£1.50", "-£1,234.25", "1.500 EUR", "-1,234.250 EUR"},
    };
    zvCFRef const euros = unitsText("EUR");
    for (Case const& c : cases) {
        SCOPED_TRACE(c.locale);
        if (!made(c.locale)) {
            ADD_FAILURE() << "localedef cannot make " << c.locale;
            continue;
        }
        zvtest::ScopedEnv const language("LANG", c.locale);
        EXPECT_EQ(owned(properties.CreateCostText(nullptr, 2)), c.cost);
        EXPECT_EQ(owned(properties.CreateBalanceText(nullptr, 2)), c.balance);
        EXPECT_EQ(owned(properties.CreateCostText(euros.get(), 3)), c.costInUnits);
        EXPECT_EQ(owned(properties.CreateBalanceText(euros.get(), 3)), c.balanceInUnits);
    }
    // What the servers send is still read with a point, here and after.
    EXPECT_DOUBLE_EQ(properties.GetJobCost(), 1.5);
    EXPECT_DOUBLE_EQ(std::strtod("2.75", nullptr), 2.75);
    char written[16];
    std::snprintf(written, sizeof written, "%.2f", 0.5);
    EXPECT_STREQ(written, "0.50");
}

// An English desktop with the money of another country.
TEST_F(UsersLocale, TheMonetaryCategoryWinsOverTheLanguage)
{
    if (!made("de_DE.UTF-8"))
        GTEST_SKIP() << "localedef cannot make de_DE.UTF-8 here";
    zvtest::ScopedEnv const language("LANG", "en_US.UTF-8");
    zvtest::ScopedEnv const monetary("LC_MONETARY", "de_DE.UTF-8");
    zvCFRef const info = information("<JobCostDetermined>1</JobCostDetermined><JobCost>1.5</JobCost>");
    EXPECT_EQ(owned(ZVJobProperties(info.get()).CreateCostText(nullptr, 2)), "1,50\u00A0€");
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

} // namespace
