// The GTK back end against a real X server (tests/xvfb-run-test gives one):
// a window of every kind of control is shown, its snapshot checked, its
// geometry read back from GTK and compared with the headless dump, and
// input made on the GTK widgets followed into the model.
#include "ZVGtkBackend.h"
#include "AppKit.h"
#include "GtkPictures.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "ZVAppKitDump.h"
#include "ZVGtkMenus_gtk.h"
#include "ZVGtkViews_gtk.h"
#include "ZVHeadlessBackend.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace {

constexpr CGFloat kWidth = 420;
constexpr CGFloat kHeight = 320;

template <typename View, typename... Args>
std::shared_ptr<View> zvAddView(NSView& parent, std::string const& identifier, NSRect frame, Args&&... args)
{
    auto view = std::make_shared<View>(frame, std::forward<Args>(args)...);
    view->setIdentifier(identifier);
    parent.addSubview(view);
    return view;
}

class ZVRowsSource : public NSTableViewDataSource
{
public:
    NSInteger numberOfRowsInTableView(NSTableView&) override { return 3; }
    std::string objectValueForTableColumn(NSTableView&, NSTableColumn const& column, NSInteger row) override
    {
        return column.identifier + std::to_string(row);
    }
};

class ZVDigitsOnly : public NSFormatter
{
public:
    bool isPartialStringValid(std::string const& text, std::string*, std::string*) const override
    {
        return text.find_first_not_of("0123456789") == std::string::npos;
    }
};

// A prompt-like window with one control of each kind the windows use.
struct ZVFixtureWindow
{
    ZVFixtureWindow() : window(std::make_shared<NSWindow>(NSMakeSize(kWidth, kHeight), "ZVGtkFixture"))
    {
        NSView& content = window->contentView();
        window->setTitle("Fixture");
        box = zvAddView<NSBox>(content, "accountBox", NSMakeRect(10, 200, 400, 110));
        box->setTitle("Account");
        label = zvAddView<NSTextField>(*box, "idLabel", NSMakeRect(10, 60, 80, 20));
        label->setEditable(false);
        label->setBordered(false);
        label->setDrawsBackground(false);
        label->setStringValue("User ID:");
        field = zvAddView<NSTextField>(*box, "idField", NSMakeRect(100, 58, 200, 24));
        field->setFormatter(std::make_shared<ZVDigitsOnly>());
        secure = zvAddView<NSSecureTextField>(*box, "pinField", NSMakeRect(100, 20, 200, 24));
        secure->setStringValue("4711");
        combo = zvAddView<NSComboBox>(content, "accountCombo", NSMakeRect(10, 160, 200, 28));
        combo->addItemsWithObjectValues({"alpha", "beta", "gamma"});
        popUp = zvAddView<NSPopUpButton>(content, "typePopUp", NSMakeRect(220, 160, 190, 28));
        popUp->addItemsWithTitles({"one", "two"});
        popUp->selectItemAtIndex(0);
        check = zvAddView<NSButton>(content, "rememberCheck", NSMakeRect(10, 130, 200, 22));
        check->setButtonType(NSButtonTypeSwitch);
        check->setTitle("Remember");
        matrix = zvAddView<NSMatrix>(content, "modeMatrix", NSMakeRect(220, 100, 190, 50),
                                     std::vector<NSButtonCell>{{"Print", 1, true}, {"Hold", 2, true}});
        table = zvAddView<NSTableView>(content, "codeTable", NSMakeRect(10, 50, 200, 75));
        table->addTableColumn({"code", "Code", 90});
        table->addTableColumn({"name", "Name", 90});
        table->setDataSource(&rows);
        table->reloadData();
        ok = zvAddView<NSButton>(content, "okButton", NSMakeRect(320, 10, 90, 32));
        ok->setTitle("OK");
        ok->setKeyEquivalent(kZVKeyReturn);
        ok->setAction([this](NSControl&) { ++okPresses; });
        cancel = zvAddView<NSButton>(content, "cancelButton", NSMakeRect(220, 10, 90, 32));
        cancel->setTitle("Cancel");
        cancel->setKeyEquivalent(kZVKeyEscape);
    }

    ZVRowsSource rows;
    std::shared_ptr<NSWindow> window;
    std::shared_ptr<NSBox> box;
    std::shared_ptr<NSTextField> label;
    std::shared_ptr<NSTextField> field;
    std::shared_ptr<NSSecureTextField> secure;
    std::shared_ptr<NSComboBox> combo;
    std::shared_ptr<NSPopUpButton> popUp;
    std::shared_ptr<NSButton> check;
    std::shared_ptr<NSMatrix> matrix;
    std::shared_ptr<NSTableView> table;
    std::shared_ptr<NSButton> ok;
    std::shared_ptr<NSButton> cancel;
    int okPresses = 0;
};

// What the headless back end dumps of the fixture.
std::string zvHeadlessDump()
{
    NSApplication app(std::make_unique<ZVHeadlessBackend>(ZVHeadlessOptions{}));
    ZVFixtureWindow fixture;
    fixture.window->makeKeyAndOrderFront();
    return zvDumpWindowJSON(*fixture.window);
}

class ZVGtkBackendTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto backend = zvMakeGtkBackend();
        if (backend == nullptr) {
            GTEST_SKIP() << "no X display (run through tests/xvfb-run-test)";
        }
        startApplication(std::move(backend));
    }

    void TearDown() override { stopApplication(); }

    void startApplication(std::unique_ptr<ZVAppKitBackend> backend)
    {
        app = std::make_unique<NSApplication>(std::move(backend));
        fixture = std::make_unique<ZVFixtureWindow>();
    }

    // One application lives at a time; its windows go first.
    void stopApplication()
    {
        fixture.reset();
        app.reset();
    }

    // Turns the loop until the condition holds; false after five seconds.
    bool turnUntil(std::function<bool()> const& condition)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            app->zvTurnLoopOnce();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    GtkWidget* widgetOf(NSView& view) { return zvGtkWidgetOfView(view); }

    // The widget's rectangle in the content area, bottom-left based as the
    // model's frames are.
    NSRect frameReadBack(GtkWidget* widget)
    {
        GtkWidget* content = widgetOf(fixture->window->contentView());
        int x = 0;
        int y = 0;
        gtk_widget_translate_coordinates(widget, content, 0, 0, &x, &y);
        NSRect top = NSMakeRect(x, y, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
        return zvFlippedRect(top, gtk_widget_get_allocated_height(content));
    }

    void showAndDraw()
    {
        fixture->window->makeKeyAndOrderFront();
        GtkWidget* window = zvGtkWidgetOfWindow(*fixture->window);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(turnUntil([window] { return gtk_widget_get_mapped(window) && gtk_widget_is_drawable(window); }));
        ASSERT_TRUE(turnUntil([this] {
            return gtk_widget_get_allocated_width(widgetOf(fixture->window->contentView())) == zvGtkScaled(kWidth);
        }));
    }

    // Gives the label a new frame and turns the loop until GTK has laid it
    // out at that width (or at the width of the widest piece no line breaks
    // inside, where that is wider): the lines read before then are the old
    // width's.
    void reframeLabel(NSRect frame)
    {
        fixture->label->setFrame(frame);
        GtkWidget* label = widgetOf(*fixture->label);
        ASSERT_TRUE(turnUntil([&] {
            int narrowest = 0;
            gtk_widget_get_preferred_width(label, &narrowest, nullptr);
            return gtk_widget_get_allocated_width(label) == std::max(zvGtkScaled(frame.size.width), narrowest);
        }));
    }

    std::unique_ptr<NSApplication> app;
    std::unique_ptr<ZVFixtureWindow> fixture;
};

void zvExpectFramesMatch(rapidjson::Value const& views, std::function<NSRect(std::string const&)> const& readBack,
                         int& compared)
{
    for (auto const& view : views.GetArray()) {
        std::string id = view["id"].GetString();
        if (!id.empty()) {
            auto const& f = view["frame"].GetArray();
            NSRect gtk = readBack(id);
            SCOPED_TRACE(id);
            // Frames grow with the desktop's text; a place and a size
            // are each rounded once.
            double const scale = zvGtkTextScale();
            EXPECT_LE(std::fabs(gtk.origin.x - f[0].GetDouble() * scale), 1.5);
            EXPECT_LE(std::fabs(gtk.origin.y - f[1].GetDouble() * scale), 1.5);
            EXPECT_LE(std::fabs(gtk.size.width - f[2].GetDouble() * scale), 1.0);
            EXPECT_LE(std::fabs(gtk.size.height - f[3].GetDouble() * scale), 1.0);
            ++compared;
        }
        if (view.HasMember("views")) {
            zvExpectFramesMatch(view["views"], readBack, compared);
        }
    }
}

TEST_F(ZVGtkBackendTest, WidgetGeometryMatchesTheHeadlessDumpWithinAPixel)
{
    stopApplication();
    std::string dump = zvHeadlessDump();
    startApplication(zvMakeGtkBackend());
    showAndDraw();
    rapidjson::Document document;
    ASSERT_FALSE(document.Parse(dump.c_str()).HasParseError()) << dump;
    GtkWidget* content = widgetOf(fixture->window->contentView());
    EXPECT_EQ(gtk_widget_get_allocated_width(content), zvGtkScaled(document["size"][0].GetDouble()));
    EXPECT_EQ(gtk_widget_get_allocated_height(content), zvGtkScaled(document["size"][1].GetDouble()));
    int compared = 0;
    zvExpectFramesMatch(
        document["views"],
        [this](std::string const& id) {
            NSView* view = fixture->window->zvFindView(id);
            return view != nullptr ? frameReadBack(widgetOf(*view)) : NSRect{};
        },
        compared);
    EXPECT_EQ(compared, 11) << "every named view of the fixture is compared";
}

// The pixels of a rectangle given in the content area's top-left based
// coordinates (the window has no decorations under a bare X server).
std::set<uint32_t> zvColoursIn(cairo_surface_t* image, NSRect area)
{
    std::set<uint32_t> colours;
    int stride = cairo_image_surface_get_stride(image);
    unsigned char const* data = cairo_image_surface_get_data(image);
    for (int y = static_cast<int>(area.origin.y); y < area.origin.y + area.size.height; ++y) {
        auto const* row = reinterpret_cast<uint32_t const*>(data + y * stride);
        for (int x = static_cast<int>(area.origin.x); x < area.origin.x + area.size.width; ++x) {
            colours.insert(row[x]);
        }
    }
    return colours;
}

// A rectangle of the model as the screen shows it, grown with the text.
NSRect zvOnScreen(NSRect frame)
{
    return NSMakeRect(zvGtkScaled(frame.origin.x), zvGtkScaled(frame.origin.y), zvGtkScaled(frame.size.width),
                      zvGtkScaled(frame.size.height));
}

TEST_F(ZVGtkBackendTest, SnapshotOfTheDrawnWindowIsWrittenAndShowsTheControls)
{
    zvtest::TempDir folder;
    zvtest::ScopedEnv env("ZV_APPKIT_SNAPSHOT_DIR", folder.path().c_str());
    // The folder is read when the back end is made.
    stopApplication();
    startApplication(zvMakeGtkBackend());
    showAndDraw();
    std::string png = folder.path() + "/ZVGtkFixture.png";
    ASSERT_TRUE(turnUntil([&png] { return std::filesystem::exists(png); }));

    cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(image), zvGtkScaled(kWidth));
    EXPECT_EQ(cairo_image_surface_get_height(image), zvGtkScaled(kHeight));
    // A plain corner is one colour; the OK button and the table are drawn.
    EXPECT_EQ(zvColoursIn(image, NSMakeRect(0, 0, 5, 5)).size(), 1U);
    EXPECT_GT(zvColoursIn(image, zvOnScreen(zvFlippedRect(fixture->ok->frame(), kHeight))).size(), 2U);
    EXPECT_GT(zvColoursIn(image, zvOnScreen(zvFlippedRect(fixture->table->frame(), kHeight))).size(), 2U);
    cairo_surface_destroy(image);
    EXPECT_FALSE(std::filesystem::exists(png + ".part"));
}

TEST_F(ZVGtkBackendTest, SnapshotNameKeepsToTheFolder)
{
    zvtest::TempDir folder;
    std::string shots = folder.path() + "/shots";
    zvtest::ScopedEnv env("ZV_APPKIT_SNAPSHOT_DIR", shots.c_str());
    std::filesystem::create_directory(shots);
    stopApplication();
    startApplication(zvMakeGtkBackend());
    fixture->window = std::make_shared<NSWindow>(NSMakeSize(100, 60), "../up/..");
    fixture->window->makeKeyAndOrderFront();
    std::string expected = folder.path() + "/shots/.._up_...png";
    EXPECT_TRUE(turnUntil([&expected] { return std::filesystem::exists(expected); }));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

// Input made on the GTK widgets, as a user's would be, and what the model
// holds afterwards.
struct ZVInputCase
{
    char const* name;
    std::function<void(ZVFixtureWindow&)> userInput;
    std::function<std::string(ZVFixtureWindow&)> modelValue;
    std::string expected;
};

GtkWidget* zvEntryOf(GtkWidget* widget)
{
    return GTK_IS_ENTRY(widget) ? widget : gtk_bin_get_child(GTK_BIN(widget));
}

void zvSendKey(GtkWidget* window, guint keyval)
{
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    event->key.keyval = keyval;
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_main_do_event(event);
    gdk_event_free(event);
}

TEST_F(ZVGtkBackendTest, UserInputOnTheWidgetsReachesTheModel)
{
    showAndDraw();
    auto entry = [](NSView& view) { return GTK_ENTRY(zvEntryOf(zvGtkWidgetOfView(view))); };
    ZVInputCase const cases[] = {
        {"typing digits", [&](ZVFixtureWindow& f) { gtk_entry_set_text(entry(*f.field), "123"); },
         [](ZVFixtureWindow& f) { return f.field->stringValue(); }, "123"},
        {"a refused edit keeps the old text", [&](ZVFixtureWindow& f) { gtk_entry_set_text(entry(*f.field), "12a"); },
         [&](ZVFixtureWindow& f) { return f.field->stringValue() + "|" + gtk_entry_get_text(entry(*f.field)); },
         "123|123"},
        {"typing into the combo box", [&](ZVFixtureWindow& f) { gtk_entry_set_text(entry(*f.combo), "delta"); },
         [](ZVFixtureWindow& f) { return f.combo->stringValue(); }, "delta"},
        {"choosing a combo item",
         [](ZVFixtureWindow& f) { gtk_combo_box_set_active(GTK_COMBO_BOX(zvGtkWidgetOfView(*f.combo)), 1); },
         [](ZVFixtureWindow& f) { return f.combo->stringValue(); }, "beta"},
        {"choosing a pop-up item",
         [](ZVFixtureWindow& f) { gtk_combo_box_set_active(GTK_COMBO_BOX(zvGtkWidgetOfView(*f.popUp)), 1); },
         [](ZVFixtureWindow& f) { return f.popUp->titleOfSelectedItem(); }, "two"},
        {"clicking the check box",
         [](ZVFixtureWindow& f) { gtk_button_clicked(GTK_BUTTON(zvGtkWidgetOfView(*f.check))); },
         [](ZVFixtureWindow& f) { return f.check->stringValue(); }, "1"},
        {"picking the second radio",
         [](ZVFixtureWindow& f) {
             GList* radios = gtk_container_get_children(GTK_CONTAINER(zvGtkWidgetOfView(*f.matrix)));
             gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(g_list_nth_data(radios, 1)), TRUE);
             g_list_free(radios);
         },
         [](ZVFixtureWindow& f) { return std::to_string(f.matrix->selectedCell()->tag); }, "2"},
        {"selecting a table row",
         [](ZVFixtureWindow& f) {
             GtkWidget* tree = gtk_bin_get_child(GTK_BIN(zvGtkWidgetOfView(*f.table)));
             GtkTreePath* path = gtk_tree_path_new_from_indices(2, -1);
             gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(tree)), path);
             gtk_tree_path_free(path);
         },
         [](ZVFixtureWindow& f) { return std::to_string(f.table->selectedRow()); }, "2"},
        {"Return presses the default button",
         [](ZVFixtureWindow& f) { zvSendKey(zvGtkWidgetOfWindow(*f.window), GDK_KEY_Return); },
         [](ZVFixtureWindow& f) { return std::to_string(f.okPresses); }, "1"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        c.userInput(*fixture);
        app->zvTurnLoopOnce();
        EXPECT_EQ(c.modelValue(*fixture), c.expected);
    }
}

TEST_F(ZVGtkBackendTest, ModelChangesShowInTheWidgets)
{
    showAndDraw();
    fixture->field->setStringValue("42");
    fixture->ok->setEnabled(false);
    fixture->cancel->setHidden(true);
    fixture->label->setStringValue("Account:");
    fixture->check->setState(NSControlStateValueOn);
    fixture->matrix->selectCellAtRow(1);
    fixture->ok->setFrame(NSMakeRect(300, 20, 100, 30));
    app->zvTurnLoopOnce();

    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(widgetOf(*fixture->field))), "42");
    EXPECT_FALSE(gtk_widget_is_sensitive(widgetOf(*fixture->ok)));
    EXPECT_FALSE(gtk_widget_get_visible(widgetOf(*fixture->cancel)));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(widgetOf(*fixture->label))), "Account:");
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widgetOf(*fixture->check))));
    GList* radios = gtk_container_get_children(GTK_CONTAINER(widgetOf(*fixture->matrix)));
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(g_list_nth_data(radios, 1))));
    g_list_free(radios);
    ASSERT_TRUE(turnUntil([this] {
        NSRect const shown = frameReadBack(widgetOf(*fixture->ok));
        NSRect const wanted = zvOnScreen(fixture->ok->frame());
        return std::fabs(shown.origin.x - wanted.origin.x) <= 1 && std::fabs(shown.origin.y - wanted.origin.y) <= 1 &&
               shown.size.width == wanted.size.width && shown.size.height == wanted.size.height;
    }));
}

TEST_F(ZVGtkBackendTest, SecureFieldShowsNoText)
{
    showAndDraw();
    GtkEntry* entry = GTK_ENTRY(widgetOf(*fixture->secure));
    EXPECT_FALSE(gtk_entry_get_visibility(entry));
    EXPECT_TRUE(gtk_entry_get_visibility(GTK_ENTRY(widgetOf(*fixture->field))));
}

TEST_F(ZVGtkBackendTest, WorkerHandOffEndsAModalRunUnderGtk)
{
    std::atomic<int> result{1};
    std::thread worker([&result] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        result = performSelectorOnMainThread([] { NSApp->stopModalWithCode(NSModalResponseOK); }, true);
    });
    NSModalResponse response = app->runModalForWindow(*fixture->window);
    worker.join();
    EXPECT_EQ(response, NSModalResponseOK);
    EXPECT_EQ(result.load(), 0);
}

// What the window manager sends when the title bar's close is clicked.
void zvSendDelete(GtkWidget* window)
{
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    gtk_main_do_event(event);
    gdk_event_free(event);
}

TEST_F(ZVGtkBackendTest, ClosingFromTheTitleBarClosesTheModelWindow)
{
    showAndDraw();
    GtkWidget* window = zvGtkWidgetOfWindow(*fixture->window);
    zvSendDelete(window);
    EXPECT_FALSE(fixture->window->isVisible());
    EXPECT_FALSE(gtk_widget_get_visible(window));
}

TEST_F(ZVGtkBackendTest, ClosingAModalWindowFromTheTitleBarEndsItsRunAsCancel)
{
    struct Case
    {
        char const* name;
        bool cancelButton;
        NSModalResponse expected;
    };
    for (Case const& c : {Case{"no Cancel button", false, NSModalResponseCancel}, Case{"its Cancel button", true, 5}}) {
        SCOPED_TRACE(c.name);
        fixture->cancel->setAction([this](NSControl&) {
            NSApp->stopModalWithCode(5);
            fixture->window->close();
        });
        fixture->cancel->setHidden(!c.cancelButton);
        NSWindow& window = *fixture->window;
        performSelectorOnMainThread([&window] { zvSendDelete(zvGtkWidgetOfWindow(window)); }, false);
        // A run the close did not end would hold the test; it is ended instead.
        bool watchdogFired = false;
        guint const watchdog = g_timeout_add_seconds(
            5,
            [](gpointer fired) -> gboolean {
                *static_cast<bool*>(fired) = true;
                NSApp->stopModalWithCode(NSModalResponseAbort);
                return G_SOURCE_REMOVE;
            },
            &watchdogFired);
        EXPECT_EQ(app->runModalForWindow(window), c.expected);
        EXPECT_FALSE(gtk_widget_get_visible(zvGtkWidgetOfWindow(window)));
        if (!watchdogFired) {
            g_source_remove(watchdog);
        }
    }
}

TEST_F(ZVGtkBackendTest, WindowsAreCentredInTheWorkAreaOfTheirMonitor)
{
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) {
        monitor = gdk_display_get_monitor(display, 0);
    }
    ASSERT_NE(monitor, nullptr);
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    // The model places windows in its own units, which grow with the text.
    double const scale = zvGtkTextScale();
    NSRect const told = app->zvBackend().zvWorkArea();
    EXPECT_DOUBLE_EQ(told.origin.x * scale, area.x);
    EXPECT_DOUBLE_EQ(told.origin.y * scale, area.y);
    EXPECT_DOUBLE_EQ(told.size.width * scale, area.width);
    EXPECT_DOUBLE_EQ(told.size.height * scale, area.height);
    fixture->window->center();
    showAndDraw();
    int x = 0;
    int y = 0;
    gtk_window_get_position(GTK_WINDOW(zvGtkWidgetOfWindow(*fixture->window)), &x, &y);
    EXPECT_NEAR(x, area.x + (area.width - kWidth * scale) / 2, 1.0);
    EXPECT_NEAR(y, area.y + (area.height - kHeight * scale) / 2, 1.0);
}

TEST_F(ZVGtkBackendTest, PagesUnderTabsFollowTheModelAndTheUser)
{
    auto window = std::make_shared<NSWindow>(NSMakeSize(300, 200), "ZVGtkPages");
    auto tabs = zvAddView<NSTabView>(window->contentView(), "pages", NSMakeRect(10, 10, 280, 180));
    auto first = zvAddView<NSButton>(tabs->zvAddPage("First"), "onFirst", NSMakeRect(10, 10, 90, 32));
    auto second = zvAddView<NSButton>(tabs->zvAddPage("Second"), "onSecond", NSMakeRect(10, 10, 90, 32));
    window->makeKeyAndOrderFront();
    GtkNotebook* notebook = GTK_NOTEBOOK(widgetOf(*tabs));
    ASSERT_TRUE(turnUntil([&] { return gtk_widget_get_mapped(zvGtkWidgetOfWindow(*window)); }));
    ASSERT_EQ(gtk_notebook_get_n_pages(notebook), 2);
    GtkWidget* secondPage = gtk_notebook_get_nth_page(notebook, 1);
    EXPECT_STREQ(gtk_notebook_get_tab_label_text(notebook, secondPage), "Second");
    EXPECT_EQ(gtk_notebook_get_current_page(notebook), 0);
    EXPECT_FALSE(gtk_widget_get_child_visible(secondPage));

    tabs->selectTabViewItemAtIndex(1);
    app->zvTurnLoopOnce();
    EXPECT_EQ(gtk_notebook_get_current_page(notebook), 1);
    EXPECT_TRUE(gtk_widget_get_child_visible(secondPage));

    gtk_notebook_set_current_page(notebook, 0);
    EXPECT_EQ(tabs->indexOfSelectedTabViewItem(), 0);
    // Every page's controls stay in the window's tree for scripts and dumps.
    EXPECT_EQ(window->zvFindView("onSecond"), second.get());
    EXPECT_EQ(window->zvFindView("onFirst"), first.get());
    window->orderOut();
}

// A window is as large as its content and its menu bar, on any display:
// where the window draws its own title bar and shadow (under a Wayland
// compositor) they come around the content, never as a blank band below
// it. Run under both (tests/xvfb-run-test, tests/weston-run-test).
TEST_F(ZVGtkBackendTest, AWindowIsAsLargeAsItsContent)
{
    for (bool const withMenu : {false, true}) {
        SCOPED_TRACE(withMenu ? "with a menu bar" : "without a menu bar");
        auto menu = std::make_shared<NSMenu>("Printers");
        menu->addItem(std::make_shared<NSMenuItem>("New Printer...", [] {}));
        app->setMainMenu(withMenu ? menu : nullptr);
        showAndDraw();
        GtkWidget* window = zvGtkWidgetOfWindow(*fixture->window);
        GtkWidget* bar = zvGtkMenuBarOfWindow(*fixture->window);
        ASSERT_EQ(bar != nullptr, withMenu);
        GtkWidget* scroller =
            gtk_widget_get_ancestor(widgetOf(fixture->window->contentView()), GTK_TYPE_SCROLLED_WINDOW);
        ASSERT_NE(scroller, nullptr);
        int barHeight = 0;
        int width = 0;
        int height = 0;
        turnUntil([&] {
            barHeight = bar != nullptr ? gtk_widget_get_allocated_height(bar) : 0;
            gtk_window_get_size(GTK_WINDOW(window), &width, &height);
            return height == zvGtkScaled(kHeight) + barHeight &&
                   gtk_widget_get_allocated_height(scroller) == zvGtkScaled(kHeight);
        });
        EXPECT_EQ(width, zvGtkScaled(kWidth));
        EXPECT_EQ(height, zvGtkScaled(kHeight) + barHeight);
        EXPECT_EQ(gtk_widget_get_allocated_width(scroller), zvGtkScaled(kWidth));
        EXPECT_EQ(gtk_widget_get_allocated_height(scroller), zvGtkScaled(kHeight));
    }
    app->setMainMenu(nullptr);
}

TEST_F(ZVGtkBackendTest, AWindowTallerThanTheScreenScrollsInsideTheWorkArea)
{
    GdkRectangle area;
    gdk_monitor_get_workarea(gdk_display_get_monitor(gdk_display_get_default(), 0), &area);
    auto window = std::make_shared<NSWindow>(NSMakeSize(300, 3 * area.height), "ZVGtkTall");
    auto last = zvAddView<NSButton>(window->contentView(), "atTheFoot", NSMakeRect(10, 10, 90, 32));
    window->makeKeyAndOrderFront();
    GtkWidget* shown = zvGtkWidgetOfWindow(*window);
    ASSERT_TRUE(turnUntil([&] { return gtk_widget_get_mapped(shown) && gtk_widget_get_allocated_height(shown) > 1; }));
    EXPECT_LE(gtk_widget_get_allocated_height(shown), area.height);
    EXPECT_GE(gtk_widget_get_allocated_width(shown), zvGtkScaled(300));
    EXPECT_TRUE(gtk_window_get_resizable(GTK_WINDOW(shown)));
    EXPECT_NE(gtk_widget_get_ancestor(widgetOf(*last), GTK_TYPE_SCROLLED_WINDOW), nullptr);
    window->orderOut();
}

// The GTK items of a menu: title, sensitivity, and the model item behind.
struct ZVShownItem
{
    std::string title;
    bool sensitive;
    GtkWidget* widget;
};

std::vector<ZVShownItem> zvShownItems(GtkWidget* menu)
{
    std::vector<ZVShownItem> shown;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* child = children; child != nullptr; child = child->next) {
        GtkWidget* widget = GTK_WIDGET(child->data);
        gchar const* label = gtk_menu_item_get_label(GTK_MENU_ITEM(widget));
        shown.push_back({label != nullptr ? label : "", gtk_widget_get_sensitive(widget) == TRUE, widget});
    }
    g_list_free(children);
    return shown;
}

TEST_F(ZVGtkBackendTest, TheStatusMenuFollowsTheModelAndRunsItsItems)
{
    // No session bus under the virtual X server: none is started for the test.
    zvtest::ScopedEnv const bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zv-no-session-bus");
    bool loggedIn = false;
    int logouts = 0;
    auto menu = std::make_shared<NSMenu>("Status");
    auto logout = std::make_shared<NSMenuItem>("Logout", [&logouts] { ++logouts; });
    logout->setValidation([&loggedIn] { return loggedIn; });
    menu->addItem(logout);
    menu->addItem(std::make_shared<NSMenuItem>("Quit", [] { NSApp->terminate(); }));
    app->zvSetStatusMenu(menu);
    GtkWidget* shown = zvGtkStatusMenu(app->zvBackend());
    ASSERT_NE(shown, nullptr);
    std::vector<ZVShownItem> items = zvShownItems(shown);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].title, "_Logout");
    EXPECT_FALSE(items[0].sensitive);
    EXPECT_EQ(items[1].title, "_Quit");
    EXPECT_TRUE(items[1].sensitive);
    // The login is remembered on another thread; the menu catches up by itself.
    loggedIn = true;
    EXPECT_TRUE(turnUntil([shown] { return zvShownItems(shown)[0].sensitive; }));
    gtk_menu_item_activate(GTK_MENU_ITEM(items[0].widget));
    EXPECT_EQ(logouts, 1);
    gtk_menu_item_activate(GTK_MENU_ITEM(items[1].widget));
    EXPECT_TRUE(app->zvIsTerminating());
    app->zvSetStatusMenu(nullptr);
    EXPECT_EQ(zvGtkStatusMenu(app->zvBackend()), nullptr);
}

TEST_F(ZVGtkBackendTest, TheMainMenuIsTheMenuBarOfFreeStandingWindowsOnly)
{
    int newPrinters = 0;
    auto menu = std::make_shared<NSMenu>("Printers");
    menu->addItem(std::make_shared<NSMenuItem>("New Printer...", [&newPrinters] { ++newPrinters; }));
    app->setMainMenu(menu);
    showAndDraw();
    GtkWidget* bar = zvGtkMenuBarOfWindow(*fixture->window);
    ASSERT_NE(bar, nullptr);
    std::vector<ZVShownItem> entries = zvShownItems(bar);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].title, "_Printers");
    GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(entries[0].widget));
    std::vector<ZVShownItem> items = zvShownItems(submenu);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, "_New Printer...");
    gtk_menu_item_activate(GTK_MENU_ITEM(items[0].widget));
    EXPECT_EQ(newPrinters, 1);
    // The bar sits above the content, which keeps its size.
    GtkWidget* content = widgetOf(fixture->window->contentView());
    EXPECT_EQ(gtk_widget_get_allocated_height(content), zvGtkScaled(kHeight));

    NSWindow dialog(NSMakeSize(200, 100), "Dialog");
    performSelectorOnMainThread(
        [&dialog] {
            EXPECT_EQ(zvGtkMenuBarOfWindow(dialog), nullptr);
            NSApp->stopModal();
        },
        false);
    EXPECT_EQ(app->runModalForWindow(dialog), NSModalResponseStop);
    app->setMainMenu(nullptr);
    EXPECT_EQ(zvGtkMenuBarOfWindow(*fixture->window), nullptr);
}

TEST(ZVGtkMnemonics, EachTitleTakesItsFirstLetterNotYetTaken)
{
    struct Case
    {
        char const* title;
        char const* takenBefore;
        char const* label;
        char const* takenAfter;
    } const cases[] = {
        {"Quit", "", "_Quit", "q"},
        {"Quit", "nq", "Q_uit", "nqu"},
        {"Preferences...", "p", "P_references...", "pr"},
        {"new_file", "", "_new__file", "n"},
        {"a_b", "a", "a___b", "ab"},
        {"退出", "", "退出", ""},
        {"...", "", "...", ""},
        // A named key wins over the title's first letter, and over taken.
        {"新建 IP 打印机(_I)…", "", "新建 IP 打印机(_I)…", "i"},
        {"取消(_C)", "c", "取消(_C)", "cc"},
        {"a_b(_Z)", "", "a__b(_Z)", "z"},
        // Only a parenthesised letter or digit is a name.
        {"(_)", "", "(__)", ""},
        {"x(_ab)", "", "_x(__ab)", "x"},
        {"IP(_", "", "_IP(__", "i"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.title);
        std::string taken = c.takenBefore;
        EXPECT_EQ(zvGtkMnemonicLabel(c.title, taken), c.label);
        EXPECT_EQ(taken, c.takenAfter);
    }
}

TEST_F(ZVGtkBackendTest, MenuItemsHaveMnemonicsASeparatorAndControlKeys)
{
    int newPrinters = 0;
    auto menu = std::make_shared<NSMenu>("File");
    menu->addItem(std::make_shared<NSMenuItem>("New Printer...", [&newPrinters] { ++newPrinters; }));
    menu->addItem(std::make_shared<NSMenuItem>("New IP Printer...", [] {}));
    menu->addItem(NSMenuItem::separatorItem());
    auto quit = std::make_shared<NSMenuItem>("Quit", [] { NSApp->terminate(); });
    quit->setKeyEquivalent("q");
    menu->addItem(quit);
    app->setMainMenu(menu);
    showAndDraw();
    GtkWidget* bar = zvGtkMenuBarOfWindow(*fixture->window);
    ASSERT_NE(bar, nullptr);
    std::vector<ZVShownItem> items =
        zvShownItems(gtk_menu_item_get_submenu(GTK_MENU_ITEM(zvShownItems(bar)[0].widget)));
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].title, "_New Printer...");
    EXPECT_EQ(items[1].title, "N_ew IP Printer...");
    EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(items[2].widget));
    EXPECT_EQ(items[3].title, "_Quit");
    GtkWidget* window = zvGtkWidgetOfWindow(*fixture->window);
    EXPECT_FALSE(gtk_accel_groups_activate(G_OBJECT(window), GDK_KEY_n, GDK_CONTROL_MASK));
    EXPECT_EQ(newPrinters, 0);
    EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(window), GDK_KEY_q, GDK_CONTROL_MASK));
    EXPECT_TRUE(app->zvIsTerminating());
    app->setMainMenu(nullptr);
}

TEST_F(ZVGtkBackendTest, ButtonsOfAWindowHaveMnemonicsOfTheirOwn)
{
    auto again = std::make_shared<NSButton>(NSMakeRect(10, 10, 90, 32));
    again->setTitle("Cancel all");
    fixture->window->contentView().addSubview(again);
    showAndDraw();
    struct Case
    {
        NSButton* button;
        char const* label;
    } const cases[] = {{fixture->check.get(), "_Remember"},
                       {fixture->ok.get(), "_OK"},
                       {fixture->cancel.get(), "_Cancel"},
                       {again.get(), "C_ancel all"}};
    for (Case const& c : cases) {
        GtkButton* button = GTK_BUTTON(widgetOf(*c.button));
        EXPECT_STREQ(gtk_button_get_label(button), c.label);
        EXPECT_TRUE(gtk_button_get_use_underline(button));
    }
}

// Radio cells take keys as buttons do, from the same letters of the window:
// the fixture's "Remember" check box and its two-cell matrix hold three of
// them, a later matrix skips those, and a button after it skips its cells'.
TEST_F(ZVGtkBackendTest, RadioCellsShareTheWindowsAccessKeysWithButtons)
{
    NSView& content = fixture->window->contentView();
    auto later = zvAddView<NSMatrix>(content, "laterMatrix", NSMakeRect(10, 200, 190, 50),
                                     std::vector<NSButtonCell>{{"Remember it", 1, true}, {"代码(_D)", 2, true}});
    auto done = zvAddView<NSButton>(content, "doneButton", NSMakeRect(10, 260, 90, 32));
    done->setTitle("Done");
    showAndDraw();
    GList* const fixtureRadios = gtk_container_get_children(GTK_CONTAINER(widgetOf(*fixture->matrix)));
    GList* const laterRadios = gtk_container_get_children(GTK_CONTAINER(widgetOf(*later)));
    struct Case
    {
        GtkWidget* button;
        char const* label;
        guint key;
    } const cases[] = {
        {widgetOf(*fixture->check), "_Remember", GDK_KEY_r},
        {GTK_WIDGET(g_list_nth_data(fixtureRadios, 0)), "_Print", GDK_KEY_p},
        {GTK_WIDGET(g_list_nth_data(fixtureRadios, 1)), "_Hold", GDK_KEY_h},
        {GTK_WIDGET(g_list_nth_data(laterRadios, 0)), "R_emember it", GDK_KEY_e},
        {GTK_WIDGET(g_list_nth_data(laterRadios, 1)), "代码(_D)", GDK_KEY_d},
        {widgetOf(*done), "Do_ne", GDK_KEY_n},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(GTK_IS_BUTTON(c.button));
        EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(c.button)), c.label);
        GtkWidget* const label = gtk_bin_get_child(GTK_BIN(c.button));
        ASSERT_TRUE(GTK_IS_LABEL(label));
        EXPECT_EQ(gdk_keyval_to_lower(gtk_label_get_mnemonic_keyval(GTK_LABEL(label))), c.key);
    }
    g_list_free(fixtureRadios);
    g_list_free(laterRadios);
}

// A column title that is also a radio's drops the key it names there.
TEST_F(ZVGtkBackendTest, ColumnTitlesShowNoNamedAccessKey)
{
    auto table = zvAddView<NSTableView>(fixture->window->contentView(), "keyedTable", NSMakeRect(10, 200, 200, 75));
    table->addTableColumn({"code", "代码(_D)", 90});
    table->addTableColumn({"name", "Name (_)", 90});
    showAndDraw();
    GtkTreeView* tree = GTK_TREE_VIEW(gtk_bin_get_child(GTK_BIN(widgetOf(*table))));
    EXPECT_STREQ(gtk_tree_view_column_get_title(gtk_tree_view_get_column(tree, 0)), "代码");
    EXPECT_STREQ(gtk_tree_view_column_get_title(gtk_tree_view_get_column(tree, 1)), "Name (_)");
}

// The text size of the desktop is its font's size at the screen's
// resolution; the frames grow from the 11 pixels they are laid out for,
// never shrink.
TEST_F(ZVGtkBackendTest, FramesGrowWithTheDesktopsTextSize)
{
    GtkSettings* settings = gtk_settings_get_default();
    gchar* font = nullptr;
    gint dpi = 0;
    g_object_get(settings, "gtk-font-name", &font, "gtk-xft-dpi", &dpi, nullptr);
    struct Case
    {
        char const* font;
        gint dpi;
        double scale;
    } const cases[] = {
        {"Sans 11", 96 * 1024, 11 * 96 / 72.0 / 11},
        {"Sans 11", 144 * 1024, 11 * 144 / 72.0 / 11},
        {"Cantarell 16px", 144 * 1024, 16 / 11.0},
        {"Sans 6", 96 * 1024, 1.0},
        {"Sans", 96 * 1024, 1.0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.font) + " at " + std::to_string(c.dpi / 1024));
        g_object_set(settings, "gtk-font-name", c.font, "gtk-xft-dpi", c.dpi, nullptr);
        EXPECT_NEAR(zvGtkTextScale(), c.scale, 1e-6);
        fixture->field->setFrame(NSMakeRect(100, 58, 200, 24));
        showAndDraw();
        int width = 0;
        int height = 0;
        gtk_widget_get_size_request(widgetOf(*fixture->field), &width, &height);
        EXPECT_EQ(width, std::lround(200 * c.scale));
        EXPECT_EQ(height, std::lround(24 * c.scale));
    }
    g_object_set(settings, "gtk-font-name", font, "gtk-xft-dpi", dpi, nullptr);
    g_free(font);
}

// What a text needs is told in the model's units: about the same at any
// text size, and a frame that wide shows the text whole, with its mark.
TEST_F(ZVGtkBackendTest, AFrameAsWideAsTheTextNeedsShowsItWholeAtAnyTextSize)
{
    GtkSettings* settings = gtk_settings_get_default();
    gchar* font = nullptr;
    gint dpi = 0;
    g_object_get(settings, "gtk-font-name", &font, "gtk-xft-dpi", &dpi, nullptr);
    fixture->label->setStringValue("Serveur de comptabilité :");
    fixture->check->setTitle("Autoriser le changement de nom du document");
    std::map<gint, CGFloat> labelWidths;
    for (gint const shownDpi : {96 * 1024, 144 * 1024}) {
        SCOPED_TRACE(shownDpi / 1024);
        g_object_set(settings, "gtk-font-name", "Sans 11", "gtk-xft-dpi", shownDpi, nullptr);
        ZVAppKitBackend const& backend = app->zvBackend();
        CGFloat const label = backend.zvFittingWidth(*fixture->label);
        CGFloat const check = backend.zvFittingWidth(*fixture->check);
        labelWidths[shownDpi] = label;
        EXPECT_GT(check, 7 * label / 6); // a longer title and the mark before it
        EXPECT_LT(backend.zvFittingWidth(*fixture->field), 0);
        fixture->label->setFrame(NSMakeRect(10, 60, label, 20));
        fixture->check->setFrame(NSMakeRect(10, 130, check, 22));
        fixture->matrix->setFrame(NSMakeRect(220, 100, backend.zvFittingWidth(*fixture->matrix), 50));
        showAndDraw();
        EXPECT_FALSE(pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(widgetOf(*fixture->label)))));
        for (GtkWidget* framed : {widgetOf(*fixture->label), widgetOf(*fixture->check)}) {
            int width = 0;
            gtk_widget_get_size_request(framed, &width, nullptr);
            EXPECT_LE(gtk_widget_get_allocated_width(framed), width);
        }
        GList* const radios = gtk_container_get_children(GTK_CONTAINER(widgetOf(*fixture->matrix)));
        for (GList* radio = radios; radio != nullptr; radio = radio->next) {
            int width = 0;
            gtk_widget_get_size_request(GTK_WIDGET(radio->data), &width, nullptr);
            EXPECT_LE(gtk_widget_get_allocated_width(GTK_WIDGET(radio->data)), width);
        }
        g_list_free(radios);
    }
    EXPECT_NEAR(labelWidths[144 * 1024], labelWidths[96 * 1024], labelWidths[96 * 1024] / 10);
    g_object_set(settings, "gtk-font-name", font, "gtk-xft-dpi", dpi, nullptr);
    g_free(font);
}

// Labels are drawn in the desktop's font, at its size.
TEST_F(ZVGtkBackendTest, TextIsInTheDesktopsFont)
{
    GtkSettings* settings = gtk_settings_get_default();
    gchar* font = nullptr;
    g_object_get(settings, "gtk-font-name", &font, nullptr);
    g_object_set(settings, "gtk-font-name", "Serif 14", nullptr);
    showAndDraw();
    GtkStyleContext* style = gtk_widget_get_style_context(widgetOf(*fixture->label));
    PangoFontDescription* shown = nullptr;
    gtk_style_context_get(style, gtk_style_context_get_state(style), "font", &shown, nullptr);
    ASSERT_NE(shown, nullptr);
    EXPECT_STREQ(pango_font_description_get_family(shown), "Serif");
    EXPECT_EQ(pango_font_description_get_size(shown), 14 * PANGO_SCALE);
    pango_font_description_free(shown);
    g_object_set(settings, "gtk-font-name", font, nullptr);
    g_free(font);
}

// Escape answers an alert as its cancel-like button would, whatever the
// button's language; an alert of one button closes.
TEST_F(ZVGtkBackendTest, EscapeAnswersAnAlertWithItsCancelLikeButton)
{
    struct Case
    {
        std::vector<char const*> buttons;
        NSModalResponse expected;
    } const cases[] = {
        {{"OK"}, NSModalResponseCancel},
        {{"Ja", "Nein"}, NSAlertSecondButtonReturn},
        {{"Ersetzen", "Behalten", "Cancel"}, NSAlertThirdButtonReturn},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.buttons.front());
        NSAlert alert;
        alert.setMessageText("Replace the queue?");
        for (char const* title : c.buttons)
            alert.addButtonWithTitle(title);
        performSelectorOnMainThread(
            [&alert] { zvtest::zvPressKeyIn(zvGtkWidgetOfWindow(*alert.window()), GDK_KEY_Escape); }, false);
        EXPECT_EQ(alert.runModal(), c.expected);
    }
}

// An alert as the desktop shows one: no title repeating the message, the
// icon of its kind, the message in bold over the informative text, both
// selectable for copying.
TEST_F(ZVGtkBackendTest, AnAlertShowsItsKindABoldMessageAndSelectableText)
{
    NSAlert alert;
    alert.setAlertStyle(NSAlertStyleInformational);
    alert.setMessageText("Security environment is not configured.");
    alert.setInformativeText("Enrol this computer's set-up client first: VNT.SecClientConfig enroll-client -nn "
                             "zvprintadmin");
    performSelectorOnMainThread(
        [&alert] {
            NSWindow& window = *alert.window();
            EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(zvGtkWidgetOfWindow(window))), "");
            gchar const* icon = nullptr;
            gtk_image_get_icon_name(GTK_IMAGE(zvGtkWidgetOfView(*window.zvFindView("icon"))), &icon, nullptr);
            EXPECT_STREQ(icon, "dialog-information");
            GtkLabel* message = GTK_LABEL(zvGtkWidgetOfView(*window.zvFindView("message")));
            PangoAttrIterator* attributes = pango_attr_list_get_iterator(gtk_label_get_attributes(message));
            auto const* weight =
                reinterpret_cast<PangoAttrInt*>(pango_attr_iterator_get(attributes, PANGO_ATTR_WEIGHT));
            EXPECT_TRUE(weight != nullptr && weight->value == PANGO_WEIGHT_BOLD);
            pango_attr_iterator_destroy(attributes);
            GtkLabel* informative = GTK_LABEL(zvGtkWidgetOfView(*window.zvFindView("informative")));
            EXPECT_TRUE(gtk_label_get_selectable(message));
            EXPECT_TRUE(gtk_label_get_selectable(informative));
            NSApp->stopModal();
        },
        false);
    EXPECT_EQ(alert.runModal(), NSModalResponseStop);
}

// A command in a wrapping label moves to the next line whole, at any width
// (a reader copies or types it); other words still wrap.
TEST_F(ZVGtkBackendTest, AWrappingLabelNeverBreaksACommandAtItsHyphen)
{
    std::string const text = "Enrol this computer first: VNT.SecClientConfig enroll-client -nn zvprintadmin";
    std::size_t const word = text.find("enroll-client");
    fixture->label->setLineBreakMode(NSLineBreakByWordWrapping);
    fixture->label->setStringValue(text);
    showAndDraw();
    GtkLabel* label = GTK_LABEL(widgetOf(*fixture->label));
    int wrapped = 0;
    for (CGFloat width = 90; width <= 300; width += 3) {
        SCOPED_TRACE(width);
        reframeLabel(NSMakeRect(10, 10, width, 100));
        std::vector<std::size_t> const starts = zvtest::zvLineStarts(label);
        wrapped += starts.size() > 1 ? 1 : 0;
        for (std::size_t const start : starts)
            EXPECT_FALSE(start > word && start < word + std::strlen("enroll-client")) << text.substr(start);
    }
    EXPECT_GT(wrapped, 0);
}

// A command whose words are joined by no-break spaces is one line wherever
// it fits: no line starts inside it. In a label too narrow for it, it
// breaks at its own spaces only, each word whole. Copied from the label,
// it has the plain spaces a shell parts words at.
TEST_F(ZVGtkBackendTest, AWrappingLabelKeepsACommandOfNoBreakSpacesOnOneLineWhereItFits)
{
    std::string const command = "VNT.SecClientConfig enroll-client -nn zvprintadmin";
    std::string const text = "Enrol this computer first: " + command;
    std::size_t const start = text.find(command);
    fixture->label->setLineBreakMode(NSLineBreakByWordWrapping);
    fixture->label->setStringValue("Enrol this computer first: VNT.SecClientConfig\u00a0enroll-client\u00a0-nn\u00a0"
                                   "zvprintadmin");
    showAndDraw();
    GtkLabel* label = GTK_LABEL(widgetOf(*fixture->label));
    int const commandWidth = zvtest::zvTextWidth(GTK_WIDGET(label), command);
    int brokenAtItsSpaces = 0;
    for (CGFloat width = 150; width <= 400; width += 5) {
        SCOPED_TRACE(width);
        reframeLabel(NSMakeRect(10, 10, width, 100));
        bool const fits = zvGtkScaled(width) >= commandWidth;
        for (std::size_t const at : zvtest::zvLineStarts(label)) {
            if (at <= start || at >= start + command.size())
                continue;
            EXPECT_FALSE(fits) << text.substr(at);
            EXPECT_EQ(text[at - 1], ' ') << text.substr(at);
            ++brokenAtItsSpaces;
        }
    }
    EXPECT_GT(brokenAtItsSpaces, 0);
    fixture->label->setSelectable(true);
    app->zvTurnLoopOnce();
    gtk_label_select_region(label, 0, -1);
    g_signal_emit_by_name(label, "copy-clipboard");
    gchar* copied = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    EXPECT_STREQ(copied, "Enrol this computer first: VNT.SecClientConfig enroll-client -nn zvprintadmin");
    g_free(copied);
}

// A path in quotes is kept whole whatever the language's quotes and
// whatever follows the closing one (a comma, letters of another script),
// a space of its own too: no line starts inside it at any width that holds
// it, nor inside a path of a home folder named in letters of any script.
TEST_F(ZVGtkBackendTest, AWrappingLabelNeverBreaksAQuotedPath)
{
    std::string const path = "/home/jdoe.smith/.config/zarvelin/printer-utility";
    std::string const accented = "/home/jürgen.weiß/.config/zarvelin/printer-utility";
    std::string const spaced = "/Library/Application Support/Zarvelin/ZVSharedEngineKeys.cfg";
    struct Case
    {
        char const* quotes;
        std::string path;
        std::string text;
        bool runsOn = false; // the text after the path runs on without a space
    } const cases[] = {
        {"“…”", path, "There is no space left on the file system at “" + path + "”, which holds the preferences."},
        {"„…“", path, "Auf dem Dateisystem unter „" + path + "“, das die Einstellungen enthält, ist kein Platz frei."},
        {"« … »", path, "Il ne reste plus d’espace sur le système monté sur «\u00a0" + path + "\u00a0», qui contient."},
        {"«…»", path, "No queda espacio en el sistema de archivos en «" + path + "», que contiene las preferencias."},
        {"“…” in Chinese", path, "存放首选项的文件系统“" + path + "”已没有剩余空间。请在其中腾出空间，然后重新保存。"},
        {"「…」", path, "存放首选项的文件系统「" + path + "」已没有剩余空间。请在其中腾出空间，然后重新保存。"},
        {"\"…\"", path, "There is no space left on the file system at \"" + path + "\". Free some space there."},
        {"„…“ of a home in other letters", accented, "Der Ordner „" + accented + "“, den Sie gewählt haben, ist voll."},
        {"“…” round a space", spaced, "The keys in “" + spaced + "” are the ones the package ships."},
        {"« … » round a space", spaced,
         "Les clés de «\u00a0" + spaced + "\u00a0» sont celles fournies avec le paquet."},
        {"„…“ round a space", spaced, "Die Schlüssel in „" + spaced + "“ sind die mit dem Paket ausgelieferten."},
        {"“…” round a space in Chinese", spaced, "首选项保存在文件夹“" + spaced + "”中，而设置助手无法创建该文件夹。"},
        // Chinese runs on after a full-width colon, and breaks where it must.
        {"none, Chinese after it", path,
         "Zarvelin 打印登录无法写入 " + path +
             "：磁盘报告了输入/输出错误。请让管理员检查该磁盘，然后释放您被挂起的打印作业。",
         true},
    };
    fixture->label->setLineBreakMode(NSLineBreakByWordWrapping);
    showAndDraw();
    GtkLabel* label = GTK_LABEL(widgetOf(*fixture->label));
    for (Case const& c : cases) {
        SCOPED_TRACE(c.quotes);
        fixture->label->setStringValue(c.text);
        app->zvTurnLoopOnce();
        std::string const shown = gtk_label_get_text(label);
        std::size_t const start = shown.find(c.path);
        ASSERT_NE(start, std::string::npos);
        int const pathWidth = zvtest::zvTextWidth(GTK_WIDGET(label), c.path);
        int wrapped = 0;
        int brokenAfter = 0;
        for (int width = pathWidth + 20; width <= pathWidth + 260; width += 4) {
            SCOPED_TRACE(width);
            reframeLabel(NSMakeRect(10, 10, width / zvGtkTextScale(), 160));
            std::vector<std::size_t> const starts = zvtest::zvLineStarts(label);
            wrapped += starts.size() > 1 ? 1 : 0;
            for (std::size_t const at : starts) {
                EXPECT_FALSE(at > start && at < start + c.path.size()) << shown.substr(at);
                brokenAfter += at > start + c.path.size() + 3 ? 1 : 0; // past the colon after it
            }
        }
        EXPECT_GT(wrapped, 0);
        if (c.runsOn) {
            EXPECT_GT(brokenAfter, 0) << "the text after the path was kept whole with it";
        }
    }
}

// A quoted path too wide for the line breaks after one of its slashes,
// never at a space of its own, where it would read as two words.
TEST_F(ZVGtkBackendTest, AQuotedPathTooWideForTheLineBreaksAfterASlash)
{
    std::string const path = "/tmp/zvtest.y4NN40/Library/Application Support/Zarvelin/ZVSharedEngineKeys.cfg";
    std::string const text = "The keys in “" + path + "” are the ones the package ships.";
    std::size_t const start = text.find(path);
    fixture->label->setLineBreakMode(NSLineBreakByWordWrapping);
    fixture->label->setStringValue(text);
    showAndDraw();
    GtkLabel* label = GTK_LABEL(widgetOf(*fixture->label));
    int const pathWidth = zvtest::zvTextWidth(GTK_WIDGET(label), path);
    int brokenInside = 0;
    for (int width = pathWidth / 2; width < pathWidth - 10; width += 6) {
        SCOPED_TRACE(width);
        reframeLabel(NSMakeRect(10, 10, width / zvGtkTextScale(), 200));
        for (std::size_t const at : zvtest::zvLineStarts(label)) {
            if (at > start && at < start + path.size()) {
                EXPECT_EQ(text[at - 1], '/') << text.substr(at);
                ++brokenInside;
            }
        }
    }
    EXPECT_GT(brokenInside, 0);
}

// The no-break spaces of French typography are text: shown and copied as
// they are, and no line ends after « or begins with », a colon or a
// question mark, at any width; a command beside them still copies with the
// plain spaces a shell parts words at.
TEST_F(ZVGtkBackendTest, AWrappingLabelKeepsTheNoBreakSpacesOfTheLanguage)
{
    std::string const text = "Saisissez l’ID machine DNS, ou cliquez sur «\u00a0Générer\u00a0». Raison indiquée\u00a0: "
                             "«\u00a0le dossier est plein\u00a0». Que faire\u00a0? Exécutez\u00a0: "
                             "lp\u00a0-i\u00a01042\u00a0-H\u00a0resume";
    std::string const shown =
        "Saisissez l’ID machine DNS, ou cliquez sur «\u00a0Générer\u00a0». Raison indiquée\u00a0: "
        "«\u00a0le dossier est plein\u00a0». Que faire\u00a0? Exécutez\u00a0: "
        "lp -i 1042 -H resume";
    fixture->label->setLineBreakMode(NSLineBreakByWordWrapping);
    fixture->label->setStringValue(text);
    showAndDraw();
    GtkLabel* label = GTK_LABEL(widgetOf(*fixture->label));
    EXPECT_EQ(gtk_label_get_text(label), shown);
    int wrapped = 0;
    for (CGFloat width = 150; width <= 450; width += 4) {
        SCOPED_TRACE(width);
        reframeLabel(NSMakeRect(10, 10, width, 300));
        std::vector<std::size_t> const starts = zvtest::zvLineStarts(label);
        wrapped += starts.size() > 1 ? 1 : 0;
        for (std::size_t const at : starts) {
            std::string const start = shown.substr(at, 3);
            EXPECT_FALSE(start.starts_with("»") || start.starts_with(":") || start.starts_with("?"))
                << shown.substr(at);
            EXPECT_FALSE(at >= 4 && shown.compare(at - 4, 4, "«\u00a0") == 0) << shown.substr(at);
        }
    }
    EXPECT_GT(wrapped, 0);
    fixture->label->setSelectable(true);
    app->zvTurnLoopOnce();
    gtk_label_select_region(label, 0, -1);
    g_signal_emit_by_name(label, "copy-clipboard");
    gchar* copied = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    EXPECT_STREQ(copied, shown.c_str());
    g_free(copied);
}

// The first line's baseline of the label or entry, in the content view's
// pixels from its top.
int zvTextBaseline(GtkWidget* widget, GtkWidget* content)
{
    int x = 0;
    int y = 0;
    PangoLayout* layout = nullptr;
    if (GTK_IS_LABEL(widget)) {
        gtk_label_get_layout_offsets(GTK_LABEL(widget), &x, &y);
        GtkAllocation place;
        gtk_widget_get_allocation(widget, &place);
        y -= place.y; // the label's offsets count from its window, not from itself
        layout = gtk_label_get_layout(GTK_LABEL(widget));
    } else {
        gtk_entry_get_layout_offsets(GTK_ENTRY(widget), &x, &y);
        layout = gtk_entry_get_layout(GTK_ENTRY(widget));
    }
    int top = 0;
    gtk_widget_translate_coordinates(widget, content, 0, y, &x, &top);
    return top + pango_layout_get_baseline(layout) / PANGO_SCALE;
}

// A label beside its field, as the dialogs place them (the label's frame
// 2 above the field's, 4 lower), reads on the field's baseline at every
// text size.
TEST_F(ZVGtkBackendTest, ALabelBesideItsFieldSharesItsBaseline)
{
    for (double const scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        gint dpi = 0;
        g_object_get(gtk_settings_get_default(), "gtk-xft-dpi", &dpi, nullptr);
        g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", static_cast<gint>(dpi * scale), nullptr);
        fixture = std::make_unique<ZVFixtureWindow>();
        showAndDraw();
        GtkWidget* content = widgetOf(fixture->window->contentView());
        EXPECT_NEAR(zvTextBaseline(widgetOf(*fixture->label), content),
                    zvTextBaseline(widgetOf(*fixture->field), content), 2);
        fixture->window->orderOut();
        g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", dpi, nullptr);
    }
}

// A dialog belongs to the window it was opened from and opens over its
// middle, placed by the back end since no window manager runs here.
TEST_F(ZVGtkBackendTest, ADialogIsTransientForAndCentredOnItsParent)
{
    fixture->window->setFrameTopLeftPoint(NSPoint{40, 60});
    showAndDraw();
    GtkWindow* parent = GTK_WINDOW(zvGtkWidgetOfWindow(*fixture->window));
    NSAlert alert;
    alert.setMessageText("Printer added");
    alert.setInformativeText("The print queue \"Floor-2-East\" was created.");
    performSelectorOnMainThread(
        [&] {
            GtkWindow* dialog = GTK_WINDOW(zvGtkWidgetOfWindow(*alert.window()));
            EXPECT_EQ(gtk_window_get_transient_for(dialog), parent);
            int px = 0;
            int py = 0;
            int pw = 0;
            int ph = 0;
            int x = 0;
            int y = 0;
            int w = 0;
            int h = 0;
            gtk_window_get_position(parent, &px, &py);
            gtk_window_get_size(parent, &pw, &ph);
            gtk_window_get_position(dialog, &x, &y);
            gtk_window_get_size(dialog, &w, &h);
            EXPECT_NEAR(x, px + (pw - w) / 2, 1);
            EXPECT_NEAR(y, py + (ph - h) / 2, 1);
            NSApp->stopModal();
        },
        false);
    EXPECT_EQ(alert.runModal(), NSModalResponseStop);
}

// To the window manager a modal window is a dialog (no minimise or maximise
// button), whether it was on screen before its run began or not, and a
// window of its own is a normal one; the button Return presses has the
// desktop's suggested-action look, the others have not.
TEST_F(ZVGtkBackendTest, DialogsAreDialogsToTheWindowManagerAndShowTheirDefaultButton)
{
    auto hintOf = [](NSWindow& window) { return gtk_window_get_type_hint(GTK_WINDOW(zvGtkWidgetOfWindow(window))); };
    auto suggested = [](NSView& button) {
        return gtk_style_context_has_class(gtk_widget_get_style_context(zvGtkWidgetOfView(button)),
                                           GTK_STYLE_CLASS_SUGGESTED_ACTION) != 0;
    };
    showAndDraw();
    EXPECT_EQ(hintOf(*fixture->window), GDK_WINDOW_TYPE_HINT_NORMAL);
    EXPECT_TRUE(suggested(*fixture->ok));
    EXPECT_FALSE(suggested(*fixture->cancel));

    NSAlert alert;
    alert.setMessageText("Use this billing code?");
    alert.addButtonWithTitle("Yes");
    alert.addButtonWithTitle("No");
    performSelectorOnMainThread(
        [&] {
            EXPECT_EQ(hintOf(*alert.window()), GDK_WINDOW_TYPE_HINT_DIALOG);
            EXPECT_TRUE(suggested(*alert.buttons()[0]));
            EXPECT_FALSE(suggested(*alert.buttons()[1]));
            NSApp->stopModal();
        },
        false);
    EXPECT_EQ(alert.runModal(), NSModalResponseStop);

    // Shown first, then run modally, as the set-up utility's dialogs are.
    ZVFixtureWindow dialog;
    dialog.window->makeKeyAndOrderFront();
    performSelectorOnMainThread(
        [&] {
            EXPECT_EQ(hintOf(*dialog.window), GDK_WINDOW_TYPE_HINT_DIALOG);
            NSApp->stopModal();
        },
        false);
    EXPECT_EQ(NSApp->runModalForWindow(*dialog.window), NSModalResponseStop);
}

// A field whose value cannot be taken shows the desktop's error mark, which
// says why when pointed at; the mark goes with the cause.
TEST_F(ZVGtkBackendTest, AFieldInErrorShowsAMarkThatSaysWhy)
{
    showAndDraw();
    GtkEntry* entry = GTK_ENTRY(widgetOf(*fixture->field));
    fixture->field->zvSetErrorText("Not a currency code");
    EXPECT_STREQ(gtk_entry_get_icon_name(entry, GTK_ENTRY_ICON_SECONDARY), "dialog-error-symbolic");
    gchar* why = gtk_entry_get_icon_tooltip_text(entry, GTK_ENTRY_ICON_SECONDARY);
    EXPECT_STREQ(why, "Not a currency code");
    g_free(why);
    EXPECT_TRUE(gtk_style_context_has_class(gtk_widget_get_style_context(GTK_WIDGET(entry)), GTK_STYLE_CLASS_ERROR));
    fixture->field->zvSetErrorText("");
    EXPECT_EQ(gtk_entry_get_icon_name(entry, GTK_ENTRY_ICON_SECONDARY), nullptr);
    EXPECT_FALSE(gtk_style_context_has_class(gtk_widget_get_style_context(GTK_WIDGET(entry)), GTK_STYLE_CLASS_ERROR));
}

} // namespace

struct ZVShowAtLaunch : NSApplicationDelegate
{
    explicit ZVShowAtLaunch(NSWindow& window_) : window(window_) {}
    void applicationDidFinishLaunching(NSApplication&) override { window.makeKeyAndOrderFront(); }
    NSWindow& window;
};

// Runs the application until it terminates; how long that took. A user who
// never ends it must not hold the test: it is ended after ten seconds.
std::chrono::steady_clock::duration zvRunWithWatchdog(NSApplication& app)
{
    std::mutex mutex;
    std::condition_variable ended;
    bool runEnded = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!ended.wait_for(lock, std::chrono::seconds(10), [&] { return runEnded; })) {
            app.terminate();
        }
    });
    auto const started = std::chrono::steady_clock::now();
    app.run();
    auto const took = std::chrono::steady_clock::now() - started;
    {
        std::lock_guard<std::mutex> lock(mutex);
        runEnded = true;
    }
    ended.notify_all();
    watchdog.join();
    return took;
}

// The scripted user on the GTK windows acts on the window on screen only
// once its picture is written, and what it types shows in the widgets.
TEST_F(ZVGtkBackendTest, ScriptedUserActsOnTheShownWindowAfterItsSnapshot)
{
    zvtest::TempDir folder;
    zvtest::writeFile(folder.file("user.txt"),
                      "wait ZVGtkFixture\npress okButton\nfill idField 42\npress cancelButton\n");
    zvtest::ScopedEnv snapshots("ZV_APPKIT_SNAPSHOT_DIR", folder.path().c_str());
    zvtest::ScopedEnv user("ZV_APPKIT_SCRIPT", folder.file("user.txt").c_str());
    stopApplication();
    startApplication(zvMakeGtkBackend());
    std::string const png = folder.file("ZVGtkFixture.png");
    bool capturedFirst = false;
    fixture->ok->setAction([&](NSControl&) {
        capturedFirst = std::filesystem::exists(png);
        ++fixture->okPresses;
    });
    fixture->cancel->setAction([](NSControl&) { NSApp->terminate(); });
    // Shown from the running loop, as an application shows its windows.
    ZVShowAtLaunch launch(*fixture->window);
    app->setDelegate(&launch);
    zvRunWithWatchdog(*app);
    app->setDelegate(nullptr);
    EXPECT_EQ(fixture->okPresses, 1);
    EXPECT_TRUE(capturedFirst) << "the user acted before the window was captured";
    EXPECT_EQ(fixture->field->stringValue(), "42");
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(zvEntryOf(widgetOf(*fixture->field)))), "42");
    cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    EXPECT_GT(zvColoursIn(image, NSMakeRect(0, 0, kWidth, kHeight)).size(), 2U) << "a blank picture";
    cairo_surface_destroy(image);
}

// The picture step draws the window as the user left it: the typed text
// shows where the snapshot of the first showing has an empty field.
TEST_F(ZVGtkBackendTest, ScriptedUserPicturesTheWindowAsItsStepsLeftIt)
{
    zvtest::TempDir folder;
    std::string const filled = folder.file("filled.png");
    zvtest::writeFile(folder.file("user.txt"), "wait ZVGtkFixture\nfill idField 4242\npicture ZVGtkFixture " + filled +
                                                   "\npress cancelButton\n");
    zvtest::ScopedEnv snapshots("ZV_APPKIT_SNAPSHOT_DIR", folder.path().c_str());
    zvtest::ScopedEnv user("ZV_APPKIT_SCRIPT", folder.file("user.txt").c_str());
    stopApplication();
    startApplication(zvMakeGtkBackend());
    // Where the field is in the picture, read while the window is shown.
    NSRect field{};
    fixture->cancel->setAction([&](NSControl&) {
        // Top-left based, in the picture's pixels, at any text scale.
        int const shownHeight = gtk_widget_get_allocated_height(widgetOf(fixture->window->contentView()));
        field = zvFlippedRect(frameReadBack(widgetOf(*fixture->field)), shownHeight);
        NSApp->terminate();
    });
    ZVShowAtLaunch launch(*fixture->window);
    app->setDelegate(&launch);
    zvRunWithWatchdog(*app);
    app->setDelegate(nullptr);
    ASSERT_GT(field.size.width, 0);
    cairo_surface_t* first = cairo_image_surface_create_from_png(folder.file("ZVGtkFixture.png").c_str());
    cairo_surface_t* last = cairo_image_surface_create_from_png(filled.c_str());
    ASSERT_EQ(cairo_surface_status(first), CAIRO_STATUS_SUCCESS);
    ASSERT_EQ(cairo_surface_status(last), CAIRO_STATUS_SUCCESS);
    // The empty field is its background and frame; the typed digits add more.
    EXPECT_GT(zvColoursIn(last, field).size(), zvColoursIn(first, field).size() + 2);
    EXPECT_EQ(zvColoursIn(last, NSMakeRect(0, 0, 5, 5)), zvColoursIn(first, NSMakeRect(0, 0, 5, 5)));
    cairo_surface_destroy(first);
    cairo_surface_destroy(last);
}

// A script that cannot be used makes no back end; a step that cannot be
// done, or a wait that runs out, ends the session at once, although
// nothing on screen wakes the loop.
TEST_F(ZVGtkBackendTest, ScriptedUserThatCannotActEndsTheSessionOrMakesNoBackEnd)
{
    struct Case
    {
        char const* name;
        char const* script; // null: the script file is missing
        bool backEndMade;
        bool windowShown;
    };
    Case const cases[] = {
        {"a missing script", nullptr, false, false},
        {"an unknown verb", "wave okButton\n", false, false},
        {"a view the window lacks", "wait ZVGtkFixture\npress noSuchButton\n", true, true},
        // No window: no GTK event comes to end a wait of the loop.
        {"a window that never comes", "wait noSuchWindow 0.5\npress okButton\n", true, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        zvtest::TempDir folder;
        if (c.script != nullptr) {
            zvtest::writeFile(folder.file("user.txt"), c.script);
        }
        zvtest::ScopedEnv user("ZV_APPKIT_SCRIPT", folder.file("user.txt").c_str());
        stopApplication();
        auto backend = zvMakeGtkBackend();
        EXPECT_EQ(backend != nullptr, c.backEndMade);
        if (backend == nullptr) {
            continue;
        }
        startApplication(std::move(backend));
        if (c.windowShown) {
            fixture->window->makeKeyAndOrderFront();
        }
        EXPECT_LT(zvRunWithWatchdog(*app), std::chrono::seconds(5));
        EXPECT_EQ(fixture->okPresses, 0);
    }
}
