/*
 * Builds and runs a file-open dialog: a window holding a path field and Cancel and Open buttons,
 * whose actions end in finish. The panel runs either as an application-modal loop (runModal) or as
 * a sheet (beginSheetModalForWindow), which first offers the back end's chooser and otherwise
 * shows its own window attached to the parent. takePath checks the field's text against the file
 * and folder flags and records at most one path in m_chosen, which URLs returns. finish either
 * stops the modal loop with the response or hides and detaches the window and calls the stored
 * completion once. m_keepAlive holds the panel from the sheet's start until finish.
 */
#include "NSOpenPanel.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace {

// The button frames are measured from the right edge with kPanelWidth: Open spans x 370 to 460,
// leaving the same 20 margin as the path field, which runs from 20 to 460.
constexpr CGFloat kPanelWidth = 480;
constexpr CGFloat kPanelHeight = 120;

// The key equivalent lets NSWindow::zvPressKey click the button for Return or Escape.
std::shared_ptr<NSButton> makeButton(std::string const& title, char const* key, NSRect frame)
{
    auto button = std::make_shared<NSButton>(frame);
    button->setTitle(title);
    button->setKeyEquivalent(key);
    return button;
}

} // namespace

std::shared_ptr<NSOpenPanel> NSOpenPanel::openPanel()
{
    return std::make_shared<NSOpenPanel>();
}

NSOpenPanel::NSOpenPanel() : m_window(std::make_shared<NSWindow>(NSMakeSize(kPanelWidth, kPanelHeight), "NSOpenPanel"))
{
    m_window->setTitle("Open");
    // The panel is the window's delegate, so closing the window from its close box reaches
    // windowWillClose and answers as Cancel.
    m_window->setDelegate(this);
    auto path = std::make_shared<NSTextField>(NSMakeRect(20, 70, kPanelWidth - 40, 24));
    path->setIdentifier("path");
    auto cancel = makeButton("Cancel", kZVKeyEscape, NSMakeRect(kPanelWidth - 200, 16, 90, 32));
    auto open = makeButton("Open", kZVKeyReturn, NSMakeRect(kPanelWidth - 110, 16, 90, 32));
    cancel->setAction([this](NSControl&) { finish(NSModalResponseCancel); });
    open->setAction([this](NSControl&) {
        // On a refused path nothing is recorded and the panel stays open for another try.
        if (takePath())
            finish(NSModalResponseOK);
        else
            NSBeep();
    });
    m_window->contentView().addSubview(path);
    m_window->contentView().addSubview(cancel);
    m_window->contentView().addSubview(open);
}

bool NSOpenPanel::takePath()
{
    // The field is looked up by identifier on each call; if it is not found, the path is empty and
    // the choice is refused.
    auto const* field = dynamic_cast<NSTextField const*>(m_window->zvFindView("path"));
    std::string path = field != nullptr ? field->stringValue() : std::string();
    struct stat info
    {
    };
    // stat follows a symbolic link to its target, while lstat looks at the link itself; with
    // resolution off, a link is neither a regular file nor a folder, so it is refused below.
    if (path.empty() || (m_resolveLinks ? stat(path.c_str(), &info) : lstat(path.c_str(), &info)) != 0)
        return false;
    // With both flags off nothing is allowed, so every path is refused.
    bool const allowed = (m_files && S_ISREG(info.st_mode)) || (m_directories && S_ISDIR(info.st_mode));
    if (!allowed)
        return false;
    if (m_resolveLinks) {
        // realpath yields the absolute path with links and "." or ".." parts removed; a failure
        // refuses the choice.
        char resolved[PATH_MAX];
        if (realpath(path.c_str(), resolved) == nullptr)
            return false;
        path = resolved;
    }
    // Replaces any earlier choice, so the list holds one path.
    m_chosen = {path};
    return true;
}

NSModalResponse NSOpenPanel::runModal()
{
    // Without an application there is no modal loop; the panel is not shown.
    if (NSApp == nullptr)
        return NSModalResponseAbort;
    // Cleared so that a cancelled run does not report the previous run's path.
    m_chosen.clear();
    // While set, finish ends the loop through stopModalWithCode instead of calling a completion.
    m_modal = true;
    m_window->center();
    NSModalResponse const response = NSApp->runModalForWindow(*m_window);
    m_modal = false;
    // finish does not hide the window in modal mode, so it is hidden here once the loop has ended.
    m_window->orderOut();
    return response;
}

void NSOpenPanel::beginSheetModalForWindow(NSWindow& parent, std::function<void(NSModalResponse)> completion)
{
    m_chosen.clear();
    m_completion = std::move(completion);
    // shared_from_this needs the panel to be owned by a std::shared_ptr, as openPanel makes it.
    m_keepAlive = shared_from_this();
    // When the back end's chooser takes over, the panel's own window is never shown.
    if (chooseInBackend(parent))
        return;
    m_window->zvSetSheetParent(&parent);
    m_window->makeKeyAndOrderFront();
}

bool NSOpenPanel::chooseInBackend(NSWindow& parent)
{
    if (NSApp == nullptr)
        return false;
    ZVFileChoice const choice{.files = m_files, .directories = m_directories, .extensions = m_fileTypes};
    // The chosen path is put in the field and checked by takePath, so it follows the same rules as
    // Open; an empty path answers as Cancel.
    return NSApp->zvBackend().zvChooseFile(choice, parent, [this](std::string const& path) {
        if (auto* field = dynamic_cast<NSTextField*>(m_window->zvFindView("path")))
            field->setStringValue(path);
        finish(!path.empty() && takePath() ? NSModalResponseOK : NSModalResponseCancel);
    });
}

void NSOpenPanel::finish(NSModalResponse response)
{
    if (m_modal) {
        NSApp->stopModalWithCode(response);
        return;
    }
    // The member is also set to null because a moved-from std::function is left in an unspecified
    // state; a later windowWillClose must see no completion and so not finish a second time.
    auto const completion = std::move(m_completion);
    m_completion = nullptr;
    m_window->orderOut();
    m_window->zvSetSheetParent(nullptr);
    // The completion may drop the caller's last reference; this frame keeps the panel.
    std::shared_ptr<NSOpenPanel> const self = std::move(m_keepAlive);
    if (completion)
        completion(response);
}

// When neither a modal run nor a sheet is pending, for example after finish has already run,
// closing does nothing.
void NSOpenPanel::windowWillClose(NSWindow&)
{
    // The window's close box answers as Cancel.
    if (m_modal || m_completion)
        finish(NSModalResponseCancel);
}
