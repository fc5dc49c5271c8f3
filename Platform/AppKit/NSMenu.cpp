/*
 * Menu items run their action only when picked while enabled, and menus find an item for scripts
 * by identifier before title.
 */
#include "NSMenu.h"

NSMenuItem::NSMenuItem(std::string title, std::function<void()> action, std::string identifier)
    : m_title(std::move(title)), m_identifier(identifier.empty() ? m_title : std::move(identifier)),
      m_action(std::move(action))
{
}

std::shared_ptr<NSMenuItem> NSMenuItem::separatorItem()
{
    auto item = std::make_shared<NSMenuItem>(std::string(), nullptr, "separator");
    item->m_separator = true;
    return item;
}

bool NSMenuItem::zvUserPick()
{
    // Validated again: what was enabled when the menu opened may not be now.
    if (m_separator || !isEnabled())
        return false;
    if (m_action)
        m_action();
    return true;
}

NSMenuItem& NSMenu::addItem(std::shared_ptr<NSMenuItem> item)
{
    m_items.push_back(std::move(item));
    return *m_items.back();
}

NSMenuItem* NSMenu::zvFindItem(std::string const& reference) const
{
    for (auto const& item : m_items)
        if (item->identifier() == reference)
            return item.get();
    // Identifiers are searched across all items first, so an identifier match wins over an earlier
    // item whose title matches.
    for (auto const& item : m_items)
        if (item->title() == reference)
            return item.get();
    return nullptr;
}
