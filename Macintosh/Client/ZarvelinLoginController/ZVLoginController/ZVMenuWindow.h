#pragma once
// A menu's items as a small window of push buttons, one per item from top
// to bottom, titled as the menu: the status menu's way to the user on a
// desktop that shows no status item. A button runs its item's action as a
// pick from the menu would, and is enabled as the item's validation says
// when the window is shown and after every click. Main thread only.
#include "NSMenu.h"
#include "NSWindow.h"

#include <memory>

class ZVMenuWindow
{
public:
    // The window is identified as kZVMenuWindowIdentifier and each button
    // by its item's identifier (for scripts and tests).
    explicit ZVMenuWindow(std::shared_ptr<NSMenu> menu);

    // Brings the window to the front, centred when first shown.
    void show();
    NSWindow& window() const { return *m_window; }

private:
    void refresh();

    std::shared_ptr<NSMenu> m_menu;
    std::shared_ptr<NSWindow> m_window;
    bool m_placed = false;
};

inline constexpr char const* kZVMenuWindowIdentifier = "ZVMenuWindow";
