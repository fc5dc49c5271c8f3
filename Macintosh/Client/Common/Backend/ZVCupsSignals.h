#pragma once
// Signal handling shared by the CUPS backends. CUPS cancels a job with
// SIGTERM; the handler only records that in gError (and wakes the waits of
// ZVSignalWait.h), and the job flows and the pipe client's port scan look at
// gError between their steps.
#include <csignal>

// The cancel code that SIGTERM leaves in gError; the pipe's constants take
// theirs from here.
inline constexpr int kZVCupsJobCancelled = 9999;

// The process-wide cancel code: 0 until SIGTERM arrives, then
// kZVCupsJobCancelled. Written only by sigterm_handler.
extern volatile std::sig_atomic_t gError;

// Sets gError to kZVCupsJobCancelled and marks the self-pipe that ends
// zvWaitForDescriptor (ZVSignalWait.h); nothing else.
extern "C" void sigterm_handler(int);

// Ignores SIGPIPE for the whole process, so that a write to a closed socket
// fails instead of ending the job, and routes SIGTERM to sigterm_handler
// with interrupted reads resumed. Call from the main thread at start.
void zvInstallCupsSignalHandlers();
