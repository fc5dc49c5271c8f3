#include "ZVSignalWatcher.h"

#include "ZVIOWaitLoop.h"
#include "ZVSignalWait.h"
#include "zvCFunctionTracer.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Lock-free, so the handler may store it; atomic, so the watcher's thread
// reads it without a race.
std::atomic<int> gLastSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void zvNoteSignal(int signal)
{
    gLastSignal.store(signal);
    zvSignalWakeNotify();
}

struct HandledSignal
{
    int number;
    char const* name;
    void (*handler)(int);
};

void install(HandledSignal const& signal, zvCFunctionTracer& tracer)
{
    struct sigaction action = {};
    action.sa_handler = signal.handler;
    sigemptyset(&action.sa_mask);
    // Blocking calls go on after the signal; the waits that must end watch
    // the self-pipe instead.
    action.sa_flags = SA_RESTART;
    if (::sigaction(signal.number, &action, nullptr) != 0)
        tracer.TracePrintf("Failed to install handler for %s. errno = %ld.", signal.name, static_cast<long>(errno));
}

} // namespace

ZVSignalWatcher::ZVSignalWatcher(std::function<void(int)> onSignal) : m_onSignal(std::move(onSignal)) {}

ZVSignalWatcher::~ZVSignalWatcher()
{
    Stop();
}

bool ZVSignalWatcher::Start()
{
    zvCFunctionTracer tracer("zvInstallSignalHandlers", nullptr, zvCFunctionTracer::eZVRetNone);
    // The handler may only mark the pipe, never make it.
    if (m_thread.joinable() || !zvSignalWakeOpen() || !zvMakePipe(m_stop, O_CLOEXEC))
        return false;
    // The application's server calls end with the rest: it quits, and
    // nothing is left to tell a server.
    zvIOWaitWatchStopSignal(true);
    for (HandledSignal const& signal :
         {HandledSignal{SIGTERM, "SIGTERM", zvNoteSignal}, HandledSignal{SIGPIPE, "SIGPIPE", SIG_IGN},
          HandledSignal{SIGHUP, "SIGHUP", SIG_IGN}})
        install(signal, tracer);
    try {
        m_thread = std::thread(&ZVSignalWatcher::watch, this);
    } catch (std::system_error const&) {
        return false;
    }
    return true;
}

void ZVSignalWatcher::Stop()
{
    if (!m_thread.joinable())
        return;
    char const byte = 0;
    // A failed write leaves nothing to wait for: closing the end wakes the
    // reader as well.
    if (::write(m_stop.second.get(), &byte, 1) != 1)
        m_stop.second.reset();
    m_thread.join();
    m_stop = ZVFdPair();
}

void ZVSignalWatcher::watch()
{
    if (zvWaitForDescriptor(m_stop.first.get(), ZVWaitFor::kReadable, std::chrono::milliseconds(-1)) ==
        ZVWaitResult::kSignalled)
        m_onSignal(gLastSignal.load());
}
