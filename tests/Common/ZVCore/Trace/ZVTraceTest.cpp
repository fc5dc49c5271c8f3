/*
 * Checks the core trace writer end to end through the file the fixture reads back. Covered are the
 * line format with local time and thread and session ids, the severity filter and level names,
 * refused paths, and stop, restart, shutdown and the terminator. It also covers rolling over to
 * numbered files and clearing them. A fake logger client captures what records hand to the client,
 * and a final test checks ZVTraceSetting defaults, modes and equality. Tracing state is
 * process-wide and is driven through ZVTrace's static calls.
 */
#include "ScopedEnv.h"
#include "TraceFileFixture.h"
#include "ZVTraceTerminator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace {

using zvtest::ScopedTimeZone;
using zvtest::TraceFileTest;
using zvtest::TraceLine;
namespace fs = std::filesystem;

// Formats the current local time as "YYYY-MM-DD HH:MM:SS", the width of the first 19 characters of
// a trace time stamp, so that the strings compare in time order.
std::string localNow()
{
    // The writer's clock: time() may lag it by a tick.
    std::time_t const now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    // localtime_r fills the caller's struct and applies the time zone the test has set.
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

TEST_F(TraceFileTest, WritesTheLineFormatWithLocalTimeAndIds)
{
    // A time zone far from UTC, so that a UTC time stamp cannot pass for local time.
    ScopedTimeZone zone("XST-5:30");
    // Readings taken before and after the record bound the stamp; at one-second resolution, equal
    // strings pass.
    std::string const before = localNow();
    {
        ZVTrace record(VNT::Logging::SourceCodeLocation("Sender.cpp", "SendJob", 311));
        record << eZVSeverityInfo;
        if (record.isTracing())
            record << L"job sent";
        record.log();
    }
    std::string const after = localNow();

    std::vector<TraceLine> const written = lines();
    ASSERT_EQ(written.size(), 1u);
    TraceLine const& line = written[0];
    EXPECT_EQ(line.level, "INFO ");
    EXPECT_GE(line.timestamp.substr(0, 19), before);
    EXPECT_LE(line.timestamp.substr(0, 19), after);
    EXPECT_EQ(line.threadId.size(), 8u);
    // The thread id column holds eight hex digits and must equal the kernel thread id from gettid.
    EXPECT_EQ(std::stoull(line.threadId, nullptr, 16), static_cast<unsigned long long>(::gettid()));
    // No session id is set on this thread here, and that is written as eight zeros.
    EXPECT_EQ(line.sessionId, "00000000");
    EXPECT_EQ(line.function, "SendJob");
    EXPECT_EQ(line.line, "311");
    EXPECT_EQ(line.message, "job sent");
}

TEST_F(TraceFileTest, FilterAndLevelTable)
{
    struct Case
    {
        int filter;
        int severity;
        char const* level;
    };
    // A record passes when its severity is at least the filter, and -1 never passes. Severities
    // 0–1 print TRACE, 2–3 INFO, 4–5 WARN, 6 ERROR, 7 FATAL and 8 OFF.
    Case const cases[] = {
        {4, 3, nullptr}, {4, 4, "WARN "}, {4, 7, "FATAL"}, {0, -1, nullptr}, {0, 0, "TRACE"},
        {0, 1, "TRACE"}, {0, 2, "INFO "}, {0, 3, "INFO "}, {0, 4, "WARN "},  {0, 5, "WARN "},
        {0, 6, "ERROR"}, {0, 7, "FATAL"}, {0, 8, "OFF  "}, {7, 8, "OFF  "},
    };
    int n = 0;
    for (Case const& c : cases) {
        std::string const file = dir.file("case" + std::to_string(n++) + ".log");
        // Each case writes to its own file, so no line from an earlier case is counted.
        ASSERT_EQ(ZVTrace::startTracing(A2Wstring(file), ZVSeverity(c.filter), true), 0);
        ZVTrace record(true);
        record << ZVSeverity(c.severity);
        // isTracing() reflects the filter as soon as the severity is streamed, before anything is
        // logged.
        EXPECT_EQ(record.isTracing(), c.level != nullptr) << c.filter << "/" << c.severity;
        trace(ZVSeverity(c.severity), L"text");
        std::vector<TraceLine> const written = zvtest::readTraceLines(file);
        ASSERT_EQ(written.size(), c.level ? 1u : 0u) << c.filter << "/" << c.severity;
        if (c.level) {
            EXPECT_EQ(written[0].level, c.level);
        }
    }
}

TEST_F(TraceFileTest, AFilterAboveSevenKeepsTheFileClosed)
{
    std::string const file = dir.file("closed.log");
    // Filter 8 is accepted with a return of 0, but the file is never created, even for a record at
    // severity 9.
    ASSERT_EQ(ZVTrace::startTracing(A2Wstring(file), ZVSeverity(8), true), 0);
    trace(ZVSeverity(9), L"nothing");
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(TraceFileTest, AnEmptyPathIsRefusedAndTracingGoesOn)
{
    // Each call returns 3 and leaves the tracing already in place writing to the fixture's file.
    EXPECT_EQ(ZVTrace::startTracing(L"", eZVSeverityTrace, true), 3);
    EXPECT_EQ(ZVTrace::configure(nullptr, ZVTraceSetting()), 3);
    EXPECT_EQ(ZVTrace::restartTracing(), 3);
    trace(eZVSeverityTrace, L"still here");
    ASSERT_EQ(lines().size(), 1u);
}

TEST_F(TraceFileTest, AFileThatCannotBeOpenedKeepsTheTracingThatWas)
{
    std::string const target = dir.file("target");
    zvtest::writeFile(target, "");
    std::string const link = dir.file("link.log");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

    // While tracing is running, starting on a link returns 0, yet the old file keeps receiving
    // lines.
    EXPECT_EQ(ZVTrace::startTracing(A2Wstring(link), eZVSeverityTrace, true), 0);
    trace(eZVSeverityTrace, L"to the old file");
    EXPECT_EQ(lines().size(), 1u);

    ZVTrace::finalShutdown();
    // After shutdown the same start leaves no client at all: nothing traces, and the link's target
    // stays empty.
    EXPECT_EQ(ZVTrace::startTracing(A2Wstring(link), eZVSeverityTrace, true), 0);
    std::shared_ptr<VNT::Logging::ILoggerClient> client;
    ZVTrace::getLoggerClient(client);
    EXPECT_EQ(client, nullptr);
    EXPECT_FALSE(ZVTrace(true).isTracing());
    EXPECT_EQ(zvtest::readAll(target), "");
}

TEST_F(TraceFileTest, StopKeepsTheClientAndRestartUsesTheStoredSettings)
{
    ASSERT_EQ(ZVTrace::startTracing(A2Wstring(path), eZVSeverityInfo, true), 0);
    ASSERT_EQ(ZVTrace::stopTracing(), 0);
    // A stopped trace drops even fatal records but keeps its client.
    trace(eZVSeverityFatal, L"while stopped");
    std::shared_ptr<VNT::Logging::ILoggerClient> client;
    ZVTrace::getLoggerClient(client);
    EXPECT_NE(client, nullptr);

    // Restart reapplies the INFO filter given to startTracing, so the detail record is dropped.
    ASSERT_EQ(ZVTrace::restartTracing(), 0);
    trace(eZVSeverityDetail, L"below the filter");
    trace(eZVSeverityInfo, L"after restart");
    std::vector<TraceLine> const written = lines();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].message, "after restart");
}

TEST_F(TraceFileTest, TheTerminatorShutsTracingDown)
{
    {
        // Destroying a terminator shuts tracing down, which releases the client and drops later
        // records.
        ZVTraceTerminator terminator;
    }
    std::shared_ptr<VNT::Logging::ILoggerClient> client;
    ZVTrace::getLoggerClient(client);
    EXPECT_EQ(client, nullptr);
    ZVTrace record(true);
    EXPECT_FALSE(record.isTracing());
    trace(eZVSeverityFatal, L"after shutdown");
    EXPECT_TRUE(lines().empty());
}

TEST_F(TraceFileTest, SessionIdsFollowTheThread)
{
    // Session ids are per thread: a worker's guard sets its own id without touching the main
    // thread's, and setting 0 clears it.
    ZVTrace::setCurrentThreadSessionId(0x1234);
    EXPECT_EQ(ZVTrace::getCurrentThreadSessionId(), 0x1234u);
    trace(eZVSeverityTrace, L"main");
    std::thread([] {
        ZVTrace::ThreadSessionID session(0x77);
        EXPECT_EQ(ZVTrace::getCurrentThreadSessionId(), 0x77u);
        trace(eZVSeverityTrace, L"worker");
    }).join();
    ZVTrace::setCurrentThreadSessionId(0);
    EXPECT_EQ(ZVTrace::getCurrentThreadSessionId(), 0u);
    trace(eZVSeverityTrace, L"none");

    std::vector<TraceLine> const written = lines();
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0].sessionId, "00001234");
    EXPECT_EQ(written[1].sessionId, "00000077");
    EXPECT_NE(written[1].threadId, written[0].threadId);
    EXPECT_EQ(written[2].sessionId, "00000000");
}

TEST_F(TraceFileTest, ARestartKeepsTheSessionIds)
{
    ZVTrace::setCurrentThreadSessionId(0xabc);
    ASSERT_EQ(ZVTrace::restartTracing(), 0);
    trace(eZVSeverityTrace, L"after restart");
    ASSERT_EQ(lines().size(), 1u);
    // 0xabc is written as 00000abc, eight lowercase hex digits.
    EXPECT_EQ(lines()[0].sessionId, "00000abc");
}

TEST_F(TraceFileTest, TextIsWrittenAsItIsNeverAsAFormat)
{
    // printf directives must appear verbatim, and U+00E9 must be written as its two UTF-8 bytes.
    std::wstring const text = L"100% done %s %n %x %% %1$s caf\u00e9";
    trace(eZVSeverityTrace, text);
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(lines()[0].message, "100% done %s %n %x %% %1$s caf\xc3\xa9");
}

TEST_F(TraceFileTest, RollsOverToTwelveNumberedFilesAndDropsTheOldest)
{
    ZVTraceSetting setting(eZVSeverityTrace, true);
    // A 1-byte limit rolls every record out of the main file after it is written, so the main file
    // ends empty and each numbered file holds one record.
    setting.setMaxFileSize(1);
    ASSERT_EQ(ZVTrace::configure(A2Wstring(path).c_str(), setting), 0);
    for (int i = 1; i <= 14; ++i)
        trace(eZVSeverityTrace, L"record " + std::to_wstring(i));

    EXPECT_TRUE(lines().empty());
    // The newest roll is .1, so file k holds record 15 - k: .1 holds 14 and .12 holds 3. Records 1
    // and 2 are dropped, and no .13 is made.
    for (int k = 1; k <= 12; ++k) {
        std::vector<TraceLine> const rolled = zvtest::readTraceLines(path + "." + std::to_string(k));
        ASSERT_EQ(rolled.size(), 1u) << k;
        EXPECT_EQ(rolled[0].message, "record " + std::to_string(15 - k));
    }
    EXPECT_FALSE(fs::exists(path + ".13"));
}

TEST_F(TraceFileTest, ClearingEmptiesTheMainFileAndRemovesTheNumberedOnes)
{
    trace(eZVSeverityTrace, L"old");
    // Thirteen numbered files are seeded to show that clearing removes only .1 through .12 and
    // leaves .13.
    for (int k = 1; k <= 13; ++k)
        zvtest::writeFile(path + "." + std::to_string(k), "old\n");
    ZVTrace::clearTraceFile();
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::file_size(path), 0u);
    for (int k = 1; k <= 12; ++k)
        EXPECT_FALSE(fs::exists(path + "." + std::to_string(k))) << k;
    EXPECT_TRUE(fs::exists(path + ".13"));

    // Index 0 names the main file, and any other index is appended after a dot.
    EXPECT_EQ(ZVTrace::getRollingLogFileName(L"/t/x.log", 0), L"/t/x.log");
    EXPECT_EQ(ZVTrace::getRollingLogFileName(L"/t/x.log", 3), L"/t/x.log.3");
}

TEST_F(TraceFileTest, ClearingDoesNotTruncateThroughALink)
{
    std::string const target = dir.file("target");
    zvtest::writeFile(target, "precious\n");
    std::string const link = dir.file("link.log");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    // Clearing through a symbolic link leaves the target's content as it was.
    ZVTrace::clearMainLogFile(A2Wstring(link));
    EXPECT_EQ(zvtest::readAll(target), "precious\n");
}

TEST_F(TraceFileTest, ADisabledRecordWritesNothing)
{
    ZVTrace record(false);
    // Streaming into a disabled record is accepted and ignored, and log() then writes nothing.
    record << eZVSeverityFatal << L"streamed regardless";
    EXPECT_FALSE(record.isTracing());
    record.log();
    EXPECT_TRUE(lines().empty());
}

// Sees what the records hand to the logger client.
class FakeClient : public VNT::Logging::ILoggerClient
{
public:
    void configure(Duvoda::Config const&) override {}
    void setThreadSessionId(unsigned long, unsigned long) override {}
    // Keeps the last record's fields so the test can compare them after the record is destroyed.
    void log(Duvoda::Level level, std::string const& function, int line, std::string const& message) override
    {
        this->level = level;
        this->function = function;
        this->line = line;
        this->message = message;
    }
    // Throws so that forceFlush must report the failure as 1.
    void flush() override { throw std::runtime_error("flush failed"); }

    Duvoda::Level level = Duvoda::Level::All;
    std::string function, message;
    int line = 0;
};

TEST_F(TraceFileTest, RecordsReachTheClientAsUtf8AndFlushFailuresAreReported)
{
    // With the real client, flushing succeeds and returns 0.
    EXPECT_EQ(ZVTrace::forceFlush(), 0);
    auto fake = std::make_shared<FakeClient>();
    ZVTrace::setLoggerClient(fake);
    {
        ZVTrace record(VNT::Logging::SourceCodeLocation("a.cpp", "void Job::run()", 42));
        record << eZVSeverityError << L"\u00fcber " << 7;
    }
    // The record reached the client when it left scope, with no explicit log() call.
    EXPECT_EQ(fake->level, Duvoda::Level::Error);
    EXPECT_EQ(fake->function, "void Job::run()");
    EXPECT_EQ(fake->line, 42);
    // ü is converted to its two UTF-8 bytes, and the int is streamed as digits.
    EXPECT_EQ(fake->message, "\xc3\xbc"
                             "ber 7");
    EXPECT_EQ(ZVTrace::forceFlush(), 1);
}

TEST(ZVTraceSetting, ModesDefaultsAndEquality)
{
    // The defaults are mode 1, a WARNING filter, no immediate flush, no journaling, 30000000-byte
    // files and 12 rolling files.
    ZVTraceSetting setting;
    EXPECT_EQ(setting.getTraceMode(), 1);
    EXPECT_EQ(setting.getSeverityFilter(), eZVSeverityWarning);
    EXPECT_FALSE(setting.getImmediateFlush());
    EXPECT_FALSE(setting.getJournalingEnabled());
    EXPECT_EQ(setting.getMaxFileSize(), 30000000);
    EXPECT_EQ(setting.getMaxRollingFiles(), 12);

    ZVTraceSetting diagnostic;
    diagnostic.setTraceModeDiagnostic();
    EXPECT_EQ(diagnostic.getTraceMode(), 2);
    EXPECT_NE(diagnostic, setting);
    diagnostic.setTraceModeStandard();
    EXPECT_EQ(diagnostic, setting);

    // A setting built from a filter and a flush flag reports mode 3 for both pairs tried. Equality
    // also compares the file size.
    EXPECT_EQ(ZVTraceSetting(eZVSeverityNotice, false).getTraceMode(), 3);
    EXPECT_EQ(ZVTraceSetting(eZVSeverityWarning, true).getTraceMode(), 3);
    ZVTraceSetting bigger;
    bigger.setMaxFileSize(1);
    EXPECT_NE(bigger, setting);
}

} // namespace
