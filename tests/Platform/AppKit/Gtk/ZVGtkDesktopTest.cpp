// The GTK back end as a German desktop user meets it: GTK's own texts (a
// text field's menu, the file chooser) in German, read from GTK's own
// translations, while numbers are still read the C way; the file chooser
// shows folders and the files the caller allows. The pictures are kept in
// the build folder (pictures/gtk/de/<what>.png) for people to look at.
#include "AppKit.h"
#include "ChildProcess.h"
#include "GtkPictures.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "ZVGtkBackend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// The trailing slash lets each picture's file name be appended directly.
std::string const kPictures = ZV_PICTURES_DIR "/gtk/de/";

// Turns the loop until the condition holds; false after ten seconds.
bool turnUntil(std::function<bool()> const& condition)
{
    // A steady clock keeps the ten-second deadline unaffected by changes to the wall clock.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is checked before every turn, so a condition that already holds returns true
    // without turning the loop at all; the 5 ms pause between turns allows roughly two thousand
    // turns before the deadline.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        NSApp->zvTurnLoopOnce();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Draws the widget at its current allocated size, so it must already be mapped and allocated; a
// failed PNG write is only an expectation, so the test goes on.
void writePicture(GtkWidget* widget, std::string const& path)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, gtk_widget_get_allocated_width(widget),
                                                          gtk_widget_get_allocated_height(widget));
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(widget, cr);
    cairo_destroy(cr);
    EXPECT_EQ(cairo_surface_write_to_png(surface, path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(surface);
}

// Only the menu's direct items are read; items with a null or empty label, such as separators, are
// skipped, and labels keep their mnemonic underscores.
std::vector<std::string> menuLabels(GtkWidget* menu)
{
    std::vector<std::string> labels;
    // The returned list is freed below but the widgets in it are not, because the list holds no
    // references of its own.
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* child = children; child != nullptr; child = child->next) {
        gchar const* label = gtk_menu_item_get_label(GTK_MENU_ITEM(child->data));
        if (label != nullptr && *label != '\0')
            labels.emplace_back(label);
    }
    g_list_free(children);
    return labels;
}

// Gathers the text of every string column of every row of any tree view under the widget, which is
// how the chooser's listed file and folder names are found.
void collectNames(GtkWidget* widget, std::set<std::string>& names)
{
    if (GTK_IS_TREE_VIEW(widget)) {
        GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(widget));
        GtkTreeIter row;
        for (bool more = model != nullptr && gtk_tree_model_get_iter_first(model, &row); more;
             more = gtk_tree_model_iter_next(model, &row))
            for (gint column = 0; column < gtk_tree_model_get_n_columns(model); ++column)
                if (gtk_tree_model_get_column_type(model, column) == G_TYPE_STRING) {
                    gchar* text = nullptr;
                    // A string column is returned as a newly allocated copy, hence the g_free even
                    // after the text is inserted into the set.
                    gtk_tree_model_get(model, &row, column, &text, -1);
                    if (text != nullptr)
                        names.insert(text);
                    g_free(text);
                }
    }
    // gtk_container_forall also visits internal children, which is needed to reach the tree views
    // inside the file chooser dialog.
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(
            GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer found) { collectNames(child, *static_cast<std::set<std::string>*>(found)); },
            &names);
}

GtkWidget* shownFileChooser()
{
    GList* toplevels = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    // If several visible file chooser dialogs exist, the last one in the toplevel list is
    // returned.
    for (GList* item = toplevels; item != nullptr; item = item->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
            found = GTK_WIDGET(item->data);
    g_list_free(toplevels);
    return found;
}

class ZVGtkDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // main sets LOCPATH only when localedef produced the German locale, so its absence means
        // the locale could not be built.
        if (std::getenv("LOCPATH") == nullptr)
            GTEST_SKIP() << "localedef cannot make de_DE.UTF-8 here";
        auto backend = zvMakeGtkBackend();
        if (backend == nullptr)
            GTEST_SKIP() << "no X display (run through tests/xvfb-run-test)";
        m_application = std::make_unique<NSApplication>(std::move(backend));
        m_window->contentView().addSubview(m_field);
        m_window->makeKeyAndOrderFront();
        GtkWidget* window = zvGtkWidgetOfWindow(*m_window);
        // Waiting until the window is mapped gives the entry an allocation before any popup or
        // picture is made from it.
        ASSERT_TRUE(turnUntil([window] { return gtk_widget_get_mapped(window); }));
    }

    void TearDown() override
    {
        // The window is released before the application that owns the back end.
        m_window.reset();
        m_application.reset();
    }

    std::unique_ptr<NSApplication> m_application;
    std::shared_ptr<NSWindow> m_window = std::make_shared<NSWindow>(NSMakeSize(360, 120), "ZVDesktop");
    std::shared_ptr<NSTextField> m_field = std::make_shared<NSTextField>(NSMakeRect(20, 60, 300, 24));
};

TEST_F(ZVGtkDesktopTest, ATextFieldsMenuIsInTheUsersLanguageWhileNumbersStayC)
{
    GtkWidget* entry = zvGtkWidgetOfView(*m_field);
    GtkWidget* menu = nullptr;
    // populate-popup hands over the menu before it is shown; the leading + turns the capture-less
    // lambda into a plain function pointer for G_CALLBACK.
    g_signal_connect(entry, "populate-popup", G_CALLBACK(+[](GtkEntry*, GtkWidget* shown, gpointer found) {
                         *static_cast<GtkWidget**>(found) = shown;
                     }),
                     &menu);
    gboolean handled = FALSE;
    // The keyboard popup-menu signal opens the menu without a pointer event; handled receives the
    // signal's return value.
    g_signal_emit_by_name(entry, "popup-menu", &handled);
    ASSERT_TRUE(turnUntil([&menu] { return menu != nullptr && gtk_widget_get_mapped(menu); }));
    std::vector<std::string> const labels = menuLabels(menu);
    // g_dgettext returns the key unchanged when the gtk30 domain has no German text for it, which
    // is what the next line checks.
    std::string const selectAll = g_dgettext("gtk30", "Select _All");
    EXPECT_NE(selectAll, "Select _All") << "GTK's German texts are not installed";
    EXPECT_NE(std::find(labels.begin(), labels.end(), selectAll), labels.end());
    EXPECT_EQ(std::find(labels.begin(), labels.end(), "Select _All"), labels.end());
    // The menu's toplevel is its popup window, so the picture includes the menu's frame.
    writePicture(gtk_widget_get_toplevel(menu), kPictures + "text-field-context-menu.png");
    gtk_menu_popdown(GTK_MENU(menu));

    // Although LANG is German, LC_NUMERIC must still be C, so "1.5" parses with a dot rather than
    // a German comma.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    EXPECT_EQ(std::strtod("1.5", nullptr), 1.5);
}

// The set-up utility's "Select…": folders and the description files, none
// of the other files; the choice comes back as the panel's own would.
TEST_F(ZVGtkDesktopTest, TheFileChooserShowsFoldersAndTheAllowedFiles)
{
    zvtest::TempDir folder;
    std::filesystem::create_directory(folder.file("drivers"));
    std::ofstream(folder.file("laser.ppd")) << "*PPD-Adobe: \"4.3\"\n";
    std::ofstream(folder.file("notes.txt")) << "not a printer description\n";
    auto panel = NSOpenPanel::openPanel();
    panel->setAllowedFileTypes({"ppd"});
    // Abort serves as "no answer yet"; the completion handler overwrites it.
    NSModalResponse answer = NSModalResponseAbort;
    panel->beginSheetModalForWindow(*m_window, [&answer](NSModalResponse response) { answer = response; });
    GtkWidget* chooser = nullptr;
    // The assignment inside the condition keeps the chooser that was found.
    ASSERT_TRUE(turnUntil([&chooser] { return (chooser = shownFileChooser()) != nullptr; }));
    EXPECT_EQ(m_window->isVisible(), true);
    // The chooser must be transient for the GTK window behind the panel's parent window.
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(chooser)), GTK_WINDOW(zvGtkWidgetOfWindow(*m_window)));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), g_dgettext("gtk30", "Select a File"));
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.path().c_str());
    std::set<std::string> names;
    // The folder is listed asynchronously, so the names are collected afresh on every turn until
    // both expected entries appear.
    ASSERT_TRUE(turnUntil([&] {
        names.clear();
        collectNames(chooser, names);
        return names.count("drivers") != 0 && names.count("laser.ppd") != 0;
    }));
    EXPECT_EQ(names.count("notes.txt"), 0u);
    zvtest::zvLetGtkRestyle();
    writePicture(chooser, kPictures + "ppd-file-chooser.png");

    // Selecting the file and then emitting the accept response stands in for the user's own
    // choice.
    gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), folder.file("laser.ppd").c_str());
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(turnUntil([&answer] { return answer != NSModalResponseAbort; }));
    EXPECT_EQ(answer, NSModalResponseOK);
    // The expected path is canonical, so a scratch folder reached through a symbolic link still
    // matches what the panel reports.
    EXPECT_EQ(panel->URLs(), std::vector<std::string>{std::filesystem::canonical(folder.file("laser.ppd"))});
}

} // namespace

// The German locale is made in a scratch folder, so that the machine need
// not have it, and named before GTK starts.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    zvtest::TempDir locales;
    std::string const german = locales.file("de_DE.UTF-8");
    // Success is judged by the LC_MESSAGES folder existing rather than by localedef's exit status.
    zvtest::runChild("localedef", {"localedef", "-i", "de_DE", "-f", "UTF-8", german});
    if (std::filesystem::exists(german + "/LC_MESSAGES")) {
        setenv("LOCPATH", locales.path().c_str(), 1);
        setenv("LANG", "de_DE.UTF-8", 1);
        setenv("LANGUAGE", "de", 1);
        // LC_ALL and LC_MESSAGES would take precedence over LANG, so they are removed.
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
    }
    // No session bus: the file chooser is GTK's own, not a portal's, and
    // its settings stay in memory.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    // The address points at a socket that cannot exist, so no session bus can be reached.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zv-no-session-bus", 1);
    // The environment is fully set before any fixture creates the GTK back end.
    return RUN_ALL_TESTS();
}
