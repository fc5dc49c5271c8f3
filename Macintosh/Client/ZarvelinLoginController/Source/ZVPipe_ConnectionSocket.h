#pragma once
// A backend connection's socket, shared by the connection's own thread and
// the accepting thread. The connection owes a frame from its acceptance
// until its first frame is in, and again from the first byte of each later
// frame until that frame is in. While it owes one it has a deadline, and
// the accepting thread may end it: Abort shuts the socket down, so the
// connection's blocking read returns at once and its thread ends. Between
// frames (a backend waiting for the user's answer) it owes nothing and has
// no deadline. Every member may be called from any thread; the descriptor
// is closed only under the lock, so an Abort never reaches a number that
// the process has handed out again.
#include "ZVScopedFd.h"

#include <chrono>
#include <mutex>
#include <optional>

class ZVPipe_ConnectionSocket
{
public:
    using Clock = std::chrono::steady_clock;

    // The first frame is owed from accepted on, for at most firstFrameWait.
    ZVPipe_ConnectionSocket(ZVScopedFd socket, Clock::time_point accepted, std::chrono::milliseconds firstFrameWait);

    // The descriptor, for the connection's thread (which alone closes it).
    int get() const { return m_socket.get(); }

    // A frame has begun: it is owed for at most frameWait from now, unless
    // an earlier deadline runs already. True when a new deadline started.
    bool FrameStarted(Clock::time_point now, std::chrono::milliseconds frameWait);
    // The owed frame is in. False when the connection was ended meanwhile:
    // the frame is then not to be acted on.
    bool FrameDone();

    // Since when the connection owes a frame and by when it must be in;
    // none while it owes none or once it is ended.
    std::optional<Clock::time_point> OwingSince() const;
    std::optional<Clock::time_point> Deadline() const;

    // Ends the connection when its deadline has passed by now, or when it
    // still owes the frame it has owed since then: true when it did. The
    // check and the end are one step, so a frame finished in between is
    // never cut.
    bool AbortIfDue(Clock::time_point now);
    bool AbortIfOwingSince(Clock::time_point since);
    // Ends the connection in any case.
    void Abort();
    bool Aborted() const;
    // Closes the descriptor (the connection's thread, as it ends).
    void Close();

private:
    void shutDown();

    mutable std::mutex m_mutex;
    ZVScopedFd m_socket;
    std::optional<Clock::time_point> m_owingSince;
    Clock::time_point m_deadline;
    bool m_aborted = false;
};
