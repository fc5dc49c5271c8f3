#pragma once
// Output captured into a string through an unbuffered temporary file. Either
// the test hands file() to the code under test in place of stdout or stderr,
// or the capture takes over a descriptor of the process (STDERR_FILENO, say)
// for its scope and gives it back when it goes.
#include "ZVScopedFd.h"

#include <cstdio>
#include <string>

namespace zvtest {

class CapturedStream
{
public:
    CapturedStream();
    // Points fd at the capture until the object goes; C stdio buffers are
    // flushed first, so nothing written before lands in the capture.
    explicit CapturedStream(int fd);
    ~CapturedStream();
    CapturedStream(CapturedStream const&) = delete;
    CapturedStream& operator=(CapturedStream const&) = delete;

    std::FILE* file() const { return m_file; }
    // Everything written so far, C stdio buffers flushed first.
    std::string text() const;

private:
    std::FILE* m_file;
    int m_taken = -1;   // the descriptor taken over, -1 when none
    ZVScopedFd m_saved; // where it pointed before
};

} // namespace zvtest
