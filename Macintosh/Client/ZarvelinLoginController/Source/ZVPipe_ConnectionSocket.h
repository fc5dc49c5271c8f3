#pragma once
// A backend connection's socket, shared by the connection's own thread and
// the accepting thread. The connection owes a frame from its acceptance
// until its first frame is in, and again from the first byte of each later
// frame until that frame is in. While it owes one it has a deadline, and
// the accepting thread may end it: Abort shuts the socket down, so the
// connection's blocking read returns at once and its thread ends. Between
// frames (a backend waiting for the user's answer) it owes nothing and has
// no deadline, once it has made its job request (a "Command_Login" frame,
// which puts a prompt before the user). Until then it may hold its place
// for at most the first-frame wait from its acceptance, whatever frames it
// sends: a backend makes its request at once, so a connection that stays
// without one is idle. Once the request is in, the user's answer is owed
// (AnswerOwed): a request kept waiting past the answer wait counts as
// unanswered, and past the answer wait and a margin the connection is due
// like one that owes a frame, so that a request nobody answers never holds
// its place for ever. Every member may be called from any thread; the descriptor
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
    // The owed frame is in; jobRequest: it is the connection's job request.
    // False when the connection was ended meanwhile: the frame is then not
    // to be acted on (and the connection has made no request).
    bool FrameDone(bool jobRequest = false);
    // true once a frame that FrameDone took as the job request was in.
    bool MadeJobRequest() const;

    // The job request came at since: the answer is owed from then, counts
    // as unanswered from since + unansweredAfter and ends the connection at
    // since + endAfter, until AnswerSent.
    void AnswerOwed(Clock::time_point since, std::chrono::milliseconds unansweredAfter,
                    std::chrono::milliseconds endAfter);
    // The answer is owed no more: sent, or withdrawn with its backend gone.
    void AnswerSent();
    // True when an owed answer has not been sent by its unanswered time,
    // whether or not the connection was ended since.
    bool Unanswered(Clock::time_point now) const;
    // True while the backend still waits for the owed answer: the answer
    // has not been sent, the connection is neither ended nor closed, and
    // its far end has not closed it (which a thread busy elsewhere has not
    // read yet).
    bool AwaitsAnswer() const;

    // Since when the connection owes a frame, and by when it must have
    // finished the frame it owes, made its job request or had its answer;
    // none while it owes none of them or once it is ended.
    std::optional<Clock::time_point> OwingSince() const;
    std::optional<Clock::time_point> Deadline() const;

    // Ends the connection when its deadline has passed by now, or when it
    // still owes the frame it has owed since then: true when it did. The
    // check and the end are one step, so a frame finished in between is
    // never cut.
    bool AbortIfDue(Clock::time_point now);
    bool AbortIfOwingSince(Clock::time_point since);
    // Ends the connection when it has still made no job request: true when
    // it did, in one step with the check.
    bool AbortIfNoJobRequest();
    // Ends the connection in any case.
    void Abort();
    bool Aborted() const;
    // Closes the descriptor (the connection's thread, as it ends).
    void Close();

private:
    std::optional<Clock::time_point> deadline() const;
    bool peerClosed() const;
    void shutDown();

    mutable std::mutex m_mutex;
    ZVScopedFd m_socket;
    std::optional<Clock::time_point> m_owingSince;
    Clock::time_point m_deadline;
    Clock::time_point const m_requestDeadline;
    std::optional<Clock::time_point> m_unansweredAt; // while an answer is owed
    Clock::time_point m_answerDeadline;
    bool m_jobRequested = false;
    bool m_aborted = false;
};
