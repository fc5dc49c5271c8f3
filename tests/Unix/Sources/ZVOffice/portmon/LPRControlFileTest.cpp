// The LPR control file: exactly the lines the printer expects, with texts
// from the job (title, user, host) cleaned of control characters and cut to
// their limits, so that none can add a line.
#include "LPRMonitor.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One job's host, user and title, as given to startDocPort, and the whole control file it must
// yield.
struct ControlFileCase
{
    char const* name;
    std::string host;
    std::string user;
    std::string document;
    std::string expected;
};

TEST(LPRControlFileTest, HoldsTheJobLinesWithCleanedAndCutTexts)
{
    // The title holds a line feed, a carriage return, 0x01, DEL and a tab, and all of them are
    // dropped. With its 300 'x' the cleaned title has 308 characters, which the J line cuts to 99
    // and the N line to 132. In the long case the 40-character user and host are cut to 31, while
    // bytes above 0x7f stay.
    std::string const longTitle = "Q1\nreport\r\x01\x7f\t" + std::string(300, 'x');
    std::string const cleanTitle = "Q1report" + std::string(300, 'x');
    ControlFileCase const cases[] = {
        {.name = "plain",
         .host = "ws1",
         .user = "alice",
         .document = "Budget.pdf",
         .expected = "Hws1\nPalice\nJBudget.pdf\nldfA001ws1\nUdfA001ws1\nNBudget.pdf\n"},
        {.name = "hostile title",
         .host = "ws1",
         .user = "alice",
         .document = longTitle,
         .expected = "Hws1\nPalice\nJ" + cleanTitle.substr(0, 99) + "\nldfA001ws1\nUdfA001ws1\nN" +
                     cleanTitle.substr(0, 132) + "\n"},
        {.name = "line feeds in user and host",
         .host = "ws1\nPmallory",
         .user = "bob\nJforged",
         .document = "a",
         .expected = "Hws1Pmallory\nPbobJforged\nJa\nldfA001ws1Pmallory\nUdfA001ws1Pmallory\nNa\n"},
        {.name = "long user and host",
         .host = std::string(40, 'h'),
         .user = std::string(40, 'u'),
         .document = "",
         .expected = "H" + std::string(31, 'h') + "\nP" + std::string(31, 'u') + "\nJ\nldfA001" + std::string(31, 'h') +
                     "\nUdfA001" + std::string(31, 'h') + "\nN\n"},
        {.name = "non-ASCII kept",
         .host = "ws1",
         .user = "j\xc3\xb6rg",
         .document = "\xe6\x97\xa5\xe6\x9c\xac",
         .expected =
             "Hws1\nPj\xc3\xb6rg\nJ\xe6\x97\xa5\xe6\x9c\xac\nldfA001ws1\nUdfA001ws1\nN\xe6\x97\xa5\xe6\x9c\xac\n"},
    };
    // A fresh monitor for each case keeps the job number at 001, so each data file name is dfA001
    // followed by the cleaned host.
    for (ControlFileCase const& c : cases) {
        LPRMonitor monitor("lp", c.host, 0, false, false);
        ASSERT_TRUE(monitor.startDocPort(c.user, c.document)) << c.name;
        EXPECT_EQ(monitor.controlFile(), c.expected) << c.name;
    }
}

TEST(LPRControlFileTest, JobNumbersCycleFromOneTo999)
{
    LPRMonitor monitor("lp", "ws1", 0, false, false);
    struct Step
    {
        int jobs;
        char const* dataFile;
    };
    // The steps count on one monitor: 1 job gives 001, 41 more make 42, 957 more make 999, and the
    // 1000th job wraps back to 001.
    for (Step const step :
         {Step{1, "ldfA001ws1"}, Step{41, "ldfA042ws1"}, Step{957, "ldfA999ws1"}, Step{1, "ldfA001ws1"}}) {
        // startDocPort's result is ignored, and the counting relies on each call moving the job
        // number on by one.
        for (int job = 0; job < step.jobs; ++job)
            monitor.startDocPort("alice", "a");
        EXPECT_NE(monitor.controlFile().find(step.dataFile), std::string::npos) << step.dataFile;
    }
}

} // namespace
