#pragma once
// Installs a handler for one signal (no SA_RESTART, so that the signal
// interrupts a blocking call) and puts the earlier one back at scope exit.
#include <csignal>

namespace zvtest {

class ScopedSignalHandler
{
public:
    ScopedSignalHandler(int signal, void (*handler)(int));
    ~ScopedSignalHandler();
    ScopedSignalHandler(ScopedSignalHandler const&) = delete;
    ScopedSignalHandler& operator=(ScopedSignalHandler const&) = delete;

private:
    int m_signal;
    struct sigaction m_saved = {};
};

} // namespace zvtest
