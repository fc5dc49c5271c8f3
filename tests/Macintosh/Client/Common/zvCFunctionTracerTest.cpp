/*
 * Tests zvCFunctionTracer and zvErrorLog by reading back the trace file the fixture sets up. A
 * tracer writes an enter line when built and an exit line when destroyed, and the exit line shows
 * the watched return value formatted by its declared type. Each Trace form writes one record, and
 * messages() keeps only the message column of the parsed lines.
 */
#include "zvCFunctionTracer.h"
#include "TraceFileFixture.h"
#include "zvCException.h"
#include "zvErrorLog.h"

#include <cstdint>

namespace {

class zvCFunctionTracerTest : public zvtest::TraceFileTest
{
protected:
    std::vector<std::string> messages() const
    {
        std::vector<std::string> result;
        for (zvtest::TraceLine const& line : lines())
            result.push_back(line.message);
        return result;
    }
};

TEST_F(zvCFunctionTracerTest, EnterAndExitLinesShowTheReturnValueByType)
{
    std::int32_t status = -43;
    int minusOne = -1;
    int zero = 0;
    long bigLong = 255;
    bool yes = true;
    {
        // Locals are destroyed in reverse order, so the exit lines run from G back to A. A null
        // value pointer or eZVRetNone gives a plain exit line.
        zvCFunctionTracer a("A", &status, zvCFunctionTracer::eZVRetOSStatus);
        zvCFunctionTracer b("B", &minusOne, zvCFunctionTracer::eZVRetInt);
        zvCFunctionTracer c("C", &zero, zvCFunctionTracer::eZVRetInt);
        zvCFunctionTracer d("D", &bigLong, zvCFunctionTracer::eZVRetLong);
        zvCFunctionTracer e("E", &yes, zvCFunctionTracer::eZVRetBool);
        zvCFunctionTracer f("F", nullptr, zvCFunctionTracer::eZVRetLong);
        zvCFunctionTracer g("G", &zero, zvCFunctionTracer::eZVRetNone);
    }
    // Nonzero int, long and OSStatus values show as decimal and as eight hex digits after 0x; zero
    // is pinned as 000000, without 0x.
    std::vector<std::string> const expected = {
        "[A] function enter",
        "[B] function enter",
        "[C] function enter",
        "[D] function enter",
        "[E] function enter",
        "[F] function enter",
        "[G] function enter",
        "[G] function exit",
        "[F] function exit",
        "[E] function exit with return value = true",
        "[D] function exit with return value = long ( 255 / 0x000000ff )",
        "[C] function exit with return value = int ( 0 / 000000 )",
        "[B] function exit with return value = int ( -1 / 0xffffffff )",
        "[A] function exit with return value = OSStatus ( -43 / 0xffffffd5 )",
    };
    EXPECT_EQ(messages(), expected);
    for (zvtest::TraceLine const& line : lines()) {
        EXPECT_EQ(line.level, "TRACE");
        // Every tracer record has the TRACE level, an empty function column and line "0".
        EXPECT_EQ(line.function, "");
        EXPECT_EQ(line.line, "0");
    }
}

TEST_F(zvCFunctionTracerTest, UnnamedTracerWritesNoEnterOrExitButItsTraceCallsStillWrite)
{
    {
        // A null name suppresses the enter and exit lines, yet Trace still writes, prefixed with
        // empty brackets.
        zvCFunctionTracer tracer(nullptr, nullptr, zvCFunctionTracer::eZVRetNone);
        tracer.Trace("hello", true);
    }
    EXPECT_EQ(messages(), std::vector<std::string>{"[] hello"});
}

TEST_F(zvCFunctionTracerTest, TraceFormsWriteTheirValues)
{
    zvCException error(-50, "bad %1", "file.cpp", 12);
    error.zvAddMsg("thing");
    {
        // An empty name likewise writes no enter or exit lines. In these calls a final false drops
        // the bracketed prefix, while the CF forms, called without that flag, keep it.
        zvCFunctionTracer tracer("", nullptr, zvCFunctionTracer::eZVRetNone);
        // The true flag writes the value as four characters followed by its hex.
        tracer.Trace("code", 1413829460ul, true, false);
        tracer.Trace("count", 7, false);
        tracer.Trace("name", "x", false);
        // The text is written as it stands, not used as a printf format.
        tracer.Trace("100%s %n literal", false);
        // -2 shows as decimal and as its 32-bit two's complement in upper-case hex.
        tracer.TraceDecHex("v=", -2);
        tracer.Trace("str", CFSTR("cf"));
        tracer.TraceCFPrintf(CFSTR("n=%d s=%@"), 3, CFSTR("abc"));
        // An exception is written as its code, built message, file and line.
        tracer.Trace("pre ", error);
    }
    std::vector<std::string> const expected = {
        "code 'TSET' (0x54455354)",
        "count 7",
        "name x",
        "100%s %n literal",
        "v=-2 (0xFFFFFFFE)",
        "[] str cf",
        "[] n=3 s=abc",
        "pre zvCException: lErr=-50 errMsg='bad thing' File='file.cpp' lLine=12.",
    };
    EXPECT_EQ(messages(), expected);
}

TEST_F(zvCFunctionTracerTest, PrintfRecordsAreWholeHoweverLong)
{
    // Past the error log's former 1024 bytes and the tracer's former 2048.
    for (std::size_t const length : {std::size_t{1500}, std::size_t{3000}}) {
        // Both lengths must arrive whole and on one line each, from the error log and from the
        // tracer alike.
        std::string const longText(length, 'x');
        {
            zvErrorLog log;
            log.LogPrintf("<%s>", longText.c_str());
        }
        {
            zvCFunctionTracer tracer("T", nullptr, zvCFunctionTracer::eZVRetNone);
            tracer.TracePrintf("%zu %s", length, longText.c_str());
        }
    }
    std::vector<std::string> expected;
    for (std::size_t const length : {std::size_t{1500}, std::size_t{3000}}) {
        expected.push_back("<" + std::string(length, 'x') + ">");
        expected.push_back("[T] function enter");
        expected.push_back("[T] " + std::to_string(length) + " " + std::string(length, 'x'));
        expected.push_back("[T] function exit");
    }
    EXPECT_EQ(messages(), expected);
}

TEST_F(zvCFunctionTracerTest, ErrorLogWritesADividerAndNothingWhenEmpty)
{
    {
        // A log with nothing in it, and one given only an empty string, must add no quoted empty
        // record to the file.
        zvErrorLog empty;
    }
    {
        zvErrorLog log;
        log.LogPrintf("%s", "");
    }
    {
        zvErrorLog log;
        // A null title prints NULL between two 60-character rules, each rule framed by blank
        // lines.
        log.LogDivider(nullptr);
    }
    std::string const divider = "\n" + std::string(60, '=') + "\n\nNULL\n" + std::string(60, '=') + "\n\n";
    std::string const content = zvtest::readAll(path);
    EXPECT_NE(content.find(divider), std::string::npos);
    EXPECT_EQ(content.find("''"), std::string::npos) << "an empty log writes no record";
}

} // namespace
