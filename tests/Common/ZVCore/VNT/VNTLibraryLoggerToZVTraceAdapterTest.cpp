/*
 * Checks that the library-logger adapter writes a library call into the trace file only when the
 * active trace filter lets the mapped level through. A line that is written carries the caller's
 * function, line number and message in the matching trace fields. Every message must stay on a
 * single trace line. The fixture supplies the trace path and lines(). Tracing is restarted for
 * each filter case, and the file is cleared between cases.
 */
#include "VNTLibraryLoggerToZVTraceAdapter.h"

#include "TraceFileFixture.h"

#include <gtest/gtest.h>

namespace {

using Severity = VNT::LibraryLogger::ILogger::Severity;

class VNTLibraryLoggerToZVTraceAdapterTest : public zvtest::TraceFileTest
{
protected:
    // Stops any running trace before starting again on the fixture's file, so each case runs under
    // only the filter it names.
    void filterAt(ZVSeverity filter)
    {
        ZVTrace::finalShutdown();
        ASSERT_EQ(ZVTrace::startTracing(A2Wstring(path), filter, true), 0);
    }

    // A single adapter serves every case, so its answers have to follow whichever filter filterAt
    // last set.
    VNTLibraryLoggerToZVTraceAdapter adapter;
};

TEST_F(VNTLibraryLoggerToZVTraceAdapterTest, MapsSeveritiesAgainstTheTraceFilter)
{
    struct
    {
        ZVSeverity filter;
        Severity severity;
        char const* level; // empty: not written
    } const cases[] = {
        {ZVSeverity(5), Severity::Warning, ""},       {ZVSeverity(5), Severity::Error, "ERROR"},
        {eZVSeverityTrace, Severity::Info, "INFO "},  {eZVSeverityTrace, Severity::Warning, "WARN "},
        {eZVSeverityTrace, Severity::Debug, "TRACE"}, {eZVSeverityTrace, Severity::Trace, "TRACE"},
        {eZVSeverityInfo, Severity::Debug, ""},       {eZVSeverityInfo, Severity::Info, "INFO "},
        {eZVSeverityWarning, Severity::Info, ""},     {eZVSeverityFatal, Severity::Error, ""},
    };
    for (auto const& c : cases) {
        filterAt(c.filter);
        // An empty level marks a case where loggingEnabled must be false and log must write
        // nothing. Both checks use this one flag.
        bool const written = c.level[0] != '\0';
        EXPECT_EQ(adapter.loggingEnabled(c.severity), written) << c.filter << " " << c.severity;
        adapter.log("Gateway.cpp", 42, "void Gateway::call()", c.severity, "status 500");
        auto const lines = this->lines();
        ASSERT_EQ(lines.size(), written ? 1U : 0U) << c.filter << " " << c.severity;
        if (written) {
            EXPECT_EQ(lines[0].level, c.level);
            EXPECT_EQ(lines[0].message, "status 500");
            EXPECT_EQ(lines[0].function, "void Gateway::call()");
            EXPECT_EQ(lines[0].line, "42");
        }
        // Clearing the file keeps the next case's lines() count limited to that case's own output.
        ZVTrace::clearTraceFile(A2Wstring(path));
    }
}

TEST_F(VNTLibraryLoggerToZVTraceAdapterTest, KeepsEveryMessageOnOneLine)
{
    struct
    {
        std::string message, written;
    } const cases[] = {
        {"server said: bad\r\nFATAL forged line", "server said: bad\\r\\nFATAL forged line"},
        {"trailing\n", "trailing\\n"},
        {"\r", "\\r"},
        {"tab\tstays", "tab\tstays"},
    };
    // CR and LF become the two-character escapes, so text such as "FATAL forged line" can't start
    // a trace line of its own. A tab is written unchanged.
    for (auto const& c : cases)
        adapter.log("f.cpp", 1, "f", Severity::Error, c.message);
    // The empty message is a fifth call, but only four lines are expected, so an empty message
    // writes nothing.
    adapter.log("f.cpp", 1, "f", Severity::Error, "");
    auto const lines = this->lines();
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].message, cases[i].written);
}

TEST(VNTLibraryLoggerToZVTraceAdapter, IsSilentWhileTracingIsOff)
{
    // Runs outside the fixture, with tracing shut down, so even Error is reported as disabled.
    ZVTrace::finalShutdown();
    VNTLibraryLoggerToZVTraceAdapter adapter;
    EXPECT_FALSE(adapter.loggingEnabled(Severity::Error));
}

} // namespace
