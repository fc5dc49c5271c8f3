#pragma once
// Helpers shared by the trace, writer and error-object tests.
#include "TempDir.h"

#include <gtest/gtest.h>

#include <regex.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace zvtest {

// One trace line split into its fields.
struct TraceLine
{
    std::string level, timestamp, threadId, sessionId, function, line, message;
};

// The whole line format, every field, bracket and quote included, as a
// POSIX extended regular expression (std::regex trips a false warning of
// g++ 12 in the sanitizer builds).
inline bool parseTraceLine(std::string const& text, TraceLine& out)
{
    static regex_t const format = [] {
        regex_t compiled;
        int const rc = ::regcomp(&compiled,
                                 "^\\[(ALL  |TRACE|DEBUG|INFO |WARN |ERROR|FATAL|OFF  |UNKNOWN)\\]"
                                 "\\[([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3})\\]"
                                 "\\[0x([0-9a-f]{8,})\\]\\[0x([0-9a-f]{8,})\\]"
                                 "\\[(.*)\\]\\[(-?[0-9]+)\\]'(.*)'$",
                                 REG_EXTENDED);
        if (rc != 0)
            throw std::runtime_error("bad trace line expression");
        return compiled;
    }();
    regmatch_t match[8];
    if (::regexec(&format, text.c_str(), 8, match, 0) != 0)
        return false;
    auto field = [&](int i) { return text.substr(match[i].rm_so, match[i].rm_eo - match[i].rm_so); };
    out = {field(1), field(2), field(3), field(4), field(5), field(6), field(7)};
    return true;
}

// Only lines that end in a line feed: a test that polls the trace while
// another thread traces may read a line the writer has not finished.
inline std::vector<TraceLine> readTraceLines(std::string const& path)
{
    std::vector<TraceLine> result;
    std::string const content = readAll(path);
    for (std::size_t start = 0, end; (end = content.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string const text = content.substr(start, end - start);
        TraceLine parsed;
        EXPECT_TRUE(parseTraceLine(text, parsed)) << "not a trace line: " << text;
        result.push_back(parsed);
    }
    return result;
}

} // namespace zvtest
