#include "ZVTransArgs.h"
#include "BackendTestSupport.h"
#include "FakeRelay.h"
#include "zvCFRef.h"

namespace {

using zvtest::utf8;

struct URICase
{
    char const* uri;
    char const* server;
    char const* printer;
};

TEST(ZVTransArgs, ParseURITakesServerAndDecodedPrinter)
{
    URICase const cases[] = {
        {"zvtrans://10.1.1.9/Floor%202%20Color", "10.1.1.9", "Floor 2 Color"},
        {"zvtrans://vok.example.com/P1/", "vok.example.com", "P1"},
        {"zvtrans://vok:2938/Queues/P%C3%A9", "vok", "Queues/P\xC3\xA9"},
        {"zvtrans://10.1.1.9", "10.1.1.9", "(null)"},
        {"zvtrans://10.1.1.9/", "10.1.1.9", "(null)"},
        {"zvtrans://10.1.1.9/a%zz", "10.1.1.9", "(null)"},
        // A password, even one with "/" or a quote, is no part of either.
        {"zvtrans://u:it's/pw@10.1.1.9/P1", "10.1.1.9", "P1"},
        {"ZVTrans://10.1.1.9/P1", "10.1.1.9", "P1"},
        // Another backend's URI names no routing server.
        {"http://10.1.1.9/P1", "(null)", "(null)"},
        {"zvpmon://10.1.1.9:9100/P1//HP/M1/0", "(null)", "(null)"},
        {"not a url", "(null)", "(null)"},
        {"", "(null)", "(null)"},
    };
    for (URICase const& c : cases) {
        CFStringRef server = nullptr;
        CFStringRef printer = nullptr;
        ParseURI(c.uri, server, printer);
        zvCFRef const serverOwner(zvCFAssume, server);
        zvCFRef const printerOwner(zvCFAssume, printer);
        EXPECT_EQ(utf8(server), c.server) << c.uri;
        EXPECT_EQ(utf8(printer), c.printer) << c.uri;
    }
}

class ZVTransCommandJobs : public ::testing::Test
{
protected:
    void TearDown() override
    {
        zvtest::writePrefs("");
        zvtest::writeControlJobNames("");
    }
};

TEST_F(ZVTransCommandJobs, AreRecognisedOnlyWithThePreferenceOn)
{
    zvtest::writeControlJobNames("Supplies Levels\nPrinter Status\n");
    EXPECT_FALSE(zvTransIsPrinterCommandJob("Supplies Levels"));
    zvtest::writePrefs("IgnoreSuppliesLevelJob = true\n");
    EXPECT_TRUE(zvTransIsPrinterCommandJob("Supplies Levels"));
    EXPECT_TRUE(zvTransIsPrinterCommandJob("Printer Status page 2"));
    EXPECT_FALSE(zvTransIsPrinterCommandJob("Quarterly report"));
    // The title is compared as CUPS gave it: no "@user:" rule here.
    EXPECT_FALSE(zvTransIsPrinterCommandJob("@user:jdoe Supplies Levels"));
}

} // namespace
