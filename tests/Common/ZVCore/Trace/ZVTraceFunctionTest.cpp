/*
 * Checks ZVTraceFunction, a scope tracer that writes an enter line when it is built and an exit
 * line when it is destroyed, through the trace file the fixture reads back. The exit line formats
 * the value behind a void pointer according to the FuncRetType and reads it only at scope end, so
 * assignments made inside the scope appear. A recorded exception replaces the exit line with a
 * pair of error lines. Records streamed through the tracer carry its function name and stream
 * their parts only when written. A disabled or filtered tracer writes nothing.
 */
#include "ZVTraceFunction.h"
#include "TraceFileFixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using zvtest::TraceFileTest;
using zvtest::TraceLine;

// Prefix of every exit line that shows a value. A void type, an unknown type or a null pointer
// instead gives " function exit.".
std::string const kExitWith = " function exit with return value: ";

TEST_F(TraceFileTest, ScopeTracerByNameWritesEnterAndExitLines)
{
    unsigned long rc = 0;
    {
        // When the tracer is built by name, both lines are at TRACE level and the line column is
        // "0".
        ZVTraceFunction tracer(L"ZVJob::Send", eFuncRetResultCode, &rc, true);
        rc = 108; // read when the scope ends
    }
    std::vector<TraceLine> const written = lines();
    ASSERT_EQ(written.size(), 2u);
    for (TraceLine const& line : written) {
        EXPECT_EQ(line.level, "TRACE");
        EXPECT_EQ(line.function, "ZVJob::Send");
        EXPECT_EQ(line.line, "0");
    }
    EXPECT_EQ(written[0].message, " function enter.");
    EXPECT_EQ(written[1].message, kExitWith + "108");
}

// A part that counts how often it is streamed.
struct CountedPart
{
    // Points at the test's counter, so each call to operator<< for the part is counted.
    int* streamed;
};

std::wostream& operator<<(std::wostream& out, CountedPart const& part)
{
    ++*part.streamed;
    return out << L"part";
}

// A record of parts within a scope carries the scope's function; its parts
// are streamed only for a record that is written, and the severity of one
// record does not carry over to the next.
TEST_F(TraceFileTest, ARecordOfPartsIsStreamedOnlyWhenWritten)
{
    // filter and severity are raw numbers cast to ZVSeverity. level is the expected level text, or
    // null when the first record must not be written.
    struct Case
    {
        int filter;
        int severity;
        bool tracing;
        char const* level;
    };
    // Case 1 writes at INFO. Case 2 drops severity 2 under filter 4. Case 3 passes as FATAL. Case
    // 4 stops tracing, so nothing passes.
    Case const cases[] = {
        {0, 2, true, "INFO "},
        {4, 2, true, nullptr},
        {4, 7, true, "FATAL"},
        {0, 7, false, nullptr},
    };
    int n = 0;
    for (Case const& c : cases) {
        std::string const file = dir.file("parts" + std::to_string(n++) + ".log");
        ASSERT_EQ(ZVTrace::startTracing(A2Wstring(file), ZVSeverity(c.filter), true), 0);
        // Stopping right after starting leaves the file in place, but no record passes.
        if (!c.tracing)
            ZVTrace::stopTracing();
        int streamed = 0;
        {
            ZVTraceFunction tracer(L"ZVJob::Upload", eFuncRetVoid, nullptr, true);
            (tracer << ZVSeverity(c.severity)).log(L"sent ", 42, L" bytes of ", CountedPart{&streamed});
            // No severity is streamed here, so this record is at severity 0, which passes only
            // with filter 0 and tracing on.
            tracer.log(L"at severity 0 again ", CountedPart{&streamed});
        }
        std::vector<TraceLine> written = zvtest::readTraceLines(file);
        // Enter and exit lines contain "function" and are removed, which leaves only the two
        // records under test.
        std::erase_if(written,
                      [](TraceLine const& line) { return line.message.find("function") != std::string::npos; });
        SCOPED_TRACE(testing::Message() << c.filter << "/" << c.severity << "/" << c.tracing);
        bool const zeroPasses = c.tracing && c.filter == 0;
        // Each written record streams the part once, so the count equals the records written: case
        // 1 gives 2, case 3 gives 1, and cases 2 and 4 give 0.
        EXPECT_EQ(streamed, (c.level ? 1 : 0) + (zeroPasses ? 1 : 0));
        ASSERT_EQ(written.size(), static_cast<std::size_t>(streamed));
        if (c.level) {
            EXPECT_EQ(written[0].level, c.level);
            EXPECT_EQ(written[0].function, "ZVJob::Upload");
            EXPECT_EQ(written[0].message, "sent 42 bytes of part");
        }
        if (zeroPasses) {
            EXPECT_EQ(written.back().level, "TRACE");
            EXPECT_EQ(written.back().message, "at severity 0 again part");
        }
    }
}

TEST_F(TraceFileTest, ExitLineShowsTheReturnValueByItsType)
{
    bool yes = true;
    unsigned char zero = 0, one = 1;
    long minusFive = -5;
    unsigned long code = 42, hexValue = 255;
    float single = 1.5f;
    double twice = 2.25;
    int minusSeven = -7;
    unsigned int seven = 7;
    struct Case
    {
        FuncRetType type;
        void* value;
        std::string shown;
    };
    // Each pointer has the C++ type its FuncRetType reads. Success/fail reads an unsigned char (0
    // gives 'Fail', 1 gives 'Success'), and hex prints without a prefix (255 gives ff). Void, the
    // unknown type 12 and a null pointer all fall back to the plain exit line.
    Case const cases[] = {
        {eFuncRetBoolAlpha, &yes, kExitWith + "true"},      {eFuncRetBoolNumber, &yes, kExitWith + "1"},
        {eFuncRetSuccessFail, &zero, kExitWith + "'Fail'"}, {eFuncRetSuccessFail, &one, kExitWith + "'Success'"},
        {eFuncRetLong, &minusFive, kExitWith + "-5"},       {eFuncRetResultCode, &code, kExitWith + "42"},
        {eFuncRetULongHex, &hexValue, kExitWith + "ff"},    {eFuncRetFloat, &single, kExitWith + "1.5"},
        {eFuncRetDouble, &twice, kExitWith + "2.25"},       {eFuncRetInt, &minusSeven, kExitWith + "-7"},
        {eFuncRetSignedInt, &minusSeven, kExitWith + "-7"}, {eFuncRetUInt, &seven, kExitWith + "7"},
        {eFuncRetVoid, &code, " function exit."},           {FuncRetType(12), &code, " function exit."},
        {eFuncRetResultCode, nullptr, " function exit."},   {eFuncRetSuccessFail, nullptr, " function exit."},
    };
    for (Case const& c : cases) {
        // Clearing before each case makes lines() see only this case's enter and exit lines.
        ZVTrace::clearMainLogFile(A2Wstring(path));
        {
            ZVTraceFunction tracer(L"Fn", c.type, c.value, true);
        }
        std::vector<TraceLine> const written = lines();
        ASSERT_EQ(written.size(), 2u) << c.type;
        EXPECT_EQ(written[1].message, c.shown) << c.type;
    }
}

TEST_F(TraceFileTest, ScopeTracerByLocationUsesItsFunctionAndLine)
{
    int result = 3;
    {
        // When the tracer is built from a location, the function column shows the full signature
        // and the given line number, and the enter text has no leading space.
        ZVTraceFunction tracer(VNT::Logging::SourceCodeLocation("Job.cpp", "int Job::run(int)", 12), eFuncRetInt,
                               &result);
    }
    std::vector<TraceLine> const written = lines();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].message, "function enter.");
    EXPECT_EQ(written[0].function, "int Job::run(int)");
    EXPECT_EQ(written[0].line, "12");
    EXPECT_EQ(written[1].message, kExitWith + "3");
}

TEST_F(TraceFileTest, ARecordedExceptionReplacesTheExitLine)
{
    unsigned long rc = 0;
    {
        ZVTraceFunction tracer(L"Fn", eFuncRetResultCode, &rc, true);
        try {
            throw std::runtime_error("boom");
        } catch (std::exception const& e) {
            // After an exception is recorded, the destructor writes an ERROR notice and then an
            // ERROR line carrying the given file and line, in place of the exit line.
            tracer.set_std_exception(e, "Job.cpp", 77);
        }
    }
    {
        ZVTraceFunction tracer(L"Other", eFuncRetVoid, nullptr, true);
        tracer.set_unk_exception(L"Other.cpp", 9);
    }
    std::vector<TraceLine> const written = lines();
    // Each tracer writes enter, notice and detail: 2 tracers × 3 lines = 6.
    ASSERT_EQ(written.size(), 6u);
    EXPECT_EQ(written[1].level, "ERROR");
    EXPECT_EQ(written[1].message, " exception detected. Check next message...");
    EXPECT_EQ(written[2].level, "ERROR");
    EXPECT_EQ(written[2].function, "Fn");
    EXPECT_EQ(written[2].line, "77");
    EXPECT_EQ(written[2].message, "std::exception caught. What: 'boom'. File: 'Job.cpp");
    EXPECT_EQ(written[4].message, " exception detected. Check next message...");
    EXPECT_EQ(written[5].message, "unknown exception caught. File: 'Other.cpp");
    EXPECT_EQ(written[5].line, "9");
}

TEST_F(TraceFileTest, ScopeTracersWriteNothingWhenDisabledOrFilteredOut)
{
    unsigned long rc = 0;
    {
        // A tracer built with false writes nothing even while tracing is on.
        ZVTraceFunction tracer(L"Off", eFuncRetResultCode, &rc, false);
    }
    // Restarting with a WARNING filter drops the tracer's TRACE-level enter and exit lines.
    ASSERT_EQ(ZVTrace::startTracing(A2Wstring(path), eZVSeverityWarning, true), 0);
    {
        ZVTraceFunction tracer(L"Filtered", eFuncRetResultCode, &rc, true);
    }
    EXPECT_TRUE(lines().empty());
}

} // namespace
