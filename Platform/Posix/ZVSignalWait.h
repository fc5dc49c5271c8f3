#pragma once
// A wait on one descriptor that a signal can end. A signal handler calls
// zvSignalWakeNotify(), which only writes one byte to a process-wide self-
// pipe (async-signal-safe); every wait, in any thread, also watches that
// pipe. The byte stays until zvSignalWakeClear(), so once a signal has come
// every later wait ends at once, as cancellation needs.
#include "ZVFdIO.h"

#include <chrono>

// Makes the self-pipe; call before installing a handler that notifies
// (a handler must not make it). Thread-safe, idempotent; false (errno set)
// when no pipe could be made.
bool zvSignalWakeOpen();

// For signal handlers: marks the self-pipe, keeping errno. Nothing when
// the pipe was never opened.
void zvSignalWakeNotify();

// Drops the mark, so that waits block again (a new job, a test).
void zvSignalWakeClear();

// Whether the mark is set: a signal has come since the last clear. Never
// blocks; false when the pipe was never opened.
bool zvSignalWakeMarked();

// The self-pipe's reading end, for a wait that polls many descriptors at
// once and watches it beside them: readable while the mark is set. -1 when
// the pipe was never opened (poll(2) skips a negative descriptor).
int zvSignalWakeDescriptor();

enum class ZVWaitFor
{
    kReadable,
    kWritable,
};

enum class ZVWaitResult
{
    kReady, // the descriptor is ready, or has hung up or failed (the next call tells)
    kTimedOut,
    kSignalled, // zvSignalWakeNotify() was called, before or during the wait (wins over kReady)
    kFailed,    // poll(2) failed or the descriptor is not open (errno set)
};

// A negative time-out waits without limit. Other signals that interrupt
// poll(2) do not end the wait; the time left is recomputed.
ZVWaitResult zvWaitForDescriptor(int fd, ZVWaitFor what, std::chrono::milliseconds timeout);

// Sleeps for the time, ending early once zvSignalWakeNotify() is called,
// before or during the sleep; true when the whole time was slept.
bool zvSignalAwareSleep(std::chrono::milliseconds time);

// As zvReadAll, but every read(2) waits here first: a source that stalls
// (a pipe whose writer sends nothing and never closes) cannot keep a cancel
// waiting, and once zvSignalWakeNotify() has been called the read ends with
// kSignalled before the next piece, however fast the source gives.
ZVReadResult zvReadAllUnlessSignalled(int fd, void* buffer, std::size_t length);

// As zvReadAll, but the whole read ends by the deadline (on the steady
// clock): each read(2) waits at most for what is left of it, and once it
// has passed no further read is made, however the bytes trickle in
// (kTimedOut, keeping what came). The waits round up, so none ends before
// the deadline. Once zvSignalWakeNotify() has been called it ends with
// kSignalled, as zvReadAllUnlessSignalled does: a cancel never waits for
// the deadline.
ZVReadResult zvReadAllBy(int fd, void* buffer, std::size_t length, std::chrono::steady_clock::time_point deadline);
