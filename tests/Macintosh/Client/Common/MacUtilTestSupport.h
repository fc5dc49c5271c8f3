#pragma once
// Shared by the Mac platform utility tests: trace capture, environment
// overrides and CFString making.
#include "CoreFoundation.h"
#include "ScopedEnv.h"
#include "TraceFileFixture.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace zvtest {

// A test whose trace records go to a file of its own.
class MacTraceTest : public TraceFileTest
{
protected:
    std::vector<std::string> messages() const
    {
        std::vector<std::string> result;
        for (TraceLine const& line : lines())
            result.push_back(line.message);
        return result;
    }
    // The first line with exactly this message, if any.
    std::optional<TraceLine> lineWith(std::string const& message) const
    {
        for (TraceLine const& line : lines())
            if (line.message == message)
                return line;
        return std::nullopt;
    }
    bool traced(std::string const& message) const { return lineWith(message).has_value(); }
};

// A new CFString of UTF-8 text; the caller releases it.
inline CFStringRef newString(char const* utf8)
{
    return CFStringCreateWithCString(nullptr, utf8, kCFStringEncodingUTF8);
}

// ASCII text (a temporary path) widened one character per byte.
inline std::wstring wide(std::string const& ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

} // namespace zvtest
