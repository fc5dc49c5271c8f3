/*
 * The tests run ZVProtocol_VOK against ServerProtocolTest's request factory. The factory records
 * each request (method, path, body) and each connection made (server, port). It returns a scripted
 * answer, either one for all requests in factory->answer or one per path set by answer(). VOKTest
 * builds a client for one host and presets retVal and message, so each test sees what a call
 * writes. The tests cover request paths and bodies, reading printers, jobs and server names, and
 * how RetVal, Message and failures reach the caller.
 */
#include "ServerProtocolTest.h"
#include "ZVProtocol_VOK.h"
#include "zvCFRef.h"

#include <functional>
#include <vector>

namespace {

using zvtest::textAt;

class VOKTest : public zvtest::ServerProtocolTest
{
protected:
    // host is declared before vok, so it is built first and destroyed last, and the string vok was
    // given outlives it.
    zvCFRef<CFStringRef> const host{zvCFAssume, zvtest::newString("vok.example")};
    ZVProtocol_VOK vok{host.get()};
    // Starts at 4242 so that a write to it shows.
    unsigned int retVal = 4242;
    CFStringRef message = nullptr;
};

std::vector<std::string> textsOf(CFArrayRef array)
{
    std::vector<std::string> texts;
    // A null array gives an empty list; each entry is read as a CFString.
    for (CFIndex n = 0; array != nullptr && n < CFArrayGetCount(array); ++n)
        texts.push_back(utf8Of(static_cast<CFStringRef>(CFArrayGetValueAtIndex(array, n))));
    return texts;
}

TEST_F(VOKTest, EveryRequestPostsItsBodyToItsPath)
{
    CFStringRef name = nullptr, address = nullptr, site = nullptr;
    CFDictionaryRef job = nullptr;
    long status = 0;
    CFArrayRef printers = nullptr;
    struct Case
    {
        char const* name;
        std::function<void(ZVProtocol_VOK&)> call;
        std::string path;
        std::string body;
    } const cases[] = {
        {"accounting server", [&](ZVProtocol_VOK& p) { p.GetYALAddress(retVal, message, name, address); },
         "/System/VOK/SettingsServices/GetYALName", "<Request></Request>"},
        {"site", [&](ZVProtocol_VOK& p) { p.GetSiteName(retVal, message, site); },
         "/System/VOK/SettingsServices/GetSiteName", "<Request></Request>"},
        {"reload", [&](ZVProtocol_VOK& p) { p.zvReloadPrefs(retVal, message); },
         "/System/VOK/SettingsServices/ReloadPrefs", "<Request></Request>"},
        {"job", [&](ZVProtocol_VOK& p) { p.GetJobPreviewInfo(3000000000u, retVal, message, job, status); },
         "/System/VOK/JobServices/GetJobs",
         "<Request><Filter><item0><FilterType>7</FilterType><FilterValue>3000000000</FilterValue></item0></Filter>"
         "</Request>"},
        {"release", [&](ZVProtocol_VOK& p) { p.ReleasePreviewJob(12, false, retVal, message); },
         "/System/VOK/JobServices/ReleaseCostPreviewJob",
         "<Request><VOKJobId>12</VOKJobId><Cancel>0</Cancel></Request>"},
        {"cancel", [&](ZVProtocol_VOK& p) { p.ReleasePreviewJob(12, true, retVal, message); },
         "/System/VOK/JobServices/ReleaseCostPreviewJob",
         "<Request><VOKJobId>12</VOKJobId><Cancel>1</Cancel></Request>"},
        {"printers", [&](ZVProtocol_VOK& p) { p.GetPrinters(retVal, message, printers); },
         "/System/VOK/PrinterServices/GetPrinters", "<Request></Request>"},
    };
    // Each call must post exactly once, to the given host on port 2938. The job id 3000000000,
    // past the signed 32-bit range, reaches the body unchanged, and the cancel flag is sent as 0
    // or 1.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        factory->requests.clear();
        c.call(vok);
        ASSERT_EQ(factory->requests.size(), 1u);
        EXPECT_EQ(factory->requests[0].method, "POST");
        EXPECT_EQ(factory->requests[0].path, c.path);
        EXPECT_EQ(factory->requests[0].body, c.body);
        EXPECT_STREQ(factory->made.back().Server(), "vok.example");
        EXPECT_EQ(factory->made.back().Port(), 2938);
    }
}

TEST_F(VOKTest, PrinterNamesAreUnescapedSortedAndNeverEmpty)
{
    // The answer mixes escaped names, an empty name, an item without PrinterName, and an index gap
    // before item6.
    answer("/System/VOK/PrinterServices/GetPrinters",
           "<RetVal>0</RetVal><Printers><item0><PrinterName>Color</PrinterName></item0><item1><PrinterName>b&amp;w"
           "</PrinterName></item1><item2><PrinterName></PrinterName></item2><item3><Other/></item3><item4>"
           "<PrinterName>a&amp;amp;lt;1&amp;gt;</PrinterName></item4><item6><PrinterName>gap</PrinterName></item6>"
           "</Printers>");
    CFArrayRef printers = nullptr;
    ASSERT_EQ(vok.GetPrinters(retVal, message, printers), 0);
    zvCFRef const owner(zvCFAssume, printers);
    // Names are unescaped to plain text, so the nested escapes give a<1>. Empty and absent names
    // are dropped, and reading stops at the gap, so gap never appears. The order ignores case,
    // putting b&w before Color.
    EXPECT_EQ(textsOf(printers), (std::vector<std::string>{"a<1>", "b&w", "Color"}));
    EXPECT_EQ(retVal, 0u);
}

TEST_F(VOKTest, PrintersAreLeftAloneWithoutAList)
{
    answer("/System/VOK/PrinterServices/GetPrinters", "<RetVal>0</RetVal>");
    CFArrayRef const before = CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks);
    zvCFRef const owner(zvCFAssume, before);
    CFArrayRef printers = before;
    ASSERT_EQ(vok.GetPrinters(retVal, message, printers), 0);
    EXPECT_EQ(printers, before);

    factory->answerByPath.clear();
    factory->answer.result = 13;
    // A transport failure returns its own result, 13 here, and sets printers to null.
    EXPECT_EQ(vok.GetPrinters(retVal, message, printers), 13);
    EXPECT_EQ(printers, nullptr);
}

TEST_F(VOKTest, JobPreviewInfoHandsOutTheFirstJob)
{
    struct Case
    {
        char const* inner;
        bool job;
        long status;
    } const cases[] = {
        {"<RetVal>0</RetVal><JobInformation><item0><JobStatus>13</JobStatus><Cost>1.50</Cost></item0>"
         "</JobInformation>",
         true, 13},
        {"<RetVal>0</RetVal><JobInformation><item0><Cost>1</Cost></item0></JobInformation>", true, 999999},
        {"<RetVal>0</RetVal>", false, 999999},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.inner);
        // Only the first job item is returned, as a dictionary. status becomes its JobStatus, or
        // 999999 when the item has none or there is no job, replacing the -1 set before.
        answer("/System/VOK/JobServices/GetJobs", c.inner);
        CFDictionaryRef job = nullptr;
        long status = -1;
        ASSERT_EQ(vok.GetJobPreviewInfo(9, retVal, message, job, status), 0);
        zvCFRef const owner(zvCFAssume, job);
        EXPECT_EQ(job != nullptr, c.job);
        EXPECT_EQ(status, c.status);
    }
}

TEST_F(VOKTest, RetValAndMessageTellTheOutcome)
{
    using zvtest::ScriptedAnswer;
    struct Case
    {
        char const* name;
        ScriptedAnswer scripted;
        int result;
        unsigned int retVal;
        char const* message;
        char const* site;
        char const* logged;
    } const cases[] = {
        {"transport failure", {.result = 11, .body = ""}, 11, 999, "<null>", "<null>", nullptr},
        {"HTTP error", {.status = 500, .body = ""}, ZVProtocol_Transport::kHttpError, 999, "<null>", "<null>", nullptr},
        {"server error",
         {.body = "<Response><RetVal>5</RetVal><Message>busy</Message></Response>"},
         0,
         5,
         "busy",
         "<null>",
         "ZVProtocol_VOK::CallServer: VOK_ErrCode = 5 VOK_ErrMsg = 'busy'"},
        {"no RetVal",
         {.body = "<Response><SiteName>Leeds</SiteName></Response>"},
         0,
         999999,
         "<null>",
         "Leeds",
         "ZVProtocol_VOK::CallServer: VOK_ErrCode = 999999 VOK_ErrMsg = ''"},
        {"success",
         {.body = "<Response><RetVal>0</RetVal><SiteName>York</SiteName></Response>"},
         0,
         0,
         "<null>",
         "York",
         nullptr},
    };
    // A transport failure returns its result with retVal 999, and a status of 500 gives
    // kHttpError. An answer read in full returns 0 with its RetVal, and an absent RetVal counts as
    // 999999. A non-zero RetVal is traced, and the site name is still read.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        factory->answer = c.scripted;
        CFStringRef text = nullptr;
        CFStringRef site = nullptr;
        EXPECT_EQ(vok.GetSiteName(retVal, text, site), c.result);
        zvCFRef const textOwner(zvCFAssume, text);
        zvCFRef const siteOwner(zvCFAssume, site);
        EXPECT_EQ(retVal, c.retVal);
        EXPECT_EQ(utf8Of(text), c.message);
        EXPECT_EQ(utf8Of(site), c.site);
        if (c.logged != nullptr) {
            EXPECT_TRUE(traceHolds(c.logged));
        }
    }
}

TEST_F(VOKTest, WithoutHostNothingIsSent)
{
    ZVProtocol_VOK hostless(nullptr);
    // Constant CFSTR strings need no release; name shows what a call without a host leaves alone.
    CFStringRef name = CFSTR("kept"), address = CFSTR("kept");
    // With no host the call gives -1 and retVal 999, sets message and address to null, and makes
    // no request.
    EXPECT_EQ(hostless.GetYALAddress(retVal, message, name, address), -1);
    EXPECT_EQ(retVal, 999u);
    EXPECT_EQ(message, nullptr);
    EXPECT_EQ(address, nullptr);
    EXPECT_EQ(utf8Of(name), "kept") << "the name is not set without an answer";
    EXPECT_TRUE(factory->requests.empty());
}

TEST_F(VOKTest, AccountingServerNameAndAddress)
{
    // The name comes from YALName and the address from YALIP.
    answer("/System/VOK/SettingsServices/GetYALName",
           "<RetVal>0</RetVal><YALName>yal.example</YALName><YALIP>10.1.2.3</YALIP>");
    CFStringRef name = nullptr, address = nullptr;
    ASSERT_EQ(vok.GetYALAddress(retVal, message, name, address), 0);
    zvCFRef const nameOwner(zvCFAssume, name);
    zvCFRef const addressOwner(zvCFAssume, address);
    EXPECT_EQ(utf8Of(name), "yal.example");
    EXPECT_EQ(utf8Of(address), "10.1.2.3");
}

} // namespace
