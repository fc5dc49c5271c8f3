/*
 * Holds the one application and turns its run loop. The constructor registers NSApp; the
 * destructor clears it and detaches what the back end hung on the windows. Each turn first runs
 * the tasks queued under m_taskMutex, then lets the back end process events, blocking only when no
 * task ran. Modal runs keep stack-held sessions on m_modalSessions, and stopModalWithCode marks
 * the top one. zvPerform queues shared Task records whose state a waiting thread watches through
 * m_taskDone. m_windows keeps creation order and m_shownOrder the order of the last show, which
 * keyWindow and zvFindWindow search from the newest.
 */
#include "NSApplication.h"

#include "NSWorkspace.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <unistd.h>

NSApplication* NSApp = nullptr;

// Held by both the queue and a waiting caller, so the caller can still read the state after the
// task has left the deque. The state only changes under m_taskMutex.
struct NSApplication::Task
{
    enum class State
    {
        Queued,
        Running,
        Done,
        Dropped
    };

    std::function<void()> run;
    State state = State::Queued;
};

// Lives on runModalForWindow's stack. zvRemoveWindow sets window to null when the window goes
// away, and the code stays NSModalResponseAbort until a stop sets it.
struct NSApplication::ModalSession
{
    NSWindow* window;
    bool stopped = false;
    NSModalResponse code = NSModalResponseAbort;
};

NSApplication::NSApplication(std::unique_ptr<ZVAppKitBackend> backend)
    : m_backend(std::move(backend)), m_mainThread(std::this_thread::get_id())
{
    // Both checks throw before NSApp is set, so a failed construction leaves any existing
    // application registered.
    if (!m_backend)
        throw std::invalid_argument("NSApplication needs a back end");
    if (NSApp != nullptr)
        throw std::logic_error("one NSApplication at a time");
    NSApp = this;
}

namespace {

void releaseBackendData(NSView& view)
{
    view.zvBackendData.reset();
    for (auto const& child : view.subviews())
        releaseBackendData(*child);
}

} // namespace

NSApplication::~NSApplication()
{
    // Set first, so zvPerform refuses new tasks while the windows are being detached.
    m_terminating = true;
    dropQueuedTasks();
    // Windows may outlive the application; what the back end hung on them goes with it.
    for (NSWindow* window : m_windows) {
        // A visible window is reported hidden before its back-end data is reset.
        if (window->isVisible())
            m_backend->windowDidHide(*window);
        window->zvBackendData.reset();
        releaseBackendData(window->contentView());
    }
    NSApp = nullptr;
}

void NSApplication::run()
{
    if (m_delegate != nullptr)
        m_delegate->applicationDidFinishLaunching(*this);
    // A blocking turn waits in processEvents; terminate's wakeUp lets it return so the loop sees
    // the flag.
    while (!m_terminating)
        turnLoop(true);
    // Releases any waiter whose task was queued after the last pass.
    dropQueuedTasks();
    if (m_delegate != nullptr)
        m_delegate->applicationWillTerminate(*this);
}

NSModalResponse NSApplication::runModalForWindow(NSWindow& window)
{
    if (m_terminating)
        return NSModalResponseAbort;
    // The pointer pushed here is erased before return, so no session outlives its run in
    // m_modalSessions.
    ModalSession session{&window};
    m_modalSessions.push_back(&session);
    window.makeKeyAndOrderFront();
    // A window closed without an answer (its title bar's close) must not
    // leave the run, and whoever waits for it, blocked for ever.
    auto const windowGone = [&session] { return session.window == nullptr || !session.window->isVisible(); };
    while (!session.stopped && !m_terminating && !windowGone())
        turnLoop(true);
    // Inner runs remove their sessions first, so this one is found even when runs nest.
    m_modalSessions.erase(std::find(m_modalSessions.begin(), m_modalSessions.end(), &session));
    if (session.stopped)
        return session.code;
    return m_terminating ? NSModalResponseAbort : NSModalResponseCancel;
}

void NSApplication::stopModalWithCode(NSModalResponse code)
{
    if (m_modalSessions.empty())
        return;
    // Only the innermost run stops; an outer run keeps turning until its own stop.
    m_modalSessions.back()->stopped = true;
    m_modalSessions.back()->code = code;
}

NSWindow* NSApplication::modalWindow() const
{
    return m_modalSessions.empty() ? nullptr : m_modalSessions.back()->window;
}

void NSApplication::setMainMenu(std::shared_ptr<NSMenu> menu)
{
    m_mainMenu = std::move(menu);
    m_backend->menusDidChange();
}

void NSApplication::zvSetStatusMenu(std::shared_ptr<NSMenu> menu)
{
    m_statusMenu = std::move(menu);
    m_backend->menusDidChange();
}

void NSApplication::zvStatusItemDidChange(bool shown)
{
    if (m_delegate != nullptr)
        m_delegate->zvStatusItemDidChange(*this, shown);
}

bool NSApplication::zvClaimInstance(std::string const& applicationId)
{
    return m_backend->zvClaimInstance(applicationId);
}

void NSApplication::zvReopen()
{
    if (m_delegate == nullptr || m_terminating)
        return;
    bool const visible = std::any_of(m_windows.begin(), m_windows.end(), [](NSWindow* w) { return w->isVisible(); });
    m_delegate->applicationShouldHandleReopen(*this, visible);
}

void NSApplication::terminate()
{
    m_terminating = true;
    dropQueuedTasks();
    m_backend->wakeUp();
}

bool NSApplication::isActive() const
{
    return NSWorkspace::sharedWorkspace().frontmostApplication()->processIdentifier() == getpid();
}

void NSApplication::activateIgnoringOtherApps(bool flag)
{
    NSRunningApplication::currentApplication()->activateWithOptions(
        flag ? static_cast<unsigned long>(NSApplicationActivateIgnoringOtherApps) : 0);
}

NSWindow* NSApplication::keyWindow() const
{
    // Windows are searched from the newest shown, skipping hidden ones.
    for (auto window = m_shownOrder.rbegin(); window != m_shownOrder.rend(); ++window)
        if ((*window)->isVisible())
            return *window;
    return nullptr;
}

NSWindow* NSApplication::zvFindWindow(std::string const& reference) const
{
    for (auto window = m_shownOrder.rbegin(); window != m_shownOrder.rend(); ++window)
        if ((*window)->isVisible() && ((*window)->identifier() == reference || (*window)->title() == reference))
            return *window;
    return nullptr;
}

int NSApplication::zvPerform(std::function<void()> task, bool waitUntilDone)
{
    if (m_terminating || !task)
        return -1;
    // Inline on the main thread: queueing and waiting there would block the only loop that could
    // run the task.
    if (waitUntilDone && zvIsMainThread()) {
        task();
        return 0;
    }
    auto queued = std::make_shared<Task>();
    queued->run = std::move(task);
    {
        std::lock_guard<std::mutex> lock(m_taskMutex);
        // Checked again under the lock: terminate drops the queue under it.
        if (m_terminating)
            return -1;
        m_tasks.push_back(queued);
    }
    // Wakes a loop blocked in processEvents so it serves the new task.
    m_backend->wakeUp();
    if (!waitUntilDone)
        return 0;
    std::unique_lock<std::mutex> lock(m_taskMutex);
    // A task that has started is waited for even when termination begins:
    // it may be using what the caller handed it.
    m_taskDone.wait(lock, [&] { return queued->state == Task::State::Done || queued->state == Task::State::Dropped; });
    // Dropped means termination cleared the task before it started, so it never ran.
    return queued->state == Task::State::Done ? 0 : -1;
}

void NSApplication::zvTurnLoopOnce()
{
    turnLoop(false);
}

void NSApplication::turnLoop(bool mayBlock)
{
    bool const ran = runQueuedTasks();
    // Once terminating, the back end gets no further events from this turn.
    if (m_terminating)
        return;
    // No blocking after tasks ran, since they may have queued more work or changed what the loop
    // waits on.
    m_backend->processEvents(mayBlock && !ran);
}

bool NSApplication::runQueuedTasks()
{
    bool ran = false;
    std::unique_lock<std::mutex> lock(m_taskMutex);
    // Only what was queued before this pass: a task that queues another
    // must not keep the back end from its events.
    for (std::size_t pending = m_tasks.size(); pending > 0 && !m_tasks.empty() && !m_terminating; --pending) {
        std::shared_ptr<Task> const task = m_tasks.front();
        m_tasks.pop_front();
        task->state = Task::State::Running;
        // Unlocked while the task runs, so other threads can queue and the task itself can call
        // zvPerform without blocking on the same mutex.
        lock.unlock();
        task->run();
        lock.lock();
        task->state = Task::State::Done;
        m_taskDone.notify_all();
        ran = true;
    }
    return ran;
}

void NSApplication::dropQueuedTasks()
{
    std::lock_guard<std::mutex> lock(m_taskMutex);
    for (auto const& task : m_tasks)
        task->state = Task::State::Dropped;
    // A task already running is out of the deque and not marked, so its waiter keeps waiting until
    // Done.
    m_tasks.clear();
    m_taskDone.notify_all();
}

void NSApplication::zvAddWindow(NSWindow* window)
{
    m_windows.push_back(window);
}

void NSApplication::zvRemoveWindow(NSWindow* window)
{
    m_windows.erase(std::remove(m_windows.begin(), m_windows.end(), window), m_windows.end());
    m_shownOrder.erase(std::remove(m_shownOrder.begin(), m_shownOrder.end(), window), m_shownOrder.end());
    // Nulling the session's window ends its modal run with NSModalResponseCancel instead of
    // leaving a dangling pointer.
    for (ModalSession* session : m_modalSessions)
        if (session->window == window)
            session->window = nullptr;
}

void NSApplication::zvWindowDidShow(NSWindow* window)
{
    // Removed first, so each window appears once, at its latest show.
    m_shownOrder.erase(std::remove(m_shownOrder.begin(), m_shownOrder.end(), window), m_shownOrder.end());
    m_shownOrder.push_back(window);
    m_backend->windowDidShow(*window);
}

int performSelectorOnMainThread(std::function<void()> selector, bool waitUntilDone)
{
    return NSApp != nullptr ? NSApp->zvPerform(std::move(selector), waitUntilDone) : -1;
}

void NSBeep()
{
    if (NSApp != nullptr)
        NSApp->zvBackend().beep();
}

void NSLog(char const* format, ...)
{
    // program_invocation_short_name is the glibc name of the running program.
    std::fprintf(stderr, "%s[%ld] ", program_invocation_short_name, static_cast<long>(getpid()));
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
}
