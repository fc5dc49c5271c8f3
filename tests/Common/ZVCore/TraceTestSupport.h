/*
 * Test helpers shared by the trace tests: a temporary folder that removes itself, whole-file read
 * and write, and a parser that splits one trace line into its seven fields. readTraceLines ties
 * the parts together: it reads a file line by line, parses each line, and reports any line that
 * doesn't match as a non-fatal test failure. The parser's compiled expression is a function-local
 * static, so it is built once, on the first call, and then reused.
 */
#pragma once
// Helpers shared by the trace, writer and error-object tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace zvtest {

// A private folder removed with everything in it.
class TempDir
{
public:
    // mkdtemp replaces the trailing XXXXXX inside the buffer itself and creates the folder. On
    // failure it returns null, and the constructor throws, so a TempDir never exists without its
    // folder.
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zvtrace.XXXXXX").string();
        char* made = ::mkdtemp(pattern.data());
        if (made == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_path = made;
    }
    ~TempDir()
    {
        std::error_code ignored;
        // Uses the error_code overload because a throwing removal inside a destructor would
        // terminate the test program.
        std::filesystem::remove_all(m_path, ignored);
    }
    // Copying is forbidden because each copy would remove the same folder when it is destroyed.
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;

    std::string const& path() const { return m_path; }
    // The name is appended without any check, so a name that contains a slash points into a
    // subfolder.
    std::string file(std::string const& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline std::vector<std::string> readLines(std::string const& path)
{
    std::vector<std::string> lines;
    // A file that is missing or can't be read leaves the stream failed, so the loop never runs and
    // the result is empty.
    std::ifstream in(path);
    // getline drops each '\n', but a '\r' before it stays in the line.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

inline std::string readAll(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    // Opened in binary mode, so the bytes come back exactly as written. A missing file gives an
    // empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(std::string const& path, std::string const& content)
{
    // The temporary stream truncates the file and is closed at the end of this statement, so the
    // content is on disk when the function returns.
    std::ofstream(path, std::ios::binary) << content;
}

// One trace line split into its fields.
struct TraceLine
{
    // threadId and sessionId hold only the hex digits, without the 0x. line stays text, so it can
    // also hold a minus sign.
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
    // Slot 0 holds the whole match and slots 1 to 7 hold the seven groups, in the same order as
    // the TraceLine fields.
    regmatch_t match[8];
    if (::regexec(&format, text.c_str(), 8, match, 0) != 0)
        return false;
    auto field = [&](int i) { return text.substr(match[i].rm_so, match[i].rm_eo - match[i].rm_so); };
    out = {field(1), field(2), field(3), field(4), field(5), field(6), field(7)};
    return true;
}

inline std::vector<TraceLine> readTraceLines(std::string const& path)
{
    std::vector<TraceLine> result;
    for (std::string const& text : readLines(path)) {
        TraceLine parsed;
        // A line that doesn't match still adds an empty TraceLine, so the result's indices stay in
        // step with the file's lines.
        EXPECT_TRUE(parseTraceLine(text, parsed)) << "not a trace line: " << text;
        result.push_back(parsed);
    }
    return result;
}

} // namespace zvtest
