/*
 * Turns a menu's items into a window of push buttons. The constructor sizes the window from the
 * item count and stacks one button per item from the top down. refresh walks the items again and
 * finds each button by its item's identifier to set whether it is enabled. A click locks a weak
 * reference to its item, runs the item's pick, then refreshes every button.
 */
#include "ZVMenuWindow.h"

#include "NSControl.h"

namespace {

constexpr CGFloat kMargin = 16;
constexpr CGFloat kGap = 8;
constexpr CGFloat kButtonWidth = 240;
constexpr CGFloat kButtonHeight = 32;

} // namespace

ZVMenuWindow::ZVMenuWindow(std::shared_ptr<NSMenu> menu) : m_menu(std::move(menu))
{
    auto const& items = m_menu->items();
    CGFloat const count = static_cast<CGFloat>(items.size());
    // Example: three items give 2*16 + 3*32 + 2*8 = 144 points of height; with no items only the
    // two margins remain, 32.
    CGFloat const height = 2 * kMargin + count * kButtonHeight + (count > 0 ? count - 1 : 0) * kGap;
    m_window = std::make_shared<NSWindow>(NSMakeSize(kButtonWidth + 2 * kMargin, height), kZVMenuWindowIdentifier);
    m_window->setTitle(m_menu->title());
    CGFloat top = height - kMargin;
    for (auto const& item : items) {
        top -= kButtonHeight;
        auto button = std::make_shared<NSButton>(NSMakeRect(kMargin, top, kButtonWidth, kButtonHeight));
        button->setIdentifier(item->identifier());
        button->setTitle(item->title());
        std::weak_ptr<NSMenuItem> const weak = item;
        button->setAction([this, weak](NSControl&) {
            if (auto const picked = weak.lock())
                picked->zvUserPick();
            refresh();
        });
        m_window->contentView().addSubview(button);
        top -= kGap;
    }
}

void ZVMenuWindow::show()
{
    refresh();
    if (!m_placed) {
        m_window->center();
        m_placed = true;
    }
    m_window->makeKeyAndOrderFront();
}

void ZVMenuWindow::refresh()
{
    for (auto const& item : m_menu->items()) {
        if (auto* button = dynamic_cast<NSButton*>(m_window->zvFindView(item->identifier())))
            button->setEnabled(item->isEnabled());
    }
}
