/*
 * Checks how HandleErrorCode turns a status code and an optional server message into one CUPS
 * ERROR line written through ZVCupsReporter, with the code shown in decimal and as eight
 * zero-padded hex digits.
 */
#include "ZVTransErrorLine.h"
#include "BackendTestSupport.h"

namespace {

struct ErrorLineCase
{
    unsigned code;
    char const* message; // null: no message
    char const* line;
};

TEST(ZVTransErrorLine, WritesTheCodeInDecimalAndHexadecimal)
{
    // A message that is empty after trimming its line feeds falls back to the caller's words,
    // inner line feeds become spaces, and code 0 writes nothing.
    ErrorLineCase const cases[] = {
        // Without a message, the caller's words say what failed.
        {71000, nullptr, "ERROR: The print server did not end the print job (71000, 0x00011558)\n"},
        {111, "Unable to contact print server", "ERROR: Unable to contact print server (111, 0x0000006f)\n"},
        // Servers frame their messages with line feeds.
        {7, "\n\nPrinter is offline\n", "ERROR: Printer is offline (7, 0x00000007)\n"},
        {7, "two\nlines", "ERROR: two lines (7, 0x00000007)\n"},
        {999, "\n", "ERROR: The print server did not end the print job (999, 0x000003e7)\n"},
        {0, "ignored", ""},
    };
    for (ErrorLineCase const& c : cases) {
        zvtest::CapturedStream status;
        // Both reporter streams share one capture, so the line is seen whichever stream it goes
        // to.
        ZVCupsReporter const reporter(status.file(), status.file());
        CFStringRef message =
            c.message != nullptr ? CFStringCreateWithCString(nullptr, c.message, kCFStringEncodingUTF8) : nullptr;
        HandleErrorCode(reporter, c.code, message, "The print server did not end the print job");
        // The call is expected to take the message and null the caller's reference.
        EXPECT_EQ(message, nullptr);
        EXPECT_EQ(status.text(), c.line) << c.code;
    }
}

TEST(ZVTransErrorLine, AnOverlongMessageIsCutToOneCUPSLine)
{
    zvtest::CapturedStream status;
    ZVCupsReporter const reporter(status.file(), status.file());
    std::string const longText(3000, 'x');
    CFStringRef message = CFStringCreateWithCString(nullptr, longText.c_str(), kCFStringEncodingUTF8);
    HandleErrorCode(reporter, 5, message, "The print server did not end the print job");
    std::string const line = status.text();
    // The 3000 characters exceed the limit, so the line is cut to exactly kMaxLineBytes but keeps
    // its prefix and its final newline.
    EXPECT_EQ(line.size(), ZVCupsReporter::kMaxLineBytes);
    EXPECT_EQ(line.rfind("ERROR: xxx", 0), 0u);
    EXPECT_EQ(line.back(), '\n');
}

} // namespace
