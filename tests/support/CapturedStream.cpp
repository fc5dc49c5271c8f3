/*
 * Captures output in an unbuffered temporary file. The constructor taking a descriptor dup2s it
 * onto that file and keeps a duplicate of the old target, which the destructor points it back at.
 * text() reads the file back from its start by offset.
 */
#include "CapturedStream.h"

#include <stdexcept>
#include <unistd.h>

namespace zvtest {

CapturedStream::CapturedStream() : m_file(std::tmpfile())
{
    if (m_file == nullptr)
        throw std::runtime_error("tmpfile failed");
    // Unbuffered, so whatever is written through file() reaches the file at once.
    std::setvbuf(m_file, nullptr, _IONBF, 0);
}

CapturedStream::CapturedStream(int fd) : CapturedStream()
{
    std::fflush(nullptr);
    // The duplicate keeps the descriptor's old target open for the destructor to restore.
    m_saved.reset(::dup(fd));
    if (!m_saved || ::dup2(::fileno(m_file), fd) < 0)
        throw std::runtime_error("cannot take over the descriptor");
    m_taken = fd;
}

CapturedStream::~CapturedStream()
{
    if (m_taken >= 0) {
        std::fflush(nullptr);
        ::dup2(m_saved.get(), m_taken);
    }
    std::fclose(m_file);
}

std::string CapturedStream::text() const
{
    std::fflush(nullptr);
    std::string result;
    char chunk[4096];
    // pread: the descriptor's offset is shared with fd and must stay at the end.
    for (ssize_t got; (got = ::pread(::fileno(m_file), chunk, sizeof chunk, static_cast<off_t>(result.size()))) > 0;)
        result.append(chunk, static_cast<std::size_t>(got));
    return result;
}

} // namespace zvtest
