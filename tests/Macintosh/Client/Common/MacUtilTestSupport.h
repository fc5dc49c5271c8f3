#pragma once
// Shared by the Mac platform utility tests: trace capture, environment
// overrides and CFString making.
#include "../../../Common/ZVCore/TraceFileFixture.h"
#include "CoreFoundation.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace zvtest {

// Sets (or, with null, unsets) an environment variable for a scope.
class ScopedEnv
{
public:
    ScopedEnv(char const* name, char const* value) : m_name(name)
    {
        if (char const* old = std::getenv(name))
            m_old = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    ScopedEnv(ScopedEnv const&) = delete;
    ScopedEnv& operator=(ScopedEnv const&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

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

} // namespace zvtest
