#pragma once
// The one owner of a file descriptor. -1 is the only "no descriptor" value;
// every other number, 0 included, is a descriptor the owner closes. Move-only.
// Nothing else in the tree calls close(2) on a descriptor.
#include <utility>

class ZVScopedFd
{
public:
    ZVScopedFd() = default;
    explicit ZVScopedFd(int fd) : m_fd(fd) {}
    ~ZVScopedFd() { reset(); }
    ZVScopedFd(ZVScopedFd&& other) noexcept : m_fd(other.release()) {}
    ZVScopedFd& operator=(ZVScopedFd&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    ZVScopedFd(ZVScopedFd const&) = delete;
    ZVScopedFd& operator=(ZVScopedFd const&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    explicit operator bool() const { return valid(); }

    // Hands the descriptor over (to fdopen, fdopendir...); the owner is empty.
    int release() { return std::exchange(m_fd, -1); }
    // Closes the held descriptor, ignoring its result, and takes fd.
    void reset(int fd = -1);
    // Closes the held descriptor and says whether close(2) succeeded (errno
    // set when not), for writers whose data may only fail at close. True
    // when there was nothing to close.
    bool close();

private:
    int m_fd = -1;
};

// The two ends of a pipe or a socket pair.
struct ZVFdPair
{
    ZVScopedFd first;  // a pipe's read end
    ZVScopedFd second; // a pipe's write end
};

// pipe2(2) with flags (O_CLOEXEC, O_NONBLOCK); false with errno set.
bool zvMakePipe(ZVFdPair& ends, int flags);
// socketpair(2) of the domain and type (SOCK_CLOEXEC may be or-ed in).
bool zvMakeSocketPair(ZVFdPair& ends, int domain, int type);
