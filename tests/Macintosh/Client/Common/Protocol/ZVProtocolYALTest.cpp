/*
 * Checks ZVProtocol_YAL against the fake transport of the zvtest::ServerProtocolTest fixture. Each
 * call should POST one XML body to its own path on the configured server, and the answers the fake
 * gives should be parsed into the call's out-parameters. The fixture's factory records every
 * request and every connection made, and it answers by path. answer and answerOk prime those
 * answers, and traceHolds checks the trace text. The cases cover request bodies and their
 * escaping, enciphered pins kept out of the trace, item-list and escaped-markup parse rules,
 * out-parameters after failures, the latch once the server reports itself unavailable, and the
 * logo download.
 */
#include "ServerProtocolTest.h"
#include "ZVParameterDecrypter.h"
#include "ZVProtocol_YAL.h"
#include "zvCFRef.h"

#include <functional>

namespace {

using zvtest::textAt;

// Every test gets a fresh ZVProtocol_YAL built from the server name and site below.
class YALTest : public zvtest::ServerProtocolTest
{
protected:
    // The server's answer for the request's path with errcode 0.
    void answerOk(std::string const& path, std::string const& inner) { answer(path, "<errcode>0</errcode>" + inner); }

    // Members initialise in declaration order, so server and site must stay above yal, whose
    // constructor reads their get() values.
    zvCFRef<CFStringRef> const server{zvCFAssume, zvtest::newString("yal.example")};
    // The site holds an ampersand, so the request bodies must show it escaped as "North &amp;
    // South".
    zvCFRef<CFStringRef> const site{zvCFAssume, zvtest::newString("North & South")};
    ZVProtocol_YAL yal{server.get(), site.get()};
    // A value no call is expected to produce, so a test can tell whether a call wrote the error
    // code (see DeleteEnumOfZeroSendsNothing).
    unsigned int error = 4242;
    CFStringRef errorText = nullptr;
};

// The deciphered text between <tag> and </tag> of the body.
std::string decipheredElement(std::string const& body, std::string const& tag)
{
    // Only the first opening and first closing tag are used; either one absent gives "<missing>",
    // which no real pin in these tests equals.
    std::string const open = "<" + tag + ">";
    auto const start = body.find(open);
    auto const end = body.find("</" + tag + ">");
    if (start == std::string::npos || end == std::string::npos)
        return "<missing>";
    ZVParameterDecrypter decrypter;
    std::string text;
    std::string const cipher = body.substr(start + open.size(), end - start - open.size());
    // "<undecipherable>" stands for a nonzero result from either Decrypt or GetData, so a pin sent
    // in the clear fails the comparison instead of passing.
    return decrypter.Decrypt(cipher) == 0 && decrypter.GetData(text) == 0 ? text : "<undecipherable>";
}

// Table test: each case makes exactly one call with fixed inputs, then checks for a single POST
// with the exact path and body, and checks that the newest connection targets the fixture's server
// on port 2910.
TEST_F(YALTest, EveryRequestPostsItsBodyToItsPath)
{
    zvCFRef const en(zvCFAssume, zvtest::newString("EN"));
    zvCFRef const user(zvCFAssume, zvtest::newString("ann"));
    // The angle brackets must reach the body as &lt;2&gt;.
    zvCFRef const printer(zvCFAssume, zvtest::newString("Floor<2>"));
    zvCFRef const app(zvCFAssume, zvtest::newString("Writer"));
    zvCFRef const search(zvCFAssume, zvtest::newString("ab"));
    // The ampersand must reach the body as R&amp;D inside the cbinfolist item.
    zvCFRef const code(zvCFAssume, zvtest::newString("R&D"));
    zvCFRef const type(zvCFAssume, zvtest::newString("ct1"));
    struct Case
    {
        char const* name;
        std::function<void(ZVProtocol_YAL&)> call;
        std::string path;
        std::string body;
    } const cases[] = {
        {"default configuration",
         [&](ZVProtocol_YAL& p) {
             long expiry = 0;
             CFDictionaryRef style = nullptr;
             CFStringRef id = nullptr, mode = nullptr;
             bool logo = false;
             // Only the request is checked here; the out-parameters are discarded.
             p.GetDefaultConfiguration(en.get(), error, errorText, expiry, style, id, mode, logo);
         },
         "/Public/cb/getcbsettings",
         "<Request><langcode>EN</langcode><cbsettings><item0>1</item0><item1>2</item1><item2>5</item2>"
         "<item3>11</item3></cbsettings></Request>"},
        {"configuration with the site",
         [&](ZVProtocol_YAL& p) {
             long mode = 0;
             CFDictionaryRef style = nullptr;
             CFStringRef id = nullptr;
             p.GetConfiguration(en.get(), user.get(), printer.get(), app.get(), error, errorText, mode, style, id);
         },
         "/Public/cb/gettrackinginfo",
         "<Request><langcode>EN</langcode><username>ann</username><devicename>Floor&lt;2&gt;</devicename>"
         "<devicetype>prq</devicetype><devsitename>North &amp; South</devsitename><appname>Writer</appname>"
         "</Request>"},
        {"billing codes, no search, no maximum",
         [&](ZVProtocol_YAL& p) {
             unsigned int id = 0;
             CFArrayRef codes = nullptr;
             // With no search text and a maximum of 0, the body leaves out maxnumitems,
             // sqlcondition and sqlparamlist, and it sends orderbyexp 1.
             p.GetBillingCodes(user.get(), 0, nullptr, true, true, error, errorText, id, codes);
         },
         "/Public/acc/enumbc",
         "<Request><username>ann</username><props><item0>bc.name</item0><item1>bc.description</item1></props>"
         "<orderbyexp>1</orderbyexp></Request>"},
        {"billing codes containing ab by name",
         [&](ZVProtocol_YAL& p) {
             unsigned int id = 0;
             CFArrayRef codes = nullptr;
             // Adding the search text "ab" adds a parameterised LIKE condition whose value is
             // %ab%, passed as a SQL_C_WCHAR parameter rather than spliced into the SQL.
             p.GetBillingCodes(user.get(), 0, search.get(), true, true, error, errorText, id, codes);
         },
         "/Public/acc/enumbc",
         "<Request><username>ann</username><sqlcondition>bc.name LIKE ?</sqlcondition><sqlparamlist><item0>"
         "<type>SQL_C_WCHAR</type><value>%ab%</value></item0></sqlparamlist><props><item0>bc.name</item0>"
         "<item1>bc.description</item1></props><orderbyexp>1</orderbyexp></Request>"},
        {"billing codes starting with ab by description, at most 25",
         [&](ZVProtocol_YAL& p) {
             unsigned int id = 0;
             CFArrayRef codes = nullptr;
             // Compared with the case above, both flags switch to false together: the column
             // becomes bc.description, the pattern becomes ab% and orderbyexp becomes 2. A nonzero
             // maximum of 25 adds maxnumitems.
             p.GetBillingCodes(user.get(), 25, search.get(), false, false, error, errorText, id, codes);
         },
         "/Public/acc/enumbc",
         "<Request><username>ann</username><maxnumitems>25</maxnumitems><sqlcondition>bc.description LIKE ?"
         "</sqlcondition><sqlparamlist><item0><type>SQL_C_WCHAR</type><value>ab%</value></item0></sqlparamlist>"
         "<props><item0>bc.name</item0><item1>bc.description</item1></props><orderbyexp>2</orderbyexp></Request>"},
        {"more billing codes",
         [&](ZVProtocol_YAL& p) {
             bool more = false;
             CFArrayRef codes = nullptr;
             // 4000000000 is above the signed 32-bit range, so the body must print the id
             // unsigned. Unlike in GetBillingCodes, a maximum of 0 is still sent.
             p.GetMoreBillingCodes(4000000000u, 0, error, errorText, more, codes);
         },
         "/User/enums/getitems", "<Request><enumid>4000000000</enumid><maxnumitems>0</maxnumitems></Request>"},
        {"validate a billing code",
         [&](ZVProtocol_YAL& p) { p.ValidateBillingCode(user.get(), code.get(), type.get(), error, errorText); },
         "/Public/acc/validatecbinfo",
         "<Request><username>ann</username><cbinfolist><item0><name>R&amp;D</name><type>ct1</type></item0>"
         "</cbinfolist></Request>"},
        {"amount units",
         [&](ZVProtocol_YAL& p) {
             CFStringRef currency = nullptr;
             long precision = 0;
             // The SQL query in the expected body is fixed text, and no caller input reaches it.
             p.GetAmountUnitSettings(error, errorText, currency, precision);
         },
         "/GenericNonUser/misc/execselect",
         "<Request><sqlquery>SELECT attribute,attrvalue FROM yal_config WHERE system IS NULL AND subsystem1 = "
         "'YAL' AND (attribute = 'CurrencyISO4217' OR attribute = 'Precision');</sqlquery><autoenum>0</autoenum>"
         "</Request>"},
        {"delete an enumeration", [&](ZVProtocol_YAL& p) { p.zvDeleteEnum(77, error, errorText); },
         "/User/enums/delenum", "<Request><enumid>77</enumid></Request>"},
    };
    // SCOPED_TRACE labels any failure with the case name. The request log is cleared so that the
    // size check counts only this case's call.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        factory->requests.clear();
        c.call(yal);
        // ASSERT stops this case before requests[0] is indexed when nothing was sent.
        ASSERT_EQ(factory->requests.size(), 1u);
        EXPECT_EQ(factory->requests[0].method, "POST");
        EXPECT_EQ(factory->requests[0].path, c.path);
        EXPECT_EQ(factory->requests[0].body, c.body);
        ASSERT_FALSE(factory->made.empty());
        // made.back() is the connection opened most recently, the one this case's call used.
        EXPECT_STREQ(factory->made.back().Server(), "yal.example");
        EXPECT_EQ(factory->made.back().Port(), 2910);
    }
}

TEST_F(YALTest, LoginSendsThePinsEncipheredAndNeverTracesThem)
{
    // The primed answer lets Login succeed and return one account.
    answerOk("/Public/acc/getaccinfo", "<accounts><item0><name>ann</name><valtype>usr</valtype></item0></accounts>");
    zvCFRef const primary(zvCFAssume, zvtest::newString("918273"));
    // The secondary pin holds & and <, so the test shows that enciphering, not XML escaping,
    // carries these characters to the server.
    zvCFRef const secondary(zvCFAssume, zvtest::newString("a&<b"));
    CFArrayRef accounts = nullptr;
    ASSERT_EQ(yal.Login(primary.get(), secondary.get(), error, errorText, accounts), 0);
    // Login hands ownership of accounts to the caller; the zvCFRef releases it at scope end.
    zvCFRef const owner(zvCFAssume, accounts);

    ASSERT_EQ(factory->requests.size(), 1u);
    std::string const& body = factory->requests[0].body;
    EXPECT_EQ(factory->requests[0].path, "/Public/acc/getaccinfo");
    // rfind with position 0 is a starts-with check: the body must open with the primarypin
    // element.
    EXPECT_EQ(body.rfind("<Request><primarypin>", 0), 0u) << body;
    EXPECT_EQ(decipheredElement(body, "primarypin"), "918273");
    EXPECT_EQ(decipheredElement(body, "secondarypin"), "a&<b");
    // The plain primary pin must not appear anywhere in the body, only its ciphertext.
    EXPECT_EQ(body.find("918273"), std::string::npos);
    // The trace must hold neither pin, nor even the element name that would mark where one was
    // sent.
    for (char const* secret : {"918273", "a&<b", "primarypin"})
        EXPECT_FALSE(traceHolds(secret)) << secret;
    ASSERT_NE(accounts, nullptr);
    ASSERT_EQ(CFArrayGetCount(accounts), 1);
    EXPECT_EQ(textAt(static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(accounts, 0)), "valtype"), "usr");
}

// Item lists end at the first gap or at the count the server gives;
// escaped markup becomes part of the tree only where the request unfolds.
TEST_F(YALTest, AnswersAreReadByTheParseRules)
{
    // The items are item0, item1 and item3: the list stops at the missing item2, so two accounts
    // are expected. After XML decoding the name is "A &lt;B&gt;", and the accounts answer does not
    // decode it again.
    answerOk("/Public/acc/getaccinfo", "<accounts><item0><name>A &amp;lt;B&amp;gt;</name></item0><item1><name>C</name>"
                                       "</item1><item3><name>gap</name></item3></accounts>");
    CFArrayRef accounts = nullptr;
    // Null pins are accepted here, since the fake answers whatever is sent.
    ASSERT_EQ(yal.Login(nullptr, nullptr, error, errorText, accounts), 0);
    zvCFRef const accountsOwner(zvCFAssume, accounts);
    ASSERT_NE(accounts, nullptr);
    ASSERT_EQ(CFArrayGetCount(accounts), 2);
    EXPECT_EQ(textAt(static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(accounts, 0)), "name"), "A &lt;B&gt;");

    // Three items are given, but numitemsret says 2, so the third is not read.
    answerOk("/Public/acc/enumbc", "<enumid>31</enumid><numitemsret>2</numitemsret><enumitems><item0><name>a</name>"
                                   "</item0><item1><name>b</name></item1><item2><name>c</name></item2></enumitems>");
    unsigned int enumId = 0;
    CFArrayRef codes = nullptr;
    ASSERT_EQ(yal.GetBillingCodes(nullptr, 0, nullptr, false, true, error, errorText, enumId, codes), 0);
    zvCFRef const codesOwner(zvCFAssume, codes);
    EXPECT_EQ(enumId, 31u);
    ASSERT_NE(codes, nullptr);
    EXPECT_EQ(CFArrayGetCount(codes), 2) << "no more than numitemsret";

    // popupstyle is escaped markup that this call unfolds. XML decoding gives "<title>Pick &amp;
    // go</title>", and parsing that again gives a dictionary whose title is "Pick & go".
    answerOk("/Public/cb/gettrackinginfo", "<trackingmode>3</trackingmode><popupstyle>&lt;title&gt;Pick &amp;amp; go"
                                           "&lt;/title&gt;</popupstyle><popupstyleid>p7</popupstyleid>");
    long mode = 0;
    CFDictionaryRef style = nullptr;
    CFStringRef styleId = nullptr;
    ASSERT_EQ(yal.GetConfiguration(nullptr, nullptr, nullptr, nullptr, error, errorText, mode, style, styleId), 0);
    zvCFRef const styleOwner(zvCFAssume, style);
    zvCFRef const idOwner(zvCFAssume, styleId);
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(textAt(style, "title"), "Pick & go");
    EXPECT_EQ(utf8Of(styleId), "p7");
}

TEST_F(YALTest, DefaultConfigurationReadsItsFourSettings)
{
    // The four settings are spread over item0 to item3: item1 carries both the style markup and
    // its id, and the style markup is unfolded into a dictionary as in gettrackinginfo.
    answerOk("/Public/cb/getcbsettings",
             "<cbsettings><item0><loginexpiry>15</loginexpiry></item0><item1><popupstyle>&lt;a&gt;1&lt;/a&gt;"
             "</popupstyle><popupstyleid>s2</popupstyleid></item1><item2><defprocbtrackmode>opt</defprocbtrackmode>"
             "</item2><item3><usecustomlogo>1</usecustomlogo></item3></cbsettings>");
    long expiry = 0;
    CFDictionaryRef style = nullptr;
    CFStringRef id = nullptr, mode = nullptr;
    bool logo = false;
    ASSERT_EQ(yal.GetDefaultConfiguration(nullptr, error, errorText, expiry, style, id, mode, logo), 0);
    // The three created objects differ in type; holding them as zvCFRef<CFTypeRef> lets one array
    // release them all.
    zvCFRef<CFTypeRef> const owners[] = {zvCFRef<CFTypeRef>(zvCFAssume, style), zvCFRef<CFTypeRef>(zvCFAssume, id),
                                         zvCFRef<CFTypeRef>(zvCFAssume, mode)};
    EXPECT_EQ(expiry, 15);
    EXPECT_EQ(textAt(style, "a"), "1");
    EXPECT_EQ(utf8Of(id), "s2");
    EXPECT_EQ(utf8Of(mode), "opt");
    EXPECT_TRUE(logo);
}

// A transport failure on this path: the call passes the fake's result 11 through and sets error to
// 999.
TEST_F(YALTest, DefaultConfigurationWithoutAnAnswerKeepsTheCallersSettings)
{
    factory->answerByPath["/Public/cb/getcbsettings"].result = 11;
    long expiry = 9;
    // The non-null pointer 1 is never dereferenced; it only shows whether the call overwrote style
    // and id with nullptr.
    auto style = reinterpret_cast<CFDictionaryRef>(1);
    auto id = reinterpret_cast<CFStringRef>(1);
    CFStringRef mode = CFSTR("kept");
    bool logo = true;
    EXPECT_EQ(yal.GetDefaultConfiguration(nullptr, error, errorText, expiry, style, id, mode, logo), 11);
    EXPECT_EQ(error, 999u);
    EXPECT_EQ(style, nullptr);
    EXPECT_EQ(id, nullptr);
    // On failure, expiry, mode and logo keep the caller's values, while style and id are cleared.
    // Releasing the CFSTR constant in mode is never needed.
    EXPECT_EQ(expiry, 9);
    EXPECT_EQ(utf8Of(mode), "kept");
    EXPECT_TRUE(logo);
}

// An absent moredataavail counts as more data. 0 counts as none, and any other number, such as 7,
// counts as more.
TEST_F(YALTest, MoreDataUnlessTheServerSaysZero)
{
    struct Case
    {
        char const* element;
        bool more;
    } const cases[] = {
        {"", true},
        {"<moredataavail>0</moredataavail>", false},
        {"<moredataavail>1</moredataavail>", true},
        {"<moredataavail>7</moredataavail>", true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.element);
        answerOk("/User/enums/getitems", std::string(c.element) + "<numitemsret>1</numitemsret><enumitems><item0>"
                                                                  "<name>x</name></item0></enumitems>");
        // more starts opposite to the expected value, so a call that left it alone would fail.
        bool more = !c.more;
        CFArrayRef codes = nullptr;
        ASSERT_EQ(yal.GetMoreBillingCodes(5, 10, error, errorText, more, codes), 0);
        zvCFRef const owner(zvCFAssume, codes);
        EXPECT_EQ(more, c.more);
        ASSERT_NE(codes, nullptr);
        EXPECT_EQ(CFArrayGetCount(codes), 1);
    }
}

// Precision values 0 to 4 are kept. 7, -1, a row with no attrvalue, and a row read after a gap
// (item2 with no item1) all give 2. Rows may come in any order.
TEST_F(YALTest, PrecisionOutsideZeroToFourIsTwo)
{
    struct Case
    {
        char const* rows;
        char const* currency;
        long precision;
    } const cases[] = {
        {"<item0><attribute>CurrencyISO4217</attribute><attrvalue>EUR</attrvalue></item0>"
         "<item1><attribute>Precision</attribute><attrvalue>3</attrvalue></item1>",
         "EUR", 3},
        {"<item0><attribute>Precision</attribute><attrvalue>7</attrvalue></item0>"
         "<item1><attribute>CurrencyISO4217</attribute><attrvalue>CHF</attrvalue></item1>",
         "CHF", 2},
        {"<item0><attribute>Precision</attribute><attrvalue>0</attrvalue></item0>", "<null>", 0},
        {"<item0><attribute>Precision</attribute><attrvalue>-1</attrvalue></item0>", "<null>", 2},
        {"<item0><attribute>Precision</attribute></item0>", "<null>", 2},
        {"<item0><attribute>Other</attribute><attrvalue>4</attrvalue></item0>"
         "<item2><attribute>Precision</attribute><attrvalue>4</attrvalue></item2>",
         "<null>", 2},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.rows);
        answerOk("/GenericNonUser/misc/execselect", std::string("<enumitems>") + c.rows + "</enumitems>");
        CFStringRef currency = nullptr;
        // -5 is outside every expected value, so each case shows that the call wrote precision.
        long precision = -5;
        ASSERT_EQ(yal.GetAmountUnitSettings(error, errorText, currency, precision), 0);
        zvCFRef const owner(zvCFAssume, currency);
        EXPECT_EQ(utf8Of(currency), c.currency);
        EXPECT_EQ(precision, c.precision);
    }
}

// The call returns 0 in every case: the return value reports the exchange, while error and
// errorText come from the answer's errcode and errstr. Without an errcode the error is 999999, and
// the trace still names it.
TEST_F(YALTest, ErrorCodeAndTextComeFromTheAnswer)
{
    struct Case
    {
        char const* inner;
        unsigned int error;
        char const* text;
        char const* logged;
    } const cases[] = {
        {"<errcode>0</errcode>", 0, "<null>", nullptr},
        {"<errcode>525</errcode><errstr>use the cache</errstr>", 525, "use the cache",
         "ZVProtocol_YAL::CallServer: YAL_ErrCode = 525 YAL_ErrMsg = 'use the cache'"},
        {"<errcode>52851</errcode>", 52851, "<null>",
         "ZVProtocol_YAL::CallServer: YAL_ErrCode = 52851 YAL_ErrMsg = ''"},
        {"<other>1</other>", 999999, "<null>", "YAL_ErrCode = 999999"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.inner);
        // answer rather than answerOk, since each case supplies its own errcode.
        answer("/Public/acc/validatecbinfo", c.inner);
        CFStringRef text = nullptr;
        EXPECT_EQ(yal.ValidateBillingCode(nullptr, nullptr, nullptr, error, text), 0);
        zvCFRef const owner(zvCFAssume, text);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(utf8Of(text), c.text);
        if (c.logged != nullptr) {
            EXPECT_TRUE(traceHolds(c.logged));
        }
    }
}

TEST_F(YALTest, UnavailableServerIsNotAskedAgain)
{
    // When the transport reports kUnavailable, the first call returns 70081 and sets error to 999.
    // It latches IsAvailable to false without yet tracing the exit message.
    factory->answer.result = ZVProtocol_YAL::kUnavailable;
    EXPECT_EQ(yal.ValidateBillingCode(nullptr, nullptr, nullptr, error, errorText), 70081);
    EXPECT_EQ(error, 999u);
    EXPECT_FALSE(yal.IsAvailable());
    EXPECT_FALSE(traceHolds("YAL is not available - exiting."));

    // Restoring a good answer does not undo the latch. Later calls return 75000, reset their
    // out-parameters, send nothing and trace the exit message.
    factory->answer.result = 0;
    answerOk("/User/enums/getitems", "");
    bool more = true;
    CFArrayRef codes = nullptr;
    EXPECT_EQ(yal.GetMoreBillingCodes(5, 0, error, errorText, more, codes), 75000);
    EXPECT_EQ(error, 75000u);
    EXPECT_FALSE(more);
    EXPECT_EQ(codes, nullptr);
    EXPECT_EQ(yal.GetLogoFile(), nullptr);
    EXPECT_EQ(factory->requests.size(), 1u) << "no traffic once unavailable";
    EXPECT_TRUE(traceHolds("YAL is not available - exiting."));
}

TEST_F(YALTest, LogoUnavailabilityLatchesToo)
{
    // GetLogoFile sets the same latch, even though it returns only a dictionary and no error code.
    factory->answer.result = ZVProtocol_YAL::kUnavailable;
    EXPECT_EQ(yal.GetLogoFile(), nullptr);
    EXPECT_FALSE(yal.IsAvailable());
}

TEST_F(YALTest, DeleteEnumOfZeroSendsNothing)
{
    // An enumeration id of 0 is refused before any request: the call returns 0 and leaves error at
    // the fixture's 4242.
    EXPECT_EQ(yal.zvDeleteEnum(0, error, errorText), 0);
    EXPECT_TRUE(factory->requests.empty());
    EXPECT_EQ(error, 4242u) << "the error code is left alone";
    EXPECT_TRUE(traceHolds("inEnumID is invalid - exiting."));
}

TEST_F(YALTest, WithoutServerNameNothingIsSent)
{
    // Without a server name, Login returns -1 and error becomes 999 before any request. This does
    // not latch unavailability, so IsAvailable stays true.
    ZVProtocol_YAL nameless(nullptr, site.get());
    CFArrayRef accounts = nullptr;
    EXPECT_EQ(nameless.Login(nullptr, nullptr, error, errorText, accounts), -1);
    EXPECT_EQ(error, 999u);
    EXPECT_EQ(accounts, nullptr);
    EXPECT_EQ(nameless.GetLogoFile(), nullptr);
    EXPECT_TRUE(factory->requests.empty());
    EXPECT_TRUE(nameless.IsAvailable());
}

TEST_F(YALTest, TransportFailureGives999AndTheFailureValues)
{
    // An HTTP 500 status gives kHttpError and error 999. enumId and codes are reset from their
    // starting values 3 and 1, and availability is kept, unlike with kUnavailable.
    factory->answer.status = 500;
    unsigned int enumId = 3;
    auto codes = reinterpret_cast<CFArrayRef>(1);
    EXPECT_EQ(yal.GetBillingCodes(nullptr, 0, nullptr, false, true, error, errorText, enumId, codes),
              ZVProtocol_Transport::kHttpError);
    EXPECT_EQ(error, 999u);
    EXPECT_EQ(errorText, nullptr);
    EXPECT_EQ(enumId, 0u);
    EXPECT_EQ(codes, nullptr);
    EXPECT_TRUE(yal.IsAvailable());
}

TEST_F(YALTest, LogoIsAGetOfTheRawFile)
{
    // The logo is binary and includes a NUL byte, so it is built with an explicit length of 6 and
    // compared byte for byte.
    factory->answerByPath["/filetransfer_getfile/Logo/PrintoraLogo.png"].body = std::string("\x89PNG\0\x01", 6);
    zvCFRef const logo(zvCFAssume, yal.GetLogoFile());
    ASSERT_TRUE(logo);
    ASSERT_EQ(factory->requests.size(), 1u);
    EXPECT_EQ(factory->requests[0].method, "GET");
    // The GET still carries a one-space body.
    EXPECT_EQ(factory->requests[0].body, " ");
    // The raw file bytes come back as CFData under the "Response" key, not as parsed XML.
    auto const bytes = static_cast<CFDataRef>(CFDictionaryGetValue(logo.get(), CFSTR("Response")));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytesOf(bytes), std::string("\x89PNG\0\x01", 6));
}

} // namespace
