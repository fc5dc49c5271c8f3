#include "ZVPrinterUtilityMenu.h"

#include "NSApplication.h"
#include "ZVPrinterUtilityDelegate.h"
#include "zvCFStringUtils.h"

#include <functional>
#include <string_view>

namespace {

struct Command
{
    char const* identifier;
    std::string title;
    std::function<void(AppDelegate&)> run;
};

std::vector<Command> const& commands()
{
    static std::vector<Command> const table = {
        {"newPrinter", zvSetupText("Menu_NewPrinter", "New Printer…"), [](AppDelegate& d) { d.newPrinter(); }},
        {"newIPPrinter", zvSetupText("Menu_NewIPPrinter", "New IP Printer…"), [](AppDelegate& d) { d.newIPPrinter(); }},
        {"doPreferences", zvSetupText("Menu_Preferences", "Preferences…"), [](AppDelegate& d) { d.doPreferences(); }},
        {"quit", zvSetupText("Menu_Quit", "Quit"), [](AppDelegate&) { NSApp->terminate(); }},
    };
    return table;
}

constexpr CGFloat kButtonWidth = 200;
constexpr CGFloat kButtonHeight = 32;
constexpr CGFloat kMargin = 20;

} // namespace

ZVPrinterUtilityMenu::ZVPrinterUtilityMenu(AppDelegate& delegate)
{
    auto const count = static_cast<CGFloat>(commands().size());
    m_window = std::make_shared<NSWindow>(
        NSMakeSize(kButtonWidth + 2 * kMargin, count * (kButtonHeight + kMargin) + kMargin), kWindowName);
    m_window->setTitle(zvSetupText("Utility_Title", "Zarvelin Printer Set-up"));
    CGFloat top = m_window->contentSize().height - kMargin - kButtonHeight;
    for (Command const& command : commands()) {
        auto button = std::make_shared<NSButton>(NSMakeRect(kMargin, top, kButtonWidth, kButtonHeight));
        button->setIdentifier(command.identifier);
        button->setTitle(command.title);
        button->setAction([&delegate, run = command.run](NSControl&) { run(delegate); });
        m_window->contentView().addSubview(button);
        top -= kButtonHeight + kMargin;
    }
    m_window->center();
    m_window->setDelegate(this);
    m_menu = std::make_shared<NSMenu>(zvSetupText("Menu_File", "File"));
    for (Command const& command : commands()) {
        auto item = std::make_shared<NSMenuItem>(
            command.title, [&delegate, run = command.run] { run(delegate); }, command.identifier);
        // Quitting stands apart from the commands that add to the system,
        // under the key every desktop program quits with.
        if (std::string_view(command.identifier) == "quit") {
            m_menu->addItem(NSMenuItem::separatorItem());
            item->setKeyEquivalent("q");
        }
        m_menu->addItem(std::move(item));
    }
    NSApp->setMainMenu(m_menu);
}

ZVPrinterUtilityMenu::~ZVPrinterUtilityMenu()
{
    if (NSApp != nullptr && NSApp->mainMenu() == m_menu.get())
        NSApp->setMainMenu(nullptr);
    m_window->setDelegate(nullptr);
}

void ZVPrinterUtilityMenu::windowWillClose(NSWindow&)
{
    // The menu is the application's only way in: without it nothing is left
    // to do.
    NSApp->terminate();
}
