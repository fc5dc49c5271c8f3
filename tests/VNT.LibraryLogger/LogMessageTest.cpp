/*
 * Tests LogMessage and TraceEnterExit against a logger that records each call. LogMessage does
 * nothing with a null logger, asks loggingEnabled once, and streams its parts only when that
 * severity is enabled. It passes the file, line, function and severity through unchanged and lets
 * the logger's exceptions reach the caller. TraceEnterExit logs entry and exit at Trace with its
 * own location, keeps its logger alive until exit, and swallows an exception thrown at exit.
 */
#include "LibraryLogger.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <stdexcept>
#include <vector>

using VNT::LibraryLogger::ILogger;
using VNT::LibraryLogger::LogMessage;
using VNT::LibraryLogger::TraceEnterExit;

namespace {

struct Record
{
    // file and function are stored as the very pointers given, so tests can check that no copy was
    // made.
    const char* file;
    unsigned long line;
    const char* function;
    ILogger::Severity severity;
    std::string message;
};

class RecordingLogger : public ILogger
{
public:
    explicit RecordingLogger(ILogger::Severity lowest = ILogger::Trace) : lowest_(lowest) {}

    // Counts every query. Severities at or above lowest_ are enabled, following the enum's order.
    bool loggingEnabled(Severity severity) override
    {
        ++enabledQueries;
        return severity >= lowest_;
    }

    void log(const char* file, unsigned long line, const char* function, Severity severity,
             const std::string& message) override
    {
        if (throwOnLog) {
            throw std::runtime_error("logger refused");
        }
        records.push_back({file, line, function, severity, message});
    }

    int enabledQueries = 0;
    bool throwOnLog = false;
    std::vector<Record> records;

private:
    ILogger::Severity lowest_;
};

// Counts how often it is formatted, to prove that disabled logging builds no text.
struct FormatProbe
{
    // Points at a counter outside the probe, so formatting through a const reference can still
    // count.
    mutable int* insertions;
};
std::ostream& operator<<(std::ostream& stream, const FormatProbe& probe)
{
    ++*probe.insertions;
    return stream << "probe";
}

enum class TaskType
{
    Read,
    Write,
    Shutdown,
    Idle
};
std::ostream& operator<<(std::ostream& stream, TaskType type)
{
    // Writes the underlying value, so Idle is written as 3.
    return stream << static_cast<int>(type);
}

template <typename... Parts>
std::string Format(const Parts&... parts)
{
    auto logger = std::make_shared<RecordingLogger>();
    // Debug is enabled under the default Trace threshold, so exactly one record is expected. An
    // empty result is returned if none arrives, so the caller's comparison fails instead of
    // crashing.
    LogMessage(logger, "f.cpp", 1, "fn", ILogger::Debug, parts...);
    EXPECT_EQ(logger->records.size(), 1u);
    return logger->records.empty() ? std::string() : logger->records.front().message;
}

// Builds the expected text with the platform's own pointer formatting, which varies by library.
std::string StreamPointer(const void* pointer)
{
    std::ostringstream stream;
    stream << pointer;
    return stream.str();
}

} // namespace

TEST(LogMessage, EmptyLoggerFormatsNothing)
{
    int insertions = 0;
    LogMessage(std::shared_ptr<ILogger>(), "f.cpp", 7, "fn", ILogger::Error, FormatProbe{&insertions});
    EXPECT_EQ(insertions, 0);
}

TEST(LogMessage, DisabledSeverityIsAskedOnceAndFormatsNothing)
{
    // With the threshold at Warning, Debug is disabled, and the logger must be asked exactly once
    // without any part being formatted.
    auto logger = std::make_shared<RecordingLogger>(ILogger::Warning);
    int insertions = 0;
    LogMessage(logger, "f.cpp", 7, "fn", ILogger::Debug, "x", FormatProbe{&insertions});
    EXPECT_EQ(logger->enabledQueries, 1);
    EXPECT_EQ(insertions, 0);
    EXPECT_TRUE(logger->records.empty());
}

TEST(LogMessage, HandsOverLocationAndSeverityUnchanged)
{
    auto logger = std::make_shared<RecordingLogger>();
    static const char file[] = "ZVSocket.cpp";
    static const char function[] = "StartRead";
    LogMessage(logger, file, 4242, function, ILogger::Error, "send failed. socket = ", 12, ", Last error = ", 32);
    ASSERT_EQ(logger->records.size(), 1u);
    const Record& record = logger->records.front();
    // EXPECT_EQ on the two char pointers compares addresses, so this proves the same pointers were
    // handed over.
    EXPECT_EQ(record.file, file);
    EXPECT_EQ(record.function, function);
    EXPECT_EQ(record.line, 4242u);
    EXPECT_EQ(record.severity, ILogger::Error);
    EXPECT_EQ(record.message, "send failed. socket = 12, Last error = 32");
}

TEST(LogMessage, PartsAreWrittenAsAStreamWritesThemWithNothingBetween)
{
    char description[1024] = {};
    std::strcpy(description, "abc");
    int object = 0;
    const void* nullObject = nullptr;

    EXPECT_EQ(Format(404, "Not Found"), "404Not Found");
    EXPECT_EQ(Format(-1), "-1");
    // A 32-bit unsigned int holding -1 is written as 4294967295. For -5LL, 80 and 7UL the pieces
    // "-5", "80" and "7" join into "-5807".
    EXPECT_EQ(Format(static_cast<unsigned int>(-1)), "4294967295");
    EXPECT_EQ(Format(-5LL, static_cast<unsigned short>(80), 7UL), "-5807");
    EXPECT_EQ(Format(TaskType::Idle), "3");
    // The 1024-byte array is written as text up to its first NUL, which gives "abc".
    EXPECT_EQ(Format(description, "!"), "abc!");
    EXPECT_EQ(Format(std::string("GET "), "/path"), "GET /path");
    EXPECT_EQ(Format(&object), StreamPointer(&object));
    EXPECT_EQ(Format(nullObject), StreamPointer(nullptr));
    // A null void pointer is still written the way the stream writes it, not dropped.
    EXPECT_FALSE(Format(nullObject).empty());
}

TEST(LogMessage, NullCTextIsWrittenAsNullMarker)
{
    const char* host = nullptr;
    char* error = nullptr;
    // Null char pointers, both const and non-const, are written as "(null)" instead of being
    // passed to the stream.
    EXPECT_EQ(Format("host=", host, " error=", error, "."), "host=(null) error=(null).");
}

TEST(LogMessage, LoggerExceptionsReachTheCaller)
{
    auto logger = std::make_shared<RecordingLogger>();
    logger->throwOnLog = true;
    EXPECT_THROW(LogMessage(logger, "f.cpp", 1, "fn", ILogger::Info, "x"), std::runtime_error);
}

namespace {

void TracedWork(std::shared_ptr<ILogger> logger, bool fail)
{
    // The entry and exit records carry this line, 31, while the message inside carries 33.
    TraceEnterExit trace(logger, "Work.cpp", 31, "TracedWork");
    LogMessage(logger, "Work.cpp", 33, "TracedWork", ILogger::Debug, "working");
    if (fail) {
        throw std::runtime_error("failed");
    }
}

} // namespace

// Each loop pass uses a fresh logger, so the same three records are expected both on return and on
// exception.
TEST(TraceEnterExit, FramesTheScopeOnReturnAndOnException)
{
    for (bool fail : {false, true}) {
        auto logger = std::make_shared<RecordingLogger>();
        if (fail) {
            EXPECT_THROW(TracedWork(logger, true), std::runtime_error);
        } else {
            TracedWork(logger, false);
        }
        ASSERT_EQ(logger->records.size(), 3u);
        EXPECT_EQ(logger->records[0].message, "Function Entering.");
        EXPECT_EQ(logger->records[1].message, "working");
        EXPECT_EQ(logger->records[2].message, "Function Exiting.");
        for (size_t i : {0u, 2u}) {
            EXPECT_EQ(logger->records[i].severity, ILogger::Trace);
            EXPECT_EQ(logger->records[i].line, 31u);
            EXPECT_STREQ(logger->records[i].function, "TracedWork");
            EXPECT_STREQ(logger->records[i].file, "Work.cpp");
        }
    }
}

TEST(TraceEnterExit, WritesNothingWithoutLoggerOrWithTraceDisabled)
{
    {
        TraceEnterExit trace(nullptr, "Work.cpp", 1, "fn");
    }
    auto logger = std::make_shared<RecordingLogger>(ILogger::Debug);
    {
        TraceEnterExit trace(logger, "Work.cpp", 1, "fn");
    }
    EXPECT_TRUE(logger->records.empty());
    // The trace without a logger asks nothing, so both queries come from the one trace with a
    // Debug threshold.
    EXPECT_EQ(logger->enabledQueries, 2);
}

TEST(TraceEnterExit, ExitKeepsTheLoggerAliveAndLetsNoExceptionOut)
{
    auto logger = std::make_shared<RecordingLogger>();
    std::weak_ptr<RecordingLogger> watch = logger;
    {
        // The trace holds its own reference, so after logger.reset() the logger stays alive until
        // the scope ends. The exit log then throws, and the exception does not leave the
        // destructor.
        TraceEnterExit trace(logger, "Work.cpp", 1, "fn");
        logger->throwOnLog = true;
        logger.reset();
        EXPECT_FALSE(watch.expired());
    }
    EXPECT_TRUE(watch.expired());
}

TEST(TraceEnterExit, FailedEntryMessageReachesTheCaller)
{
    auto logger = std::make_shared<RecordingLogger>();
    logger->throwOnLog = true;
    // The entry message is logged in the constructor, so its exception reaches the code that
    // builds the trace.
    EXPECT_THROW(TraceEnterExit(logger, "Work.cpp", 1, "fn"), std::runtime_error);
}
