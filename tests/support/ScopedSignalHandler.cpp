/*
 * Saves the signal's old action while installing the handler, and the destructor reinstalls that
 * saved action.
 */
#include "ScopedSignalHandler.h"

namespace zvtest {

ScopedSignalHandler::ScopedSignalHandler(int signal, void (*handler)(int)) : m_signal(signal)
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, &m_saved);
}

ScopedSignalHandler::~ScopedSignalHandler()
{
    ::sigaction(m_signal, &m_saved, nullptr);
}

} // namespace zvtest
