#include "ZVCupsSignals.h"

#include "ZVSignalWait.h"

volatile std::sig_atomic_t gError = 0;

extern "C" void sigterm_handler(int)
{
    gError = kZVCupsJobCancelled;
    zvSignalWakeNotify();
}

void zvInstallCupsSignalHandlers()
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);

    // The handler may only write to the self-pipe, not make it.
    zvSignalWakeOpen();

    // SA_RESTART: a read or write the signal interrupts goes on, and the
    // flow acts on gError at its next step; the waits that a cancel must end,
    // the user's answer among them, watch the self-pipe (ZVSignalWait.h).
    struct sigaction term = {};
    term.sa_handler = sigterm_handler;
    sigemptyset(&term.sa_mask);
    term.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &term, nullptr);
}
