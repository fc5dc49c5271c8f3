#pragma once
// A test that traces to a fresh file of its own, with every record passing,
// and shuts tracing down afterwards.
#include "TraceTestSupport.h"
#include "ZVStringConv.h"
#include "ZVTrace.h"

namespace zvtest {

class TraceFileTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(ZVTrace::startTracing(A2Wstring(path), eZVSeverityTrace, true), 0); }
    void TearDown() override
    {
        ZVTrace::setCurrentThreadSessionId(0);
        ZVTrace::finalShutdown();
    }

    static void trace(ZVSeverity severity, std::wstring const& text)
    {
        ZVTrace record(true);
        (record << severity).log(text);
    }

    std::vector<TraceLine> lines() const { return readTraceLines(path); }

    TempDir dir;
    std::string path = dir.file("trace.log");
};

} // namespace zvtest
