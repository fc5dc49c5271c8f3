#pragma once
// Choosing a file. The panel is a window (identifier "NSOpenPanel") with
// a path field (identifier "path") and the buttons "Open" and "Cancel";
// back ends may offer a native chooser that fills the same field. Open
// takes the path when it names what the panel allows (a regular file, a
// folder, or either); otherwise it beeps and stays open. Main thread only.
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
    void windowWillClose(NSWindow&) override;

    bool m_files = true;
    bool m_directories = false;
    bool m_resolveLinks = true;
    bool m_multiple = false;
    std::vector<std::string> m_chosen;
    std::shared_ptr<NSWindow> m_window;
    std::function<void(NSModalResponse)> m_completion;
    bool m_modal = false;
    // A sheet keeps its panel until it ends, whoever else lets go of it.
    std::shared_ptr<NSOpenPanel> m_keepAlive;
};
