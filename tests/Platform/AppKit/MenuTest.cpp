// The application's menus in the model: what a scripted user can pick, and
// that an item is asked whether it is enabled each time it is picked.
#include "AppKitTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Builds a File menu and a Status menu whose actions append to picked; the actions capture this,
// so the fixture must stay where it was built and outlive any application that holds its menus.
struct ZVMenuFixture
{
    ZVMenuFixture()
    {
        auto main = std::make_shared<NSMenu>("File");
        // The third argument gives the item an identifier, by which a script can pick it as well
        // as by its title.
        main->addItem(std::make_shared<NSMenuItem>(
            "New Printer...", [this] { picked.push_back("new"); }, "newPrinter"));
        auto status = std::make_shared<NSMenu>("Status");
        auto logout = std::make_shared<NSMenuItem>("Logout", [this] { picked.push_back("logout"); });
        // Logout is enabled only while loggedIn is true; the lambda reads the field each time it
        // is asked, so later changes take effect.
        logout->setValidation([this] { return loggedIn; });
        status->addItem(logout);
        // Quit terminates the application, which is what ends the headless run in the first case.
        status->addItem(std::make_shared<NSMenuItem>("Quit", [] { NSApp->terminate(); }));
        mainMenu = main;
        statusMenu = status;
    }

    std::shared_ptr<NSMenu> mainMenu;
    std::shared_ptr<NSMenu> statusMenu;
    std::vector<std::string> picked;
    bool loggedIn = true;
};

TEST(Menu, AScriptedUserPicksItemsOfTheMainAndStatusMenus)
{
    struct Case
    {
        char const* name;
        char const* script;
        bool loggedIn;
        std::vector<std::string> picked;
        char const* error;
    };
    for (Case const& c : {
             Case{"by identifier and title",
                  "menu newPrinter\nmenu \"New Printer...\"\nmenu Logout\nmenu Quit",
                  true,
                  {"new", "new", "logout"},
                  ""},
             Case{"a disabled item",
                  "menu Logout\nmenu Quit",
                  false,
                  {},
                  "line 1: menu: the menu item Logout is disabled"},
             Case{"no such item", "menu Print", true, {}, "line 1: menu: no menu item Print"},
         }) {
        SCOPED_TRACE(c.name);
        zvtest::HeadlessApp headless(c.script, 2s);
        ZVMenuFixture menus;
        // Set before the run, since the validation reads it when the script picks Logout.
        menus.loggedIn = c.loggedIn;
        headless.app->setMainMenu(menus.mainMenu);
        headless.app->zvSetStatusMenu(menus.statusMenu);
        headless.app->run();
        EXPECT_EQ(menus.picked, c.picked);
        // Only the first recorded error is compared; no error compares as an empty string.
        std::string const error = headless.user->errors().empty() ? "" : headless.user->errors().front();
        EXPECT_EQ(error, c.error);
        // Detaching the menus before the fixture goes away leaves the application no menu whose
        // actions capture a destroyed fixture.
        headless.app->setMainMenu(nullptr);
        headless.app->zvSetStatusMenu(nullptr);
    }
}

// isEnabled asks the validation each time, and zvUserPick runs the action only when that answer is
// yes, returning whether it ran.
TEST(Menu, AnItemIsValidatedWhenPickedNotOnlyWhenShown)
{
    ZVMenuFixture menus;
    NSMenuItem& logout = *menus.statusMenu->zvFindItem("Logout");
    EXPECT_TRUE(logout.isEnabled());
    menus.loggedIn = false;
    EXPECT_FALSE(logout.isEnabled());
    EXPECT_FALSE(logout.zvUserPick());
    EXPECT_TRUE(menus.picked.empty());
    menus.loggedIn = true;
    EXPECT_TRUE(logout.zvUserPick());
    EXPECT_EQ(menus.picked, (std::vector<std::string>{"logout"}));
    // zvFindItem gives nullptr for a title the menu does not hold.
    EXPECT_EQ(menus.statusMenu->zvFindItem("Print"), nullptr);
}

} // namespace
