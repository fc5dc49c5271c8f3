#pragma once
// What the storage tests share: a process umask for one scope, file modes,
// and running a function as another user in a child process.
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace clientcommstest {

class ScopedUmask
{
public:
    explicit ScopedUmask(mode_t mask) : m_previous(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_previous); }
    ScopedUmask(ScopedUmask const&) = delete;
    ScopedUmask& operator=(ScopedUmask const&) = delete;

private:
    mode_t m_previous;
};

// The permission bits; -1 when the path cannot be read.
int modeOf(std::string const& path);
bool exists(std::string const& path);

// Runs body in a forked child under the uid and gid; true when it
// returned true. Root only.
bool runAs(uid_t uid, gid_t gid, std::function<bool()> const& body);

} // namespace clientcommstest
