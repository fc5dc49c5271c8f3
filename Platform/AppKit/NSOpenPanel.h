#pragma once
// Choosing a file. The panel is a window (identifier "NSOpenPanel") with
// a path field (identifier "path") and the buttons "Open" and "Cancel".
// Open takes the path when it names what the panel allows (a regular file,
// a folder, or either); otherwise it beeps and stays open. Attached to a
// window, the panel is the back end's own file chooser where it has one
// (ZVAppKitBackend::zvChooseFile), showing folders and the allowed files;
// its choice fills the field and is taken as Open takes it, and a choice
// the panel does not allow answers as Cancel. Main thread only.
#include "NSApplication.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class NSOpenPanel : public NSWindowDelegate, public std::enable_shared_from_this<NSOpenPanel>
{
public:
    static std::shared_ptr<NSOpenPanel> openPanel();
    NSOpenPanel();

    void setCanChooseFiles(bool flag) { m_files = flag; }
    void setCanChooseDirectories(bool flag) { m_directories = flag; }
    void setResolvesAliases(bool flag) { m_resolveLinks = flag; }
    void setAllowsMultipleSelection(bool flag) { m_multiple = flag; }
    // The extensions (without the dot) a desktop's chooser shows files
    // of; empty for every file. The panel's own window takes any path.
    void setAllowedFileTypes(std::vector<std::string> types) { m_fileTypes = std::move(types); }

    // The chosen paths (one at most), with symbolic links resolved when asked.
    std::vector<std::string> const& URLs() const { return m_chosen; }

    NSModalResponse runModal();
    // Shows the panel attached to parent and returns at once; completion
    // gets NSModalResponseOK or NSModalResponseCancel when it closes.
    void beginSheetModalForWindow(NSWindow& parent, std::function<void(NSModalResponse)> completion);

    NSWindow& window() { return *m_window; }

private:
    void finish(NSModalResponse response);
    bool takePath();
    bool chooseInBackend(NSWindow& parent);
    void windowWillClose(NSWindow&) override;

    bool m_files = true;
    bool m_directories = false;
    bool m_resolveLinks = true;
    bool m_multiple = false;
    std::vector<std::string> m_fileTypes;
    std::vector<std::string> m_chosen;
    std::shared_ptr<NSWindow> m_window;
    std::function<void(NSModalResponse)> m_completion;
    bool m_modal = false;
    // A sheet keeps its panel until it ends, whoever else lets go of it.
    std::shared_ptr<NSOpenPanel> m_keepAlive;
};
