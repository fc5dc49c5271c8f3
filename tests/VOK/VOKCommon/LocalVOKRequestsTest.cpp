// The bytes of the daemon's requests: each body written into a "Request"
// sublist as a call writes it, compared whole.
#include "LocalVOKRequests.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Each builder call is expected to return 0, but a failure is only recorded, so the text written
// so far is still returned and compared, and the case's name shows which body went wrong.
std::string body(std::function<int(ZVParameterListBuilder&)> const& write)
{
    ZVParameterListBuilder builder;
    EXPECT_EQ(builder.StartSubList("Request"), 0);
    EXPECT_EQ(write(builder), 0);
    EXPECT_EQ(builder.EndSubList(), 0);
    return builder.GetParameterList();
}

// One table row: the name is streamed into the failure message, write fills the open "Request"
// sublist, and expected is the whole sublist text including its enclosing tags.
struct BodyCase
{
    char const* name;
    std::function<int(ZVParameterListBuilder&)> write;
    std::string expected;
};

// Only the account, its type and the group vary between cases. The printer name holds angle
// brackets to exercise escaping. The null primaryId and empty secondaryId never show up in either
// expected text, so neither produces an element.
ZVVOKRegisterJobRequest registerJob(wchar_t const* account, wchar_t const* type, unsigned long group)
{
    return {.spoolerJobId = 42,
            .jobGuid = L"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0",
            .printerName = L"Floor 2 <Color>",
            .doPageCount = true,
            .needCostPreview = false,
            .primaryId = nullptr,
            .secondaryId = L"",
            .accountName = account,
            .accountType = type,
            .jobGroupId = group};
}

// The expected texts fix the wire form: true is written as -1 and false as 0 (doPageCount,
// needCostPreview), and wide text goes out as UTF-8 (ö becomes the two bytes C3 B6). Markup
// characters are escaped, and text that is already escaped is escaped again, so "&amp;" in the job
// information becomes "&amp;amp;".
TEST(LocalVOKRequests, JobRequestsAreWrittenInTheDaemonsOrderAndForm)
{
    // In the second case, a null account, an empty account type and group 0 each leave their
    // element out entirely rather than writing an empty one.
    BodyCase const cases[] = {
        {.name = "register job with account and group",
         .write = [](auto& out) { return zvVOKWriteRegisterJob(out, registerJob(L"j\u00f6rg", L"Personal", 7)); },
         .expected = "<Request><JobId>42</JobId><VOKJobGUID>0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0</VOKJobGUID>"
                     "<Printer>Floor 2 &lt;Color&gt;</Printer><PageCount>-1</PageCount><CostPreview>0</CostPreview>"
                     "<SubmitAccount>j\xc3\xb6rg</SubmitAccount><SubmitAccountType>Personal</SubmitAccountType>"
                     "<JobGroupID>7</JobGroupID></Request>"},
        {.name = "register job without the optional values",
         .write = [](auto& out) { return zvVOKWriteRegisterJob(out, registerJob(nullptr, L"", 0)); },
         .expected = "<Request><JobId>42</JobId><VOKJobGUID>0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0</VOKJobGUID>"
                     "<Printer>Floor 2 &lt;Color&gt;</Printer><PageCount>-1</PageCount><CostPreview>0</CostPreview>"
                     "</Request>"},
        {.name = "release key",
         .write = [](auto& out) { return zvVOKWriteReleaseKey(out, 1001, L"4711&x"); },
         .expected = "<Request><VOKJobId>1001</VOKJobId><ReleaseKey>4711&amp;x</ReleaseKey></Request>"},
        {.name = "job information",
         .write = [](auto& out) { return zvVOKWriteJobInfo(out, 1002, L"<jobinfo><P>A&amp;B</P></jobinfo>"); },
         .expected = "<Request><VOKJobId>1002</VOKJobId><JobInformation>&lt;jobinfo&gt;&lt;P&gt;A&amp;amp;B&lt;/"
                     "P&gt;&lt;/jobinfo&gt;</JobInformation></Request>"},
        {.name = "end job",
         .write = [](auto& out) { return zvVOKWriteEndJob(out, 1003, L"props", 2); },
         .expected = "<Request><VOKJobId>1003</VOKJobId><JobProperties>props</JobProperties>"
                     "<Disposition>2</Disposition></Request>"},
        {.name = "start job names the workstation twice",
         .write =
             [](auto& out) {
                 // The single workstation value appears twice in the body: as PrintServer right
                 // after JobId, and again as the last element, ClientWorkstation.
                 return zvVOKWriteStartJob(out, {.jobId = 5,
                                                 .workstation = L"ws1",
                                                 .printerName = L"P",
                                                 .printerPort = L"port",
                                                 .userId = L"u",
                                                 .documentName = L"d"});
             },
         .expected = "<Request><JobId>5</JobId><PrintServer>ws1</PrintServer><Printer>P</Printer>"
                     "<PortName>port</PortName><SubmitAccount>u</SubmitAccount><DocumentName>d</DocumentName>"
                     "<ClientWorkstation>ws1</ClientWorkstation></Request>"},
    };
    // Every case builds its own builder through body, so one case's output cannot leak into the
    // next.
    for (BodyCase const& c : cases)
        EXPECT_EQ(body(c.write), c.expected) << c.name;
}

// The printer name is repeated as Printer, DeviceName and PortName. A non-empty queue wins and its
// port is dropped ("515" never appears). With no queue, the port is written as PortNumber, and an
// empty port becomes 9100.
TEST(LocalVOKRequests, APrinterIsRegisteredByQueueOrElseByPortNumber)
{
    struct PortCase
    {
        char const* name;
        std::wstring queue;
        std::wstring port;
        std::string where;
    };
    PortCase const cases[] = {
        {.name = "queue alone", .queue = L"lp1", .port = L"515", .where = "<Queue>lp1</Queue>"},
        {.name = "empty port", .queue = L"", .port = L"", .where = "<PortNumber>9100</PortNumber>"},
        {.name = "port number", .queue = L"", .port = L"9101", .where = "<PortNumber>9101</PortNumber>"},
    };
    for (PortCase const& c : cases) {
        // holdPortOpen true shows up as -1, and Virtual is always 0 in these bodies, since the
        // request has no field that changes it.
        ZVVOKRegisterPrinterRequest const request{.printer = L"P1",
                                                  .host = L"10.0.0.9",
                                                  .queue = c.queue,
                                                  .port = c.port,
                                                  .manufacturer = L"M",
                                                  .model = L"X",
                                                  .holdPortOpen = true};
        // The fixed prefix and suffix are joined around the one element that depends on the case,
        // so only the queue/port choice differs between rows.
        EXPECT_EQ(body([&](auto& out) { return zvVOKWriteRegisterPrinter(out, request); }),
                  "<Request><Printer>P1</Printer><DeviceName>P1</DeviceName><PortName>P1</PortName>"
                  "<Host>10.0.0.9</Host>" +
                      c.where +
                      "<Manufacturer>M</Manufacturer><Model>X</Model><HoldPortOpen>-1</HoldPortOpen>"
                      "<Virtual>0</Virtual></Request>")
            << c.name;
    }
}

} // namespace
