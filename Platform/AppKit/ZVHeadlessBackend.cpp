/*
 * Plays a scripted user against the application's run loop. Each call to processEvents takes at
 * most one step from the parsed script: a wait step is checked and, while unmet, blocks until
 * wakeUp or the time left, while any other step is looked up by its verb and acted on through the
 * model's user operations. A failed step or a script error is recorded in m_errors and terminates
 * the application. Once the steps run out, idle ends the session if nothing wakes it within the
 * idle limit.
 */
#include "ZVHeadlessBackend.h"

#include "NSApplication.h"
#include "NSTableView.h"
#include "ZVAppKitDump.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

namespace {

using Clock = std::chrono::steady_clock;

// Used for a wait step that gives no time: ten seconds.
constexpr std::chrono::milliseconds kDefaultWait{10000};
// Scripts are small; anything larger is not one.
constexpr std::streamsize kMaxScriptBytes = 1 << 20;

// The view a step names: the key window first, then the others, newest first.
NSView* findView(std::string const& reference)
{
    // The key window is searched first, so its view wins when another visible window has a view
    // with the same reference.
    if (NSWindow* key = NSApp->keyWindow())
        if (NSView* view = key->zvFindView(reference))
            return view;
    auto const& windows = NSApp->windows();
    for (auto window = windows.rbegin(); window != windows.rend(); ++window)
        if ((*window)->isVisible())
            if (NSView* view = (*window)->zvFindView(reference))
                return view;
    return nullptr;
}

// The time of a wait comes after its window, or after its view and text.
// Rounded up, as many a time in seconds (1.001) is a hair below its
// milliseconds as a double, and the wait must not give up before it.
std::chrono::milliseconds waitLimit(ZVScriptStep const& step)
{
    // wait and wait-gone take the time as their second argument, wait-text as its third;
    // "wait-text status Done 2.5" gives 2500 ms.
    std::size_t const at = step.verb == "wait-text" ? 2 : 1;
    if (step.arguments.size() <= at)
        return kDefaultWait;
    std::chrono::duration<double> const seconds(std::strtod(step.arguments[at].c_str(), nullptr));
    return std::chrono::ceil<std::chrono::milliseconds>(seconds);
}

bool isWait(ZVScriptStep const& step)
{
    return step.verb == "wait" || step.verb == "wait-gone" || step.verb == "wait-text";
}

bool waitMet(ZVScriptStep const& step)
{
    if (step.verb == "wait")
        return NSApp->zvFindWindow(step.arguments[0]) != nullptr;
    if (step.verb == "wait-gone")
        return NSApp->zvFindWindow(step.arguments[0]) == nullptr;
    // wait-text is met only when the view is a text field showing exactly the expected text.
    auto const* field = dynamic_cast<NSTextField const*>(findView(step.arguments[0]));
    return field != nullptr && field->stringValue() == step.arguments[1];
}

std::string waitMissed(ZVScriptStep const& step)
{
    if (step.verb == "wait")
        return "no window " + step.arguments[0] + " within the time";
    if (step.verb == "wait-gone")
        return "the window " + step.arguments[0] + " still shown after the time";
    return step.arguments[0] + " did not show \"" + step.arguments[1] + "\" within the time";
}

// One UTF-8 character at a time, so that a formatter sees every partial text.
std::vector<std::string> characters(std::string const& text)
{
    std::vector<std::string> out;
    for (std::size_t position = 0; position < text.size();) {
        std::size_t length = 1;
        // Continuation bytes (10xxxxxx) stay with the byte before them, so a two-byte é is one
        // piece and its halves are never typed apart.
        while (position + length < text.size() && (static_cast<unsigned char>(text[position + length]) & 0xC0) == 0x80)
            ++length;
        out.push_back(text.substr(position, length));
        position += length;
    }
    return out;
}

bool writeFile(std::string const& path, std::string const& content)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
    // The stream's state after the flush tells whether opening and writing both worked.
    return static_cast<bool>(file.flush());
}

template <typename T>
T* findAs(std::string const& reference, std::string& problem)
{
    NSView* const view = findView(reference);
    auto* const typed = dynamic_cast<T*>(view);
    // problem is left untouched on success; a view of the wrong class is named by its class.
    if (view == nullptr)
        problem = "no view " + reference;
    else if (typed == nullptr)
        problem = reference + " is a " + view->zvClassName();
    return typed;
}

// "" when the control can take the user's input, else why not.
std::string unusable(NSControl const& control, std::string const& reference)
{
    if (!control.isEnabled())
        return reference + " is disabled";
    if (control.isHiddenOrHasHiddenAncestor())
        return reference + " is hidden";
    return {};
}

using Arguments = std::vector<std::string>;

std::string fill(Arguments const& arguments)
{
    std::string problem;
    // fill hands the whole text over in one edit, unlike type.
    if (auto* field = findAs<NSTextField>(arguments[0], problem))
        if (!field->zvUserEdit(arguments[1]))
            problem = arguments[0] + " refused the text";
    return problem;
}

std::string type(Arguments const& arguments)
{
    std::string problem;
    auto* field = findAs<NSTextField>(arguments[0], problem);
    if (field == nullptr)
        return problem;
    if (!field->isEditable())
        return arguments[0] + " is not editable";
    problem = unusable(*field, arguments[0]);
    if (!problem.empty())
        return problem;
    // Each piece is appended to whatever the field holds after the previous edit, so a field that
    // rewrites its text builds on the rewritten text.
    for (std::string const& character : characters(arguments[1]))
        field->zvUserEdit(field->stringValue() + character);
    return {};
}

std::string press(Arguments const& arguments)
{
    std::string problem;
    auto* button = findAs<NSButton>(arguments[0], problem);
    if (button == nullptr)
        return problem;
    problem = unusable(*button, arguments[0]);
    if (problem.empty())
        button->performClick();
    return problem;
}

std::string key(Arguments const& arguments)
{
    NSWindow* const window = NSApp->keyWindow();
    if (window == nullptr)
        return "no window is shown";
    // Any key name other than return presses Escape.
    if (!window->zvPressKey(arguments[0] == "return" ? kZVKeyReturn : kZVKeyEscape))
        return "no enabled button answers " + arguments[0];
    return {};
}

// The index of an item named by its index or its title; -1 when neither.
NSInteger itemIndex(std::vector<std::string> const& items, std::string const& name)
{
    char* end = nullptr;
    long const index = std::strtol(name.c_str(), &end, 10);
    // A name that is all digits is taken as an index, never as a title: with three items "2" gives
    // 2 and "5" gives -1 even if an item is titled "5". An empty name goes to the title search.
    if (!name.empty() && *end == '\0')
        return index >= 0 && index < static_cast<long>(items.size()) ? index : -1;
    for (std::size_t position = 0; position < items.size(); ++position)
        if (items[position] == name)
            return static_cast<NSInteger>(position);
    return -1;
}

std::string choose(Arguments const& arguments)
{
    NSView* const view = findView(arguments[0]);
    bool chosen = false;
    if (auto* combo = dynamic_cast<NSComboBox*>(view))
        chosen = combo->zvUserChooseItem(itemIndex(combo->objectValues(), arguments[1]));
    else if (auto* popUp = dynamic_cast<NSPopUpButton*>(view))
        chosen = popUp->zvUserChooseItem(itemIndex(popUp->itemTitles(), arguments[1]));
    else
        return "no combo box or pop-up button " + arguments[0];
    return chosen ? std::string() : arguments[0] + " cannot choose " + arguments[1];
}

std::string radio(Arguments const& arguments)
{
    std::string problem;
    // The second argument is the cell's tag, not its row.
    if (auto* matrix = findAs<NSMatrix>(arguments[0], problem))
        if (!matrix->zvUserChooseCell(std::strtol(arguments[1].c_str(), nullptr, 10)))
            problem = arguments[0] + " cannot choose the cell tagged " + arguments[1];
    return problem;
}

std::string check(Arguments const& arguments)
{
    std::string problem;
    auto* box = findAs<NSButton>(arguments[0], problem);
    if (box == nullptr)
        return problem;
    problem = unusable(*box, arguments[0]);
    if (!problem.empty())
        return problem;
    // Any word other than on asks for off; the box is clicked only when its state differs, so a
    // repeated check does nothing.
    NSControlStateValue const wanted = arguments[1] == "on" ? NSControlStateValueOn : NSControlStateValueOff;
    if (box->state() != wanted)
        box->performClick();
    return {};
}

std::string clickRow(Arguments const& arguments, bool twice)
{
    std::string problem;
    auto* table = findAs<NSTableView>(arguments[0], problem);
    if (table == nullptr)
        return problem;
    NSInteger const row = std::strtol(arguments[1].c_str(), nullptr, 10);
    // Either click reporting false is taken to mean the table is disabled.
    if (!(twice ? table->zvUserDoubleClickRow(row) : table->zvUserClickRow(row)))
        return arguments[0] + " is disabled";
    return {};
}

std::string answer(Arguments const& arguments)
{
    // The alert is found by the window identifier NSAlert, and its button by the step's reference
    // within that window only.
    NSWindow* const alert = NSApp->zvFindWindow("NSAlert");
    if (alert == nullptr)
        return "no alert is shown";
    auto* button = dynamic_cast<NSButton*>(alert->zvFindView(arguments[0]));
    if (button == nullptr)
        return "the alert has no button " + arguments[0];
    button->performClick();
    return {};
}

std::string closeWindow(Arguments const& arguments)
{
    NSWindow* const window = NSApp->zvFindWindow(arguments[0]);
    if (window == nullptr)
        return "no window " + arguments[0];
    window->performClose();
    return {};
}

// The main menu is looked in before the status menu.
std::string pickMenuItem(Arguments const& arguments)
{
    NSMenuItem* item = nullptr;
    // The first menu that holds the item wins; a menu that is null is passed over.
    for (NSMenu const* menu : {NSApp->mainMenu(), NSApp->zvStatusMenu()})
        if (item == nullptr && menu != nullptr)
            item = menu->zvFindItem(arguments[0]);
    if (item == nullptr)
        return "no menu item " + arguments[0];
    return item->zvUserPick() ? std::string() : "the menu item " + arguments[0] + " is disabled";
}

std::string dump(Arguments const& arguments)
{
    return writeFile(arguments[0], zvDumpWindowsJSON()) ? std::string() : "cannot write " + arguments[0];
}

// What doing the step went wrong with, "" when it was done.
std::string performStep(ZVScriptStep const& step)
{
    using Step = std::string (*)(Arguments const&);
    // Built once; the lambdas capture nothing, so they convert to the same plain function pointer
    // type as the named steps.
    static std::map<std::string, Step> const steps = {
        {"fill", fill},
        {"type", type},
        {"press", press},
        {"key", key},
        {"choose", choose},
        {"radio", radio},
        {"check", check},
        {"click-row", [](Arguments const& arguments) { return clickRow(arguments, false); }},
        {"double-click", [](Arguments const& arguments) { return clickRow(arguments, true); }},
        {"answer", answer},
        {"close", closeWindow},
        {"menu", pickMenuItem},
        {"dump", dump},
    };
    auto const found = steps.find(step.verb);
    return found != steps.end() ? found->second(step.arguments) : "unknown step";
}

} // namespace

ZVHeadlessBackend::ZVHeadlessBackend(ZVHeadlessOptions const& options) : m_idleLimit(options.idleLimit)
{
    std::string error;
    if (!zvParseUserScript(options.script, m_steps, error)) {
        // A bad script is kept as an error rather than thrown, so the first processEvents call
        // ends the session.
        m_errors.push_back("script: " + error);
        std::cerr << "headless user: script: " << error << '\n';
    }
}

std::unique_ptr<ZVHeadlessBackend> ZVHeadlessBackend::fromEnvironment()
{
    ZVHeadlessOptions options;
    // A value that is not a number parses as 0, which idle treats as no limit.
    if (char const* idle = std::getenv("ZV_APPKIT_IDLE_MS"))
        options.idleLimit = std::chrono::milliseconds(std::strtol(idle, nullptr, 10));
    char const* path = std::getenv("ZV_APPKIT_SCRIPT");
    if (path != nullptr && *path != '\0') {
        std::ifstream file(path, std::ios::binary);
        std::string text(static_cast<std::size_t>(kMaxScriptBytes) + 1, '\0');
        // One byte more than the cap is read, so a file of exactly the cap ends at eof while a
        // larger one does not; a file that cannot be opened also fails this test.
        file.read(text.data(), kMaxScriptBytes + 1);
        if (!file.eof() || file.gcount() > kMaxScriptBytes) {
            std::cerr << "headless user: cannot read the script " << path << " (missing or over 1 MiB)\n";
            return nullptr;
        }
        text.resize(static_cast<std::size_t>(file.gcount()));
        std::vector<ZVScriptStep> steps;
        std::string error;
        // The script is parsed here as well, so a bad file yields null and no back end instead of
        // a session that ends at once.
        if (!zvParseUserScript(text, steps, error)) {
            std::cerr << "headless user: " << path << ": " << error << '\n';
            return nullptr;
        }
        options.script = std::move(text);
    }
    return std::make_unique<ZVHeadlessBackend>(std::move(options));
}

void ZVHeadlessBackend::windowDidShow(NSWindow& window)
{
    // Only the last kShownWindowsKept identifiers are kept; the oldest is dropped to make room.
    if (m_shown.size() == kShownWindowsKept)
        m_shown.erase(m_shown.begin());
    m_shown.push_back(window.identifier());
}

void ZVHeadlessBackend::windowDidHide(NSWindow&) {}

void ZVHeadlessBackend::windowDidChange(NSWindow&) {}

void ZVHeadlessBackend::viewDidChange(NSView&) {}

void ZVHeadlessBackend::beep()
{
    ++m_beeps;
}

void ZVHeadlessBackend::wakeUp()
{
    std::lock_guard<std::mutex> lock(m_wakeMutex);
    m_woken = true;
    m_wake.notify_all();
}

void ZVHeadlessBackend::waitForWake(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    // A limit of zero or less waits for wakeUp with no timeout.
    if (limit.count() > 0)
        m_wake.wait_for(lock, limit, [this] { return m_woken; });
    else
        m_wake.wait(lock, [this] { return m_woken; });
    // Cleared under the lock, so one wakeUp ends one wait, whether it came before the wait or
    // during it.
    m_woken = false;
}

void ZVHeadlessBackend::fail(ZVScriptStep const& step, std::string const& reason)
{
    std::string const text = "line " + std::to_string(step.line) + ": " + step.verb + ": " + reason;
    m_errors.push_back(text);
    std::cerr << "headless user: " << text << '\n';
    // Moving past the last step stops any further steps from running.
    m_next = m_steps.size();
    NSApp->terminate();
}

void ZVHeadlessBackend::processEvents(bool mayBlock)
{
    // A script that did not parse, or a step that failed, ends the session.
    if (!m_errors.empty()) {
        NSApp->terminate();
        return;
    }
    if (m_next >= m_steps.size()) {
        idle(mayBlock);
        return;
    }
    if (isWait(m_steps[m_next])) {
        waitStep(m_steps[m_next], mayBlock);
        return;
    }
    // The step counts as taken before it is done: it may open a modal run
    // whose loop comes back here for the steps after it.
    ZVScriptStep const& step = m_steps[m_next++];
    // picture is handled here rather than in performStep because it uses the back end's painter.
    std::string const problem = step.verb == "picture" ? picture(step.arguments) : performStep(step);
    if (!problem.empty())
        fail(step, problem);
}

std::string ZVHeadlessBackend::picture(std::vector<std::string> const& arguments) const
{
    // Without a painter every picture step fails.
    if (!m_painter)
        return "no pictures without a screen";
    NSWindow* const window = NSApp->zvFindWindow(arguments[0]);
    if (window == nullptr)
        return "no window " + arguments[0];
    return m_painter(*window, arguments[1]);
}

void ZVHeadlessBackend::waitStep(ZVScriptStep const& step, bool mayBlock)
{
    // A met wait resets m_waiting, so the next wait step starts its own clock.
    if (waitMet(step)) {
        m_waiting = false;
        ++m_next;
        return;
    }
    if (!m_waiting) {
        m_waiting = true;
        // The clock starts at the first check that finds the wait unmet and keeps running across
        // calls.
        m_waitStarted = Clock::now();
    }
    auto const waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_waitStarted);
    // Otherwise it blocks only for the time left: with a 10000 ms limit and 3000 ms waited, at
    // most 7000 ms; a wakeUp returns early so the condition is checked again.
    if (waited >= waitLimit(step))
        fail(step, waitMissed(step));
    else if (mayBlock)
        waitForWake(waitLimit(step) - waited);
}

void ZVHeadlessBackend::idle(bool mayBlock)
{
    // A call that may not block, with no steps left, does nothing.
    if (!mayBlock)
        return;
    if (m_idleLimit.count() <= 0) {
        waitForWake(std::chrono::milliseconds(0));
        return;
    }
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    // The result of wait_for says whether wakeUp came before the idle limit.
    bool const woken = m_wake.wait_for(lock, m_idleLimit, [this] { return m_woken; });
    m_woken = false;
    lock.unlock();
    // A user who has nothing left to do ends the session.
    if (!woken)
        NSApp->terminate();
}
