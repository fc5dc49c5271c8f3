/*
 * Tracks the deadlines of one accepted pipe connection under a mutex, so any thread may consult or
 * abort it. Up to three limits can be open at once: finishing the current frame, making a job
 * request, and answering once an answer is owed. deadline() gives the earliest of them. Aborting
 * only marks the connection and shuts the socket down, after which no deadline falls due. Close
 * alone releases the descriptor.
 */
#include "ZVPipe_ConnectionSocket.h"

#include <poll.h>
#include <sys/socket.h>

// The connection owes its first frame from the moment it is accepted, and the same firstFrameWait
// also bounds the job request. Accepted at 0 s with a 5 s wait, both fall due at 5 s.
ZVPipe_ConnectionSocket::ZVPipe_ConnectionSocket(ZVScopedFd socket, Clock::time_point accepted,
                                                 std::chrono::milliseconds firstFrameWait)
    : m_socket(std::move(socket)), m_owingSince(accepted), m_deadline(accepted + firstFrameWait),
      m_requestDeadline(accepted + firstFrameWait)
{
}

bool ZVPipe_ConnectionSocket::FrameStarted(Clock::time_point now, std::chrono::milliseconds frameWait)
{
    std::lock_guard const lock(m_mutex);
    // The first frame keeps the limit that runs from the acceptance, so a
    // byte now and then never buys a silent connection more time.
    if (m_owingSince || m_aborted)
        return false;
    // Example: a frame that starts at 12 s with a 3 s frameWait must end by 15 s.
    m_owingSince = now;
    m_deadline = now + frameWait;
    return true;
}

bool ZVPipe_ConnectionSocket::FrameDone(bool jobRequest)
{
    std::lock_guard const lock(m_mutex);
    m_owingSince.reset();
    // A job request is not recorded on an aborted connection. False tells the caller that the
    // connection was aborted meanwhile.
    if (jobRequest && !m_aborted)
        m_jobRequested = true;
    return !m_aborted;
}

bool ZVPipe_ConnectionSocket::MadeJobRequest() const
{
    std::lock_guard const lock(m_mutex);
    return m_jobRequested;
}

void ZVPipe_ConnectionSocket::AnswerOwed(Clock::time_point since, std::chrono::milliseconds unansweredAfter,
                                         std::chrono::milliseconds endAfter)
{
    std::lock_guard const lock(m_mutex);
    // Both limits run from since. AnswerSent clears only the first, and deadline() heeds the
    // second only while the first is set.
    m_unansweredAt = since + unansweredAfter;
    m_answerDeadline = since + endAfter;
}

void ZVPipe_ConnectionSocket::AnswerSent()
{
    std::lock_guard const lock(m_mutex);
    m_unansweredAt.reset();
}

bool ZVPipe_ConnectionSocket::Unanswered(Clock::time_point now) const
{
    std::lock_guard const lock(m_mutex);
    return m_unansweredAt && *m_unansweredAt <= now;
}

bool ZVPipe_ConnectionSocket::AwaitsAnswer() const
{
    std::lock_guard const lock(m_mutex);
    // m_socket is checked before peerClosed, which needs an open descriptor.
    return m_unansweredAt && !m_aborted && m_socket && !peerClosed();
}

std::optional<ZVPipe_ConnectionSocket::Clock::time_point> ZVPipe_ConnectionSocket::OwingSince() const
{
    std::lock_guard const lock(m_mutex);
    return m_aborted ? std::nullopt : m_owingSince;
}

std::optional<ZVPipe_ConnectionSocket::Clock::time_point> ZVPipe_ConnectionSocket::Deadline() const
{
    std::lock_guard const lock(m_mutex);
    return deadline();
}

bool ZVPipe_ConnectionSocket::AbortIfDue(Clock::time_point now)
{
    std::lock_guard const lock(m_mutex);
    std::optional<Clock::time_point> const due = deadline();
    // True only on the call that aborts, because an aborted connection has no deadline.
    if (!due || *due > now)
        return false;
    shutDown();
    return true;
}

bool ZVPipe_ConnectionSocket::AbortIfNoJobRequest()
{
    std::lock_guard const lock(m_mutex);
    // A connection that already made a job request, or was already aborted, is left alone.
    if (m_aborted || m_jobRequested)
        return false;
    shutDown();
    return true;
}

// Only under the lock.
std::optional<ZVPipe_ConnectionSocket::Clock::time_point> ZVPipe_ConnectionSocket::deadline() const
{
    if (m_aborted)
        return std::nullopt;
    std::optional<Clock::time_point> due;
    // Example: a frame due at 10 s and no job request yet, due at 5 s, give 5 s. An answer
    // deadline of 4 s would win over both.
    if (m_owingSince)
        due = m_deadline;
    if (!m_jobRequested && (!due || m_requestDeadline < *due))
        due = m_requestDeadline;
    if (m_unansweredAt && (!due || m_answerDeadline < *due))
        due = m_answerDeadline;
    return due;
}

bool ZVPipe_ConnectionSocket::AbortIfOwingSince(Clock::time_point since)
{
    std::lock_guard const lock(m_mutex);
    // Aborts only for the frame whose start the caller saw. Once that frame has finished or
    // another has begun, the times differ and nothing happens.
    if (m_aborted || m_owingSince != since)
        return false;
    shutDown();
    return true;
}

void ZVPipe_ConnectionSocket::Abort()
{
    std::lock_guard const lock(m_mutex);
    shutDown();
}

bool ZVPipe_ConnectionSocket::Aborted() const
{
    std::lock_guard const lock(m_mutex);
    return m_aborted;
}

void ZVPipe_ConnectionSocket::Close()
{
    std::lock_guard const lock(m_mutex);
    // After this, shutDown and AwaitsAnswer skip the socket, so no further call touches the
    // descriptor.
    m_socket.reset();
}

// Only under the lock, with the descriptor open. Bytes the far end sent
// before it closed do not hide its close.
bool ZVPipe_ConnectionSocket::peerClosed() const
{
    // The zero timeout keeps the check from blocking. POLLHUP and POLLERR are reported even though
    // they are not requested.
    pollfd check{.fd = m_socket.get(), .events = POLLRDHUP, .revents = 0};
    return ::poll(&check, 1, 0) > 0 && (check.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// Only under the lock. Closing is left to the connection's thread, which
// may still be reading from the descriptor.
void ZVPipe_ConnectionSocket::shutDown()
{
    // Set even without a descriptor, so every deadline ends and OwingSince reads empty.
    m_aborted = true;
    if (m_socket)
        ::shutdown(m_socket.get(), SHUT_RDWR);
}
