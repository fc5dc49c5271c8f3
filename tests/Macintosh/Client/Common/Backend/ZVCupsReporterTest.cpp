#include "ZVCupsReporter.h"
#include "CapturedStream.h"

#include <gtest/gtest.h>

namespace {

using zvtest::CapturedStream;

class ZVCupsReporterTest : public ::testing::Test
{
protected:
    CapturedStream status;
    CapturedStream discovery;
    ZVCupsReporter reporter{status.file(), discovery.file()};
};

TEST_F(ZVCupsReporterTest, StatusLinesGoToTheStatusStreamOnly)
{
    reporter.Info("Connecting to Login Controller");
    reporter.Warning("Printer is low on toner");
    reporter.Error("Unable to print job to printer");
    reporter.Usage("zvpmon");
    EXPECT_EQ(status.text(), "INFO: Connecting to Login Controller\n"
                             "WARNING: Printer is low on toner\n"
                             "ERROR: Unable to print job to printer\n"
                             "Usage: zvpmon job-id user title copies options [file]\n");
    EXPECT_EQ(discovery.text(), "");
}

TEST_F(ZVCupsReporterTest, DiscoveryLineGoesToTheDiscoveryStreamOnly)
{
    reporter.Discovery("zvpmon", "Unknown", "Zarvelin Document Accounting");
    EXPECT_EQ(discovery.text(), "network zvpmon \"Unknown\" \"Zarvelin Document Accounting\"\n");
    EXPECT_EQ(status.text(), "");
}

// A text from outside must not smuggle in a status line of its own.
TEST_F(ZVCupsReporterTest, LineBreaksInATextBecomeBlanks)
{
    reporter.Error("refused\nSTATE: +media-empty\r\nATTR: x");
    EXPECT_EQ(status.text(), "ERROR: refused STATE: +media-empty  ATTR: x\n");
}

TEST_F(ZVCupsReporterTest, LongLinesAreCutOnACharacterBoundary)
{
    std::string eAcute;
    for (int i = 0; i < 600; ++i)
        eAcute += "\xC3\xA9";
    reporter.Info(eAcute);
    reporter.Error(std::string(2000, 'x'));

    std::string const text = status.text();
    std::size_t const firstEnd = text.find('\n');
    // "INFO: " and 508 whole characters: the 509th would end past byte 1023.
    EXPECT_EQ(text.substr(0, firstEnd + 1), "INFO: " + eAcute.substr(0, 2 * 508) + "\n");
    std::string const second = text.substr(firstEnd + 1);
    EXPECT_EQ(second.size(), ZVCupsReporter::kMaxLineBytes);
    EXPECT_EQ(second, "ERROR: " + std::string(ZVCupsReporter::kMaxLineBytes - 8, 'x') + "\n");
}

// cupsd takes a status it does not define for a failure it does not know:
// every result leaves as one of the eight it defines.
TEST(ZVCupsReporterExitStatus, IsAlwaysAStatusCupsDefines)
{
    struct Case
    {
        long result;
        int status;
    } const cases[] = {{0, 0}, {1, 1},  {2, 2}, {3, 3},   {4, 4},   {5, 5},     {6, 6},
                       {7, 7}, {-1, 1}, {8, 1}, {255, 1}, {256, 1}, {79000, 1}, {-9999, 1}};
    for (Case const& c : cases)
        EXPECT_EQ(ZVCupsReporter::ExitStatus(c.result), c.status) << c.result;
}

// Done or cancelled by the run itself, the job never runs again; held,
// failed or retried it may, and so may a job cupsd stopped with SIGTERM,
// which looks like a cancel but is also cupsd's own stop.
TEST(ZVCupsReporterExitStatus, OnlyADoneOrCancelledRunThatWasNotTerminatedEndsTheJob)
{
    for (int status = kZVCupsExitOK; status <= kZVCupsExitRetryCurrent; ++status) {
        bool const ends = status == kZVCupsExitOK || status == kZVCupsExitCancelJob;
        EXPECT_EQ(zvRunEndsTheJob(status, false), ends) << status;
        EXPECT_FALSE(zvRunEndsTheJob(status, true)) << status;
    }
}

} // namespace
