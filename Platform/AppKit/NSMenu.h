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

    std::string const& title() const { return m_title; }
    std::string const& identifier() const { return m_identifier; }
    // Asked every time the item is shown or picked (validateMenuItem); an
    // item without one is always enabled.
    void setValidation(std::function<bool()> validation) { m_validation = std::move(validation); }
    bool isEnabled() const { return !m_validation || m_validation(); }
    // The user picks the item: its action runs when it is enabled now;
    // false, with nothing done, when it is not.
    bool zvUserPick();

private:
    std::string m_title;
    std::string m_identifier;
    std::function<void()> m_action;
    std::function<bool()> m_validation;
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
