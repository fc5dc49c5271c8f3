#pragma once
// The application: its run loop, modal runs and the hand-off of work to
// the main thread. One application exists at a time; NSApp points to it
// while it lives. The thread that makes it is the main thread.
//
// Run loop: run() and every modal run go round the same loop: the
// main-thread tasks queued so far run, then the back end handles its
// events (waiting when nothing is queued). Modal runs nest; a hand-off is
// served in whichever run is innermost.
//
// Termination: terminate() (any thread) marks the application as
// terminating and wakes the loop. Every modal run then ends with
// NSModalResponseAbort, queued tasks are dropped, hand-offs still waiting
// return -1, later hand-offs return -1 at once, and run() tells the
// delegate applicationWillTerminate before it returns.
#include "NSMenu.h"
#include "NSWindow.h"
#include "ZVAppKitBackend.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using NSModalResponse = NSInteger;
inline constexpr NSModalResponse NSModalResponseOK = 1;
inline constexpr NSModalResponse NSModalResponseCancel = 0;
inline constexpr NSModalResponse NSModalResponseStop = -1000;
inline constexpr NSModalResponse NSModalResponseAbort = -1001;
inline constexpr NSModalResponse NSModalResponseContinue = -1002;

class NSApplication;

class NSApplicationDelegate
{
public:
    virtual ~NSApplicationDelegate() = default;
    virtual void applicationDidFinishLaunching(NSApplication&) {}
    virtual void applicationWillTerminate(NSApplication&) {}
    // The program was started again while this instance runs (see
    // zvClaimInstance); true when the delegate handled it.
    virtual bool applicationShouldHandleReopen(NSApplication&, bool /*hasVisibleWindows*/) { return true; }
    // The status menu's item is shown in the desktop's status area, or is
    // not (no status area, or it refused the item); told on each change.
    virtual void zvStatusItemDidChange(NSApplication&, bool /*shown*/) {}
};

class NSApplication
{
public:
    explicit NSApplication(std::unique_ptr<ZVAppKitBackend> backend);
    ~NSApplication();
    NSApplication(NSApplication const&) = delete;
    NSApplication& operator=(NSApplication const&) = delete;

    ZVAppKitBackend& zvBackend() const { return *m_backend; }
    NSApplicationDelegate* delegate() const { return m_delegate; }
    void setDelegate(NSApplicationDelegate* delegate) { m_delegate = delegate; }

    // Tells the delegate applicationDidFinishLaunching, then goes round
    // the loop until termination.
    void run();

    // Shows the window and goes round the loop until stopModal... ends
    // this run; the code it gave is the result (NSModalResponseAbort when
    // the application terminates meanwhile, at once when it already is;
    // NSModalResponseCancel when the window closes without an answer).
    NSModalResponse runModalForWindow(NSWindow& window);
    // Ends the innermost modal run with the code (NSModalResponseStop for
    // stopModal); nothing outside a modal run.
    void stopModalWithCode(NSModalResponse code);
    void stopModal() { stopModalWithCode(NSModalResponseStop); }
    void abortModal() { stopModalWithCode(NSModalResponseAbort); }
    NSWindow* modalWindow() const;

    // The menu bar of the application's free-standing windows that no
    // modal run holds; null: none.
    void setMainMenu(std::shared_ptr<NSMenu> menu);
    NSMenu* mainMenu() const { return m_mainMenu.get(); }
    // The menu of the application's item in the desktop's status area, for
    // a program that has no window of its own; null: no item.
    void zvSetStatusMenu(std::shared_ptr<NSMenu> menu);
    NSMenu* zvStatusMenu() const { return m_statusMenu.get(); }
    // Back end: tells the delegate zvStatusItemDidChange.
    void zvStatusItemDidChange(bool shown);

    // Makes this process the one instance of the application named
    // applicationId in the user's session. False when another instance
    // already runs: it has been told to reopen, and this one should end
    // without starting. A later start tells this instance's delegate
    // applicationShouldHandleReopen. True where the back end cannot tell.
    bool zvClaimInstance(std::string const& applicationId);
    // Back end: another start of the program asked this instance to reopen.
    void zvReopen();

    // Any thread.
    void terminate();
    bool zvIsTerminating() const { return m_terminating.load(); }

    // True while this application's windows are in front (NSWorkspace).
    bool isActive() const;
    void activateIgnoringOtherApps(bool flag);

    // Live windows, oldest first; the key window is the last shown one
    // that is still visible.
    std::vector<NSWindow*> const& windows() const { return m_windows; }
    NSWindow* keyWindow() const;
    // The newest visible window whose identifier or title is reference.
    NSWindow* zvFindWindow(std::string const& reference) const;

    bool zvIsMainThread() const { return std::this_thread::get_id() == m_mainThread; }

    // See performSelectorOnMainThread.
    int zvPerform(std::function<void()> task, bool waitUntilDone);

    // Runs the queued tasks and the back end's events once, without
    // waiting: for code that must keep the loop turning (tests, sheets).
    void zvTurnLoopOnce();

    // Window bookkeeping, called by NSWindow.
    void zvAddWindow(NSWindow* window);
    void zvRemoveWindow(NSWindow* window);
    void zvWindowDidShow(NSWindow* window);

private:
    struct Task;
    struct ModalSession;

    void turnLoop(bool mayBlock);
    bool runQueuedTasks();
    void dropQueuedTasks();
    bool loopShouldEnd(ModalSession const* session) const;

    std::unique_ptr<ZVAppKitBackend> m_backend;
    NSApplicationDelegate* m_delegate = nullptr;
    std::thread::id m_mainThread;
    std::atomic<bool> m_terminating{false};
    std::vector<NSWindow*> m_windows;
    std::vector<NSWindow*> m_shownOrder;
    std::vector<ModalSession*> m_modalSessions;
    std::shared_ptr<NSMenu> m_mainMenu;
    std::shared_ptr<NSMenu> m_statusMenu;

    mutable std::mutex m_taskMutex;
    std::condition_variable m_taskDone;
    std::deque<std::shared_ptr<Task>> m_tasks;
};

// The application while it exists, else null.
extern NSApplication* NSApp;

// Runs selector on the main thread. With waitUntilDone the caller waits
// until it has run: on the main thread it runs at once (inline), from
// another thread it is queued and served by the loop, also inside nested
// modal runs. Without waiting it is queued and the call returns at once.
// 0 when it ran (or was queued); -1 without an application and once
// termination has begun (a queued selector that has not started by then
// never runs).
int performSelectorOnMainThread(std::function<void()> selector, bool waitUntilDone);

// The back end's beep.
void NSBeep();
// A line on stderr: program name, process id, then the formatted text.
// Callers leave secrets out.
void NSLog(char const* format, ...) __attribute__((format(printf, 1, 2)));
