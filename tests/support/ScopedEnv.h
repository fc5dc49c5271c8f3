#pragma once
// Environment variables set for one scope: the old value (or its absence)
// comes back when the object goes. The environment is the process's, so a
// test that uses these must not run threads that read it meanwhile.
#include <optional>
#include <string>

namespace zvtest {

class ScopedEnv
{
public:
    // A null value unsets the variable for the scope.
    ScopedEnv(char const* name, char const* value);
    ~ScopedEnv();
    ScopedEnv(ScopedEnv const&) = delete;
    ScopedEnv& operator=(ScopedEnv const&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// TZ for one scope, with the C library's zone data reloaded (tzset) on the
// way in and on the way out.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(char const* zone);
    ~ScopedTimeZone();
    ScopedTimeZone(ScopedTimeZone const&) = delete;
    ScopedTimeZone& operator=(ScopedTimeZone const&) = delete;

private:
    std::optional<ScopedEnv> m_zone;
};

} // namespace zvtest
