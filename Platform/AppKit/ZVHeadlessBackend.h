#pragma once
// The headless back end: no screen; a scripted user acts on the windows.
//
// Script: one step a line; "#" starts a comment line; arguments are
// separated by blanks, and an argument with blanks is written in double
// quotes (\" and \\ inside). A view is named as NSWindow::zvFindView
// takes it, looked for in the key window first, then in the other shown
// windows, newest first.
//   wait <window> [seconds]     until a window of that identifier or title is shown (default 10 s)
//   wait-gone <window> [seconds]
//                               until no window of that identifier or title is shown: one the
//                               program closes by itself (default 10 s)
//   wait-text <view> <text> [seconds]
//                               until the text field shows exactly that text (a label the
//                               program updates while its window stays open; default 10 s)
//   fill <view> <text>          the field's text becomes text, as one edit
//   type <view> <text>          the text is typed one character at a time
//                               (characters the field's formatter refuses are left out)
//   press <view>                clicks a button
//   key return|escape           the key in the key window
//   choose <view> <item>        picks an item of a combo box or pop-up button, by index or title
//   radio <view> <tag>          picks the cell of a radio matrix
//   check <view> on|off         sets a check box by clicking it when needed
//   click-row <view> <row>      clicks a table row
//   double-click <view> <row>   double-clicks a table row
//   answer <button title>       presses a button of the newest alert
//   close <window>              closes the window from its title bar (NSWindow::performClose)
//   menu <item>                 picks an item, by identifier or title, of the application's
//                               main menu, else of its status menu
//   dump <file>                 writes zvDumpWindowsJSON to the file
//   picture <window> <file>     writes a PNG picture of the shown window as it is now (the
//                               GTK back end draws it; without a painter the step fails)
// A step that cannot be done (no such window, view or item, a disabled or
// hidden control, a refused edit) is an error: it is recorded, written to
// stderr, and the application terminates. So do waits that time out,
// and, when an idle limit is set, a finished script after that long with
// no hand-off arriving.
#include "ZVAppKitBackend.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct ZVScriptStep
{
    std::string verb;
    std::vector<std::string> arguments;
    int line = 0;
};

// Steps of a script; false with the reason (and line) on a bad line:
// an unknown verb, a wrong number of arguments, an unclosed quote.
bool zvParseUserScript(std::string const& text, std::vector<ZVScriptStep>& steps, std::string& error);

struct ZVHeadlessOptions
{
    std::string script;
    // 0: a finished script waits for ever, as a user who left would.
    std::chrono::milliseconds idleLimit{0};
};

// Writes a PNG picture of the window to the file; "" when written, else why not.
using ZVWindowPainter = std::function<std::string(NSWindow& window, std::string const& path)>;

class ZVHeadlessBackend : public ZVAppKitBackend
{
public:
    explicit ZVHeadlessBackend(ZVHeadlessOptions const& options);
    // The script from the file named by ZV_APPKIT_SCRIPT (none when unset)
    // and the idle limit in milliseconds from ZV_APPKIT_IDLE_MS. Null, with
    // the reason on stderr, when the file cannot be read or parsed.
    static std::unique_ptr<ZVHeadlessBackend> fromEnvironment();

    char const* zvName() const override { return "headless"; }
    void windowDidShow(NSWindow& window) override;
    void windowDidHide(NSWindow& window) override;
    void windowDidChange(NSWindow& window) override;
    void viewDidChange(NSView& view) override;
    void beep() override;
    void processEvents(bool mayBlock) override;
    void wakeUp() override;

    // Main thread.
    std::vector<std::string> const& errors() const { return m_errors; }
    int beepCount() const { return m_beeps; }
    bool scriptFinished() const { return m_next >= m_steps.size(); }
    // Identifiers of the windows in the order they were shown, the last
    // kShownWindowsKept of them: a scripted session may show windows for as
    // long as it runs (a prompt a job), and must not grow with each.
    static constexpr std::size_t kShownWindowsKept = 64;
    std::vector<std::string> const& shownWindows() const { return m_shown; }
    // What draws the pictures of the "picture" step.
    void setWindowPainter(ZVWindowPainter painter) { m_painter = std::move(painter); }

private:
    void waitStep(ZVScriptStep const& step, bool mayBlock);
    void fail(ZVScriptStep const& step, std::string const& reason);
    void waitForWake(std::chrono::milliseconds limit);
    void idle(bool mayBlock);
    std::string picture(std::vector<std::string> const& arguments) const;

    std::vector<ZVScriptStep> m_steps;
    std::size_t m_next = 0;
    std::chrono::milliseconds m_idleLimit;
    std::chrono::steady_clock::time_point m_waitStarted;
    bool m_waiting = false;
    std::vector<std::string> m_errors;
    std::vector<std::string> m_shown;
    int m_beeps = 0;
    ZVWindowPainter m_painter;

    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    bool m_woken = false;
};
