/*
 * Tests ZVException, which turns a template with numbered placeholders plus added parts into a
 * message and takes text from the global mapper hook when no template is given. Each test builds
 * an error through withMessage, a constructor or a throw function caught by caught, adds parts,
 * then reads the message, sometimes after ScopedMapper installs fileMissingText. The TraceFileTest
 * cases trace exceptions to the fixture's file and check each written record field by field.
 */
#include "ZVException.h"
#include "TraceFileFixture.h"
#include "ZVTraceFunction.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <functional>

namespace {

using zvtest::TraceFileTest;
using zvtest::TraceLine;

ZVException withMessage(wchar_t const* message)
{
    return ZVException("Job.cpp", 12, message, 5, eZVSeverityError);
}

// Installs a message hook for one test.
class ScopedMapper
{
public:
    explicit ScopedMapper(ZVException::MessageMapper mapper) { ZVException::gErrMsgMapperProc = mapper; }
    // Resets the hook to none rather than to any earlier hook, so these scopes must not nest.
    ~ScopedMapper() { ZVException::gErrMsgMapperProc = nullptr; }
};

// A message given as text is built on request; only an empty one is built
// when it is read.
std::wstring built(ZVException& error)
{
    error.zvConstructErrorMessage();
    return error.zvGetErrorMessage();
}

// Leaves the message untouched for every number but 36000, and that template expects two parts.
void fileMissingText(unsigned long number, std::wstring& message)
{
    if (number == 36000)
        message = L"file %1 missing (%2)";
}

TEST(ZVException, FillsPlaceholdersInOrderAndThenDropsTheParts)
{
    ZVException error = withMessage(L"%1 and %2, again %1");
    error.zvAddMsg("a.txt");
    error.zvAddMsg(5);
    // Before a build, reading returns the raw template with its placeholders.
    EXPECT_EQ(error.zvGetErrorMessage(), L"%1 and %2, again %1");
    EXPECT_EQ(built(error), L"a.txt and 5, again a.txt");

    // A part that holds a placeholder is not filled again by a second build.
    ZVException again = withMessage(L"%1");
    again.zvAddMsg(L"%1x");
    again.zvConstructErrorMessage();
    again.zvConstructErrorMessage();
    // The first build uses up the parts, so the second build has no part left to put into "%1x".
    EXPECT_EQ(again.zvGetErrorMessage(), L"%1x");

    // Parts apply in order, so a part's own "%2" is filled by part 2.
    ZVException chained = withMessage(L"%1");
    chained.zvAddMsg(L"<%2>");
    chained.zvAddMsg(L"two");
    // "%1" becomes "<%2>", then part two turns that into "<two>".
    EXPECT_EQ(built(chained), L"<two>");
}

TEST(ZVException, TenPartsReadPercentTenAsPercentOneAndZero)
{
    ZVException error = withMessage(L"%10|%2");
    for (int i = 1; i <= 10; ++i)
        error.zvAddMsg(L"p" + std::to_wstring(i));
    // Part one fills "%1" inside "%10", giving "p1" then "0", which reads "p10". Part ten is never
    // used because no "%10" is left by then.
    EXPECT_EQ(built(error), L"p10|p2");
}

TEST(ZVException, AnEmptyMessageKeepsItsPartsForTheHook)
{
    ZVException error("Dir.cpp", 3, 36000ul, 36000ul, eZVSeverityError);
    error.zvAddMsg(std::wstring(L"a.txt"));
    // With no template and no hook, the parts stay stored for a later build.
    error.zvConstructErrorMessage(); // no hook: nothing to fill
    EXPECT_EQ(error.zvGetErrorMessage(), L"");

    ScopedMapper mapper(fileMissingText);
    error.zvAddMsg(std::string("b"));
    // Reading with a hook set builds the message from the hook's template with both parts,
    // including "b", which was added after the empty build.
    EXPECT_EQ(error.zvGetErrorMessage(), L"file a.txt missing (b)");
}

TEST(ZVException, AddMsgFormatsEachKindOfPart)
{
    ZVXMLIndexItem item{7, L"indexed"};
    struct Case
    {
        std::function<void(ZVException&)> add;
        std::wstring shown;
    };
    Case const cases[] = {
        {[](ZVException& e) { e.zvAddMsg(-5); }, L"-5"},
        {[](ZVException& e) { e.zvAddMsg(-5L); }, L"-5"},
        {[](ZVException& e) { e.zvAddMsg(-65536L); }, L"-65536"},
        {[](ZVException& e) { e.zvAddMsg(-65537L); }, L"0xFFFFFFFFFFFEFFFF"},
        {[](ZVException& e) { e.zvAddMsg(LONG_MAX); }, L"9223372036854775807"},
        {[](ZVException& e) { e.zvAddMsg(LLONG_MIN); }, L"-9223372036854775808"},
        {[](ZVException& e) { e.zvAddMsg(ULONG_MAX); }, L"18446744073709551615"},
        {[](ZVException& e) { e.zvAddMsg(ULLONG_MAX); }, L"18446744073709551615"},
        {[](ZVException& e) { e.zvAddMsg(2.5); }, L"2.500"},
        {[](ZVException& e) { e.zvAddMsg(-0.0004); }, L"-0.000"},
        {[&item](ZVException& e) { e.zvAddMsg(item); }, L"indexed"},
        {[](ZVException& e) { e.zvAddMsg("caf\xc3\xa9"); }, L"caf\u00e9"},
        {[](ZVException& e) { e.zvAddMsg(static_cast<char const*>(nullptr)); }, L"%1"},
        {[](ZVException& e) { e.zvAddMsg(static_cast<wchar_t const*>(nullptr)); }, L"%1"},
    };
    for (Case const& c : cases) {
        ZVException error = withMessage(L"%1");
        c.add(error);
        EXPECT_EQ(built(error), c.shown);
    }

    // A huge double keeps all its digits.
    char expected[400];
    // 1e300 has 301 integer digits plus ".000", which fits in the 400-byte buffer.
    std::snprintf(expected, sizeof expected, "%.3f", 1e300);
    ZVException big = withMessage(L"%1");
    big.zvAddMsg(1e300);
    EXPECT_EQ(built(big), A2Wstring(expected));
}

TEST(ZVException, CopiesCarryEverythingButTheTraceLabel)
{
    ZVException original("Job.cpp", 12, 700ul, 13ul, eZVSeverityWarning);
    original.zvAddMsg(L"part");
    ZVException copy(original);
    EXPECT_EQ(copy.zvGetFile(), L"Job.cpp");
    EXPECT_EQ(copy.zvGetLine(), 12);
    EXPECT_EQ(copy.zvGetMessageNumber(), 700u);
    EXPECT_EQ(copy.zvGetErrorCode(), 13u);
    EXPECT_EQ(copy.zvGetSeverity(), eZVSeverityWarning);
    ScopedMapper mapper([](unsigned long, std::wstring& message) { message = L"<%1>"; });
    // The copy still holds its unbuilt part, so a hook installed after copying fills it.
    EXPECT_EQ(copy.zvGetErrorMessage(), L"<part>");

    ZVException assigned = withMessage(L"other");
    assigned = copy;
    ZVException const& itself = assigned; // clang refuses "assigned = assigned" outright
    // Self-assignment must keep the part and the code intact.
    assigned = itself;
    EXPECT_EQ(assigned.zvGetErrorMessage(), L"<part>");
    EXPECT_EQ(assigned.zvGetErrorCode(), 13u);
}

template <typename Throw>
ZVException caught(Throw&& thrower)
{
    try {
        thrower();
    } catch (ZVException const& e) {
        return e;
    }
    // Nothing was thrown, so the test is marked failed and gets an empty error back so it can go
    // on.
    ADD_FAILURE() << "nothing thrown";
    return withMessage(L"");
}

TEST(ZVException, ThrowFunctionsBuildTheirMessages)
{
    ZVException const textOnly = caught([] { ThrowEx2_fn("a.cpp", 1, L"", L"just text", 15, eZVSeverityError); });
    EXPECT_EQ(ZVException(textOnly).zvGetErrorMessage(), L"just text");
    EXPECT_EQ(textOnly.zvGetErrorCode(), 15u);
    // These throw functions take one number and use it as both error code and message number.
    EXPECT_EQ(textOnly.zvGetMessageNumber(), 15u);
    EXPECT_EQ(textOnly.zvGetLine(), 1);

    ZVException contextOnly = caught([] { ThrowEx2_fn("a.cpp", 2, L"Split", nullptr, 16, eZVSeverityError); });
    // A context with null text still gets the ": " separator.
    EXPECT_EQ(contextOnly.zvGetErrorMessage(), L"Split: ");

    ZVException two = caught([] {
        ThrowEx2Msg2_fn("a.cpp", 3, L"Split", L"full_url '%1' does not contain path '%2'", 16, eZVSeverityError,
                        std::string("http://h/a"), std::string("/b"));
    });
    EXPECT_EQ(two.zvGetErrorMessage(), L"Split: full_url 'http://h/a' does not contain path '/b'");

    ZVException three = caught([] {
        ThrowEx2Msg3_fn("a.cpp", 4, L"Thread", L"errno=%1 id=%2 name='%3'", 76030, eZVSeverityError, 11, -1,
                        std::wstring(L"reader"));
    });
    EXPECT_EQ(three.zvGetErrorMessage(), L"Thread: errno=11 id=-1 name='reader'");

    ZVException numbered =
        caught([] { ThrowErrorMsg2_fn("Dir.cpp", 5, 36000, 36001, eZVSeverityError, 3, std::wstring(L"x.txt")); });
    EXPECT_EQ(numbered.zvGetErrorCode(), 36001u);
    ScopedMapper mapper(fileMissingText);
    // The hook supplies the template for message number 36000, while the error code stays 36001.
    EXPECT_EQ(numbered.zvGetErrorMessage(), L"file 3 missing (x.txt)");
    ZVException one = caught([] { ThrowErrorMsg_fn("Dir.cpp", 6, 36000, 36000, eZVSeverityError, 9ul); });
    // With only one part given, "%2" stays in the message as written.
    EXPECT_EQ(one.zvGetErrorMessage(), L"file 9 missing (%2)");
}

TEST_F(TraceFileTest, AnExceptionTracesAsFourRecords)
{
    ZVException error("Job.cpp", 12, L"disk %1 full", 11, eZVSeverityError);
    error.zvAddMsg("/tmp");
    error.zvConstructErrorMessage();
    ZVException copy(error);
    {
        ZVTrace trace(true);
        error.zvTrace(trace, L"SendJob");
        copy.zvTrace(trace, L"");
    }
    std::vector<TraceLine> const written = lines();
    // Each exception writes four records: file, line, error code and message.
    ASSERT_EQ(written.size(), 8u);
    char const* const expected[] = {
        "[SendJob] ZVException.File: Job.cpp", "[SendJob] ZVException.Line: 12",
        "[SendJob] ZVException.ErrorCode: 11", "[SendJob] ZVException.Message: disk /tmp full",
        "[] ZVException.File: Job.cpp",        "[] ZVException.Line: 12",
        "[] ZVException.ErrorCode: 11",        "[] ZVException.Message: disk /tmp full",
    };
    for (std::size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ(written[i].message, expected[i]);
        // Every record is written at the exception's own severity.
        EXPECT_EQ(written[i].level, "ERROR");
    }
}

TEST_F(TraceFileTest, AnExceptionTracedByAScopeTracerCarriesItsFunction)
{
    ZVException error("Job.cpp", 12, L"100% failed", 11, eZVSeverityWarning);
    {
        ZVTraceFunction tracer(L"ZVJob::Run", eFuncRetVoid, nullptr, true);
        error.zvTrace(tracer);
    }
    std::vector<TraceLine> const written = lines();
    ASSERT_EQ(written.size(), 6u);
    EXPECT_EQ(written[1].message, "ZVException.File: Job.cpp");
    // "100%" is not a placeholder and passes through unchanged.
    EXPECT_EQ(written[4].message, "ZVException.Message: 100% failed");
    for (std::size_t i = 1; i <= 4; ++i) {
        EXPECT_EQ(written[i].function, "ZVJob::Run");
        EXPECT_EQ(written[i].level, "WARN ");
    }
}

TEST_F(TraceFileTest, AnExceptionBelowTheFilterIsNotBuilt)
{
    // Restarting with the Fatal filter drops Error records.
    ASSERT_EQ(ZVTrace::startTracing(A2Wstring(path), eZVSeverityFatal, true), 0);
    ZVException error("Job.cpp", 12, 36000ul, 36000ul, eZVSeverityError);
    error.zvAddMsg(L"kept");
    ZVTrace trace(true);
    error.zvTrace(trace, L"x");
    EXPECT_TRUE(lines().empty());
    ScopedMapper mapper(fileMissingText);
    // Tracing below the filter did not build the message, so the part is still there for the hook.
    EXPECT_EQ(error.zvGetErrorMessage(), L"file kept missing (%2)");
}

} // namespace
