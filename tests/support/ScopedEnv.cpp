/*
 * Sets or unsets one environment variable for an object's life and puts the old state back in the
 * destructor; the time-zone wrapper holds one such object and reloads zone data around it.
 */
#include "ScopedEnv.h"

#include <cstdlib>
#include <ctime>

namespace zvtest {

namespace {

void setOrUnset(char const* name, char const* value)
{
    if (value != nullptr)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

} // namespace

ScopedEnv::ScopedEnv(char const* name, char const* value) : m_name(name)
{
    // The old value is copied, because a later setenv may overwrite the string getenv returned; an
    // empty value still counts as set.
    if (char const* old = std::getenv(name))
        m_old = old;
    setOrUnset(name, value);
}

ScopedEnv::~ScopedEnv()
{
    setOrUnset(m_name.c_str(), m_old ? m_old->c_str() : nullptr);
}

ScopedTimeZone::ScopedTimeZone(char const* zone) : m_zone(std::in_place, "TZ", zone)
{
    ::tzset();
}

ScopedTimeZone::~ScopedTimeZone()
{
    // The variable goes back first, so that tzset reads the restored TZ.
    m_zone.reset();
    ::tzset();
}

} // namespace zvtest
