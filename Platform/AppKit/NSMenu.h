#pragma once
// Menus: the application's main menu (the menu bar of its windows) and its
// status menu (the item a program without a window of its own shows in the
// desktop's status area). The application holds them; a back end shows
// them and turns a click into zvUserPick. Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

class NSMenuItem
{
public:
    // The identifier names the item for scripts; the title when empty.
    NSMenuItem(std::string title, std::function<void()> action, std::string identifier = {});
    // A line between groups of items; it has no title and nothing to pick.
    static std::shared_ptr<NSMenuItem> separatorItem();
    bool isSeparatorItem() const { return m_separator; }

    std::string const& title() const { return m_title; }
    std::string const& identifier() const { return m_identifier; }
    // Asked every time the item is shown or picked (validateMenuItem); an
    // item without one is always enabled.
    void setValidation(std::function<bool()> validation) { m_validation = std::move(validation); }
    bool isEnabled() const { return !m_validation || m_validation(); }
    // The user picks the item: its action runs when it is enabled now;
    // false, with nothing done, when it is not.
    bool zvUserPick();

    // The letter that, with the platform's command modifier (Control on
    // Linux desktops), picks the item while its window is in front; empty
    // for none.
    std::string const& keyEquivalent() const { return m_keyEquivalent; }
    void setKeyEquivalent(std::string key) { m_keyEquivalent = std::move(key); }

private:
    std::string m_title;
    std::string m_identifier;
    std::function<void()> m_action;
    std::function<bool()> m_validation;
    std::string m_keyEquivalent;
    bool m_separator = false;
};

class NSMenu
{
public:
    explicit NSMenu(std::string title) : m_title(std::move(title)) {}

    std::string const& title() const { return m_title; }
    NSMenuItem& addItem(std::shared_ptr<NSMenuItem> item);
    std::vector<std::shared_ptr<NSMenuItem>> const& items() const { return m_items; }
    // The item whose identifier, else whose title, is reference; null when none.
    NSMenuItem* zvFindItem(std::string const& reference) const;

private:
    std::string m_title;
    std::vector<std::shared_ptr<NSMenuItem>> m_items;
};
