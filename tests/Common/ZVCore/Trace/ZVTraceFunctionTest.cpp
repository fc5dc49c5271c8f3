#include "ZVTraceFunction.h"
#include "TraceFileFixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using zvtest::TraceFileTest;
using zvtest::TraceLine;

std::string const kExitWith = " function exit with return value: ";

TEST_F(TraceFileTest, ScopeTracerByNameWritesEnterAndExitLines)
{
    unsigned long rc = 0;
    {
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
            tracer.set_std_exception(e, "Job.cpp", 77);
        }
    }
    {
        ZVTraceFunction tracer(L"Other", eFuncRetVoid, nullptr, true);
        tracer.set_unk_exception(L"Other.cpp", 9);
    }
    std::vector<TraceLine> const written = lines();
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
        ZVTraceFunction tracer(L"Off", eFuncRetResultCode, &rc, false);
    }
    ASSERT_EQ(ZVTrace::startTracing(A2Wstring(path), eZVSeverityWarning, true), 0);
    {
        ZVTraceFunction tracer(L"Filtered", eFuncRetResultCode, &rc, true);
    }
    EXPECT_TRUE(lines().empty());
}

} // namespace
