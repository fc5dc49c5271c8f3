#include "ZVGtkBackend.h"

#include "NSApplication.h"
#include "ZVGtkInstance_gtk.h"
#include "ZVGtkMenus_gtk.h"
#include "ZVGtkViews_gtk.h"
#include "ZVHeadlessBackend.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Widgets as small as the model's frames: the theme's minimum heights and
// paddings would make fields and buttons taller than the layouts give
// them, and GtkFixed never allocates less than a widget's minimum. The
// text keeps the user's font: the frames grow with it instead, and so do
// check marks.
constexpr char const* kZVCompactStyle = "entry, button, combobox button, spinbutton {"
                                        " min-height: 0; min-width: 0; padding: 0 4px; }\n"
                                        "check, radio { min-height: %dpx; min-width: %dpx; }\n"
                                        // The gap to the title grows with the mark:
                                        // the theme's own lets them touch at large text.
                                        "check:not(:only-child), radio:not(:only-child) {"
                                        " margin-right: %dpx; }\n"
                                        "checkbutton, radiobutton { min-height: 0; padding: 0; }\n"
                                        // A field that takes no typing must not look like one that does.
                                        "entry:disabled { background-color: #e4e4e2; }\n";
// A check mark's size, and its gap to its title, in the model's units.
constexpr int kZVCheckSize = 12;
constexpr int kZVCheckGap = 4;

// Events handled in one turn before control goes back to the loop.
constexpr int kZVEventBatch = 64;
// How long a turn may wait for events while a scripted user still has
// steps: its waits are timed, and nothing on screen wakes it.
constexpr guint kZVUserTurnMs = 20;
// How often the status menu's enabled states are read again: the status
// area shows its own copy, and the model's states change without an event
// (a login is remembered or forgotten on the job thread).
constexpr guint kZVStatusRefreshSeconds = 1;

void zvLoadCompactStyle(GtkCssProvider* provider)
{
    int const check = zvGtkScaled(kZVCheckSize);
    gchar* style = g_strdup_printf(kZVCompactStyle, check, check, zvGtkScaled(kZVCheckGap));
    gtk_css_provider_load_from_data(provider, style, -1, nullptr);
    g_free(style);
}

void zvOnTextSizeChanged(GObject*, GParamSpec*, gpointer provider)
{
    zvLoadCompactStyle(GTK_CSS_PROVIDER(provider));
}

void zvInstallCompactStyle()
{
    static bool installed = false;
    if (installed) {
        return;
    }
    // The screen keeps the provider for the life of the process.
    GtkCssProvider* provider = gtk_css_provider_new();
    zvLoadCompactStyle(provider);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    GtkSettings* settings = gtk_settings_get_default();
    g_signal_connect(settings, "notify::gtk-xft-dpi", G_CALLBACK(zvOnTextSizeChanged), provider);
    g_signal_connect(settings, "notify::gtk-font-name", G_CALLBACK(zvOnTextSizeChanged), provider);
    g_object_unref(provider);
    installed = true;
}

std::string zvSnapshotName(std::string const& identifier)
{
    std::string name = identifier.empty() ? std::string("window") : identifier;
    for (char& c : name) {
        bool plain = g_ascii_isalnum(c) || c == '.' || c == '-' || c == '_';
        if (!plain) {
            c = '_';
        }
    }
    // A name of dots alone would walk out of the folder.
    if (name.find_first_not_of('.') == std::string::npos) {
        name = "window" + name;
    }
    return name + ".png";
}

// A tree view's column headers sit in a window of their own, which an
// offscreen draw of the toplevel leaves blank: each header button is drawn
// again in its place.
void zvDrawHeaders(GtkWidget* widget, GtkWidget* window, cairo_t* cr)
{
    if (GTK_IS_TREE_VIEW(widget) && gtk_widget_get_mapped(widget) &&
        gtk_tree_view_get_headers_visible(GTK_TREE_VIEW(widget))) {
        for (guint index = 0; index < gtk_tree_view_get_n_columns(GTK_TREE_VIEW(widget)); ++index) {
            GtkWidget* button = gtk_tree_view_column_get_button(
                gtk_tree_view_get_column(GTK_TREE_VIEW(widget), static_cast<gint>(index)));
            int x = 0;
            int y = 0;
            if (button != nullptr && gtk_widget_get_mapped(button) &&
                gtk_widget_translate_coordinates(button, window, 0, 0, &x, &y)) {
                cairo_save(cr);
                cairo_translate(cr, x, y);
                gtk_widget_draw(button, cr);
                cairo_restore(cr);
            }
        }
    }
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* item = children; item != nullptr; item = item->next) {
            zvDrawHeaders(static_cast<GtkWidget*>(item->data), window, cr);
        }
        g_list_free(children);
    }
}

bool zvWriteSnapshot(GtkWidget* window, std::string const& path)
{
    // The model may have resized the window since it was drawn; GTK draws
    // nothing of a window whose layout is due, so it is laid out first.
    gtk_container_check_resize(GTK_CONTAINER(window));
    int width = gtk_widget_get_allocated_width(window);
    int height = gtk_widget_get_allocated_height(window);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(window, cr);
    zvDrawHeaders(window, window, cr);
    cairo_destroy(cr);
    std::string part = path + ".part";
    bool written = cairo_surface_write_to_png(surface, part.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    if (written && std::rename(part.c_str(), path.c_str()) == 0) {
        return true;
    }
    std::remove(part.c_str());
    std::fprintf(stderr, "gtk: cannot write the snapshot %s\n", path.c_str());
    return false;
}

class ZVGtkWindowData : public ZVBackendData
{
public:
    ZVGtkWindowData(NSWindow& window_, std::string snapshotFolder);
    ~ZVGtkWindowData() override;
    ZVGtkWindowData(ZVGtkWindowData const&) = delete;
    ZVGtkWindowData& operator=(ZVGtkWindowData const&) = delete;

    NSWindow& window;
    GtkWidget* const widget;
    // The menu bar above the content view, when the window shows one.
    GtkWidget* const column;
    // Holds the content view: a window larger than the screen scrolls.
    GtkWidget* const scroller;
    GtkWidget* menuBar = nullptr;
    // The menu bar's key equivalents.
    GtkAccelGroup* const accelerators;
    NSMenu const* menuBarOf = nullptr;
    std::string const snapshotFolder;
    bool snapshotDue = false;
    guint snapshotSource = 0;
};

ZVGtkWindowData* zvWindowData(NSWindow& window)
{
    return dynamic_cast<ZVGtkWindowData*>(window.zvBackendData.get());
}

ZVGtkWindowData* zvWindowDataOf(gpointer pointer)
{
    return static_cast<ZVGtkWindowData*>(pointer);
}

// Closing from the title bar is the model's performClose, the window's
// Cancel; GTK never destroys the window itself.
gboolean zvOnDelete(GtkWidget*, GdkEvent*, gpointer pointer)
{
    zvWindowDataOf(pointer)->window.performClose();
    return TRUE;
}

char const* zvModelKey(guint keyval)
{
    switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
        return kZVKeyReturn;
    case GDK_KEY_Escape:
        return kZVKeyEscape;
    default:
        return nullptr;
    }
}

// An alert is a dialog also when it shows without a modal run.
bool zvIsDialog(NSWindow& window)
{
    return window.zvSheetParent() != nullptr || window.identifier() == "NSAlert" ||
           (NSApp != nullptr && NSApp->modalWindow() == &window);
}

// Return and Escape go to the window's default and cancel buttons before
// the focused widget sees them; Escape closes a dialog without a cancel
// button, or a window that closes on Escape, as its close box would.
gboolean zvOnKeyPress(GtkWidget*, GdkEventKey* event, gpointer pointer)
{
    NSWindow& window = zvWindowDataOf(pointer)->window;
    char const* key = zvModelKey(event->keyval);
    if (key != nullptr && window.zvPressKey(key)) {
        return TRUE;
    }
    if (event->keyval == GDK_KEY_Escape && (zvIsDialog(window) || window.zvClosesOnEscape())) {
        window.performClose();
        return TRUE;
    }
    return FALSE;
}

gboolean zvTakeSnapshot(gpointer pointer)
{
    ZVGtkWindowData* data = zvWindowDataOf(pointer);
    data->snapshotSource = 0;
    zvWriteSnapshot(data->widget, data->snapshotFolder + "/" + zvSnapshotName(data->window.identifier()));
    return G_SOURCE_REMOVE;
}

// The picture is taken once the drawing is over, from an idle call.
gboolean zvOnDrawn(GtkWidget*, cairo_t*, gpointer pointer)
{
    ZVGtkWindowData* data = zvWindowDataOf(pointer);
    if (data->snapshotDue && data->snapshotSource == 0) {
        data->snapshotDue = false;
        data->snapshotSource = g_idle_add(zvTakeSnapshot, data);
    }
    return FALSE;
}

ZVGtkWindowData::ZVGtkWindowData(NSWindow& window_, std::string snapshotFolder_)
    : window(window_), widget(gtk_window_new(GTK_WINDOW_TOPLEVEL)), column(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)),
      scroller(gtk_scrolled_window_new(nullptr, nullptr)), accelerators(gtk_accel_group_new()),
      snapshotFolder(std::move(snapshotFolder_))
{
    g_object_ref_sink(widget);
    gtk_container_add(GTK_CONTAINER(widget), column);
    gtk_widget_show(column);
    gtk_box_pack_end(GTK_BOX(column), scroller, TRUE, TRUE, 0);
    gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scroller), TRUE);
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
    gtk_widget_show(scroller);
    gtk_window_add_accel_group(GTK_WINDOW(widget), accelerators);
    g_signal_connect(widget, "delete-event", G_CALLBACK(zvOnDelete), this);
    g_signal_connect(widget, "key-press-event", G_CALLBACK(zvOnKeyPress), this);
    g_signal_connect_after(widget, "draw", G_CALLBACK(zvOnDrawn), this);
}

ZVGtkWindowData::~ZVGtkWindowData()
{
    if (snapshotSource != 0) {
        g_source_remove(snapshotSource);
    }
    g_signal_handlers_disconnect_by_data(widget, this);
    gtk_widget_destroy(widget);
    g_object_unref(widget);
    g_object_unref(accelerators);
}

// The window a dialog belongs to: the sheet's parent, else for a modal
// window the newest other window on screen.
NSWindow* zvOwnerWindow(NSWindow& window)
{
    if (NSWindow* parent = window.zvSheetParent()) {
        return parent;
    }
    if (!zvIsDialog(window)) {
        return nullptr;
    }
    auto const& windows = NSApp->windows();
    for (auto other = windows.rbegin(); other != windows.rend(); ++other) {
        if (*other != &window && (*other)->isVisible() && zvWindowData(**other) != nullptr) {
            return *other;
        }
    }
    return nullptr;
}

// A dialog opens centred on its owner. GTK's own placement needs a window
// manager, so the position is set here: without one the dialog would open
// at the screen's corner.
void zvCentreOnOwner(GtkWindow* widget, GtkWindow* owner)
{
    int ownerX = 0;
    int ownerY = 0;
    int ownerWidth = 0;
    int ownerHeight = 0;
    gtk_window_get_position(owner, &ownerX, &ownerY);
    gtk_window_get_size(owner, &ownerWidth, &ownerHeight);
    GtkRequisition size;
    gtk_widget_get_preferred_size(GTK_WIDGET(widget), nullptr, &size);
    gtk_window_move(widget, std::max(0, ownerX + (ownerWidth - size.width) / 2),
                    std::max(0, ownerY + (ownerHeight - size.height) / 2));
}

void zvSyncWindowFrame(NSWindow& window, ZVGtkWindowData& data)
{
    GtkWindow* widget = GTK_WINDOW(data.widget);
    gtk_window_set_title(widget, window.title().c_str());
    NSWindow* owner = zvOwnerWindow(window);
    ZVGtkWindowData* ownerData = owner != nullptr ? zvWindowData(*owner) : nullptr;
    gtk_window_set_transient_for(widget, ownerData != nullptr ? GTK_WINDOW(ownerData->widget) : nullptr);
    gtk_window_set_modal(widget, NSApp != nullptr && NSApp->modalWindow() == &window);
    // The window manager then gives a dialog no minimise or maximise
    // button and keeps it over its owner.
    gtk_window_set_type_hint(widget, zvIsDialog(window) ? GDK_WINDOW_TYPE_HINT_DIALOG : GDK_WINDOW_TYPE_HINT_NORMAL);
    if (ownerData != nullptr) {
        zvCentreOnOwner(widget, GTK_WINDOW(ownerData->widget));
        return;
    }
    NSPoint origin = window.zvScreenOrigin();
    gtk_window_move(widget, zvGtkScaled(origin.x), zvGtkScaled(origin.y));
}

// Room that a window manager's title bar takes above a window.
constexpr int kZVTitleBarAllowance = 40;

// The work area of the monitor the window opens on (the primary one before
// it is shown).
GdkRectangle zvWorkAreaOf(GtkWidget* widget)
{
    GdkDisplay* display = gdk_display_get_default();
    GdkWindow* shown = gtk_widget_get_window(widget);
    GdkMonitor* monitor =
        shown != nullptr ? gdk_display_get_monitor_at_window(display, shown) : gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) {
        monitor = gdk_display_get_monitor(display, 0);
    }
    GdkRectangle area{0, 0, G_MAXINT / 2, G_MAXINT / 2};
    if (monitor != nullptr) {
        gdk_monitor_get_workarea(monitor, &area);
    }
    return area;
}

// The window takes its content's size, as far as the screen's work area
// (less a title bar) allows; beyond that the content scrolls, and the user
// may resize the window.
void zvFitWindow(ZVGtkWindowData& data)
{
    GdkRectangle const area = zvWorkAreaOf(data.widget);
    int menuHeight = 0;
    if (data.menuBar != nullptr) {
        gtk_widget_get_preferred_height(data.menuBar, nullptr, &menuHeight);
    }
    auto* scroller = GTK_SCROLLED_WINDOW(data.scroller);
    gtk_scrolled_window_set_max_content_width(scroller, area.width);
    gtk_scrolled_window_set_max_content_height(scroller, std::max(area.height - kZVTitleBarAllowance - menuHeight, 1));
    // The size GTK's window asks for holds the title bar and the shadow it
    // draws itself under a Wayland compositor, which its resize adds
    // again: the window is sized by what it holds.
    GtkRequisition natural;
    gtk_widget_get_preferred_size(data.column, nullptr, &natural);
    gtk_window_resize(GTK_WINDOW(data.widget), std::max(natural.width, 1), std::max(natural.height, 1));
}

// The content view's widget fills the window below its menu bar.
void zvSyncWindowContent(NSWindow& window, ZVGtkWindowData& data)
{
    zvGtkSyncTree(window.contentView());
    GtkWidget* content = zvGtkViewData(window.contentView())->outer;
    if (gtk_bin_get_child(GTK_BIN(data.scroller)) == nullptr) {
        GtkWidget* viewport = gtk_viewport_new(nullptr, nullptr);
        gtk_viewport_set_shadow_type(GTK_VIEWPORT(viewport), GTK_SHADOW_NONE);
        gtk_container_add(GTK_CONTAINER(viewport), content);
        gtk_widget_show(viewport);
        gtk_container_add(GTK_CONTAINER(data.scroller), viewport);
    }
    zvFitWindow(data);
}

// The application's main menu is the menu bar of its free-standing windows
// that no modal run holds: a dialog's own run must not open another.
void zvSyncMenuBar(NSWindow& window, ZVGtkWindowData& data)
{
    NSMenu const* menu = NSApp != nullptr ? NSApp->mainMenu() : nullptr;
    bool const shows = menu != nullptr && window.zvSheetParent() == nullptr && NSApp->modalWindow() != &window;
    NSMenu const* wanted = shows ? menu : nullptr;
    if (wanted == data.menuBarOf) {
        return;
    }
    if (data.menuBar != nullptr) {
        gtk_widget_destroy(data.menuBar);
        data.menuBar = nullptr;
    }
    data.menuBarOf = wanted;
    if (wanted != nullptr) {
        data.menuBar = zvGtkMakeMenuBar(*wanted, data.accelerators);
        gtk_box_pack_start(GTK_BOX(data.column), data.menuBar, FALSE, FALSE, 0);
    }
    zvFitWindow(data);
}

void zvSyncFocus(NSWindow& window)
{
    NSResponder* responder = window.firstResponder();
    auto* view = dynamic_cast<NSView*>(responder);
    if (auto* editor = dynamic_cast<NSText*>(responder)) {
        view = editor->delegate();
    }
    ZVGtkViewData* data = view != nullptr ? zvGtkViewData(*view) : nullptr;
    if (data != nullptr && !gtk_widget_has_focus(data->inner)) {
        gtk_widget_grab_focus(data->inner);
    }
}

bool zvSnapshotPending(NSWindow& window)
{
    ZVGtkWindowData* data = zvWindowData(window);
    return window.isVisible() && data != nullptr && (data->snapshotDue || data->snapshotSource != 0);
}

// An open file chooser and whom to tell when it closes.
struct ZVGtkFileChooser
{
    GtkFileChooserNative* chooser;
    std::function<void(std::string const&)> done;
};

void zvOnChooserResponse(GtkNativeDialog* dialog, gint response, gpointer pointer)
{
    std::unique_ptr<ZVGtkFileChooser> const open(static_cast<ZVGtkFileChooser*>(pointer));
    std::string path;
    if (response == GTK_RESPONSE_ACCEPT) {
        gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        path = name != nullptr ? name : "";
        g_free(name);
    }
    g_signal_handlers_disconnect_by_data(open->chooser, pointer);
    g_object_unref(open->chooser);
    open->done(path);
}

// Files of the extensions, in either case (GTK's patterns heed case), under
// a name that reads the same in every language.
GtkFileFilter* zvFileFilter(std::vector<std::string> const& extensions)
{
    GtkFileFilter* filter = gtk_file_filter_new();
    std::string name;
    for (std::string const& extension : extensions) {
        std::string const lower = "*." + extension;
        gchar* upper = g_ascii_strup(lower.c_str(), -1);
        gtk_file_filter_add_pattern(filter, lower.c_str());
        gtk_file_filter_add_pattern(filter, upper);
        g_free(upper);
        name += (name.empty() ? "" : " ") + lower;
    }
    gtk_file_filter_set_name(filter, name.c_str());
    return filter;
}

GtkFileChooserNative* zvMakeFileChooser(ZVFileChoice const& choice, GtkWindow* parent)
{
    bool const folders = choice.directories && !choice.files;
    // Title and buttons are GTK's own, in the user's language.
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        folders ? nullptr : g_dgettext("gtk30", "Select a File"), parent,
        folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    if (!choice.extensions.empty()) {
        gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(chooser), zvFileFilter(choice.extensions));
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    return chooser;
}

gboolean zvEndTurn(gpointer)
{
    return G_SOURCE_REMOVE;
}

gboolean zvRefreshStatusMenu(gpointer menu)
{
    zvGtkRefreshMenu(GTK_WIDGET(menu));
    return G_SOURCE_CONTINUE;
}

class ZVGtkBackend final : public ZVAppKitBackend
{
public:
    ZVGtkBackend(std::string snapshotFolder, std::unique_ptr<ZVHeadlessBackend> user)
        : m_snapshotFolder(std::move(snapshotFolder)), m_user(std::move(user))
    {
        if (m_user != nullptr) {
            m_user->setWindowPainter(paintWindow);
        }
        zvInstallCompactStyle();
    }

    ~ZVGtkBackend() override { dropStatusItem(); }
    ZVGtkBackend(ZVGtkBackend const&) = delete;
    ZVGtkBackend& operator=(ZVGtkBackend const&) = delete;

    char const* zvName() const override { return "gtk"; }

    GtkWidget* statusMenu() const { return m_statusMenu; }

    void menusDidChange() override
    {
        dropStatusItem();
        if (NSApp == nullptr) {
            return;
        }
        if (NSMenu const* menu = NSApp->zvStatusMenu()) {
            m_statusMenu = g_object_ref_sink(zvGtkMakeMenu(*menu));
            m_statusItem = zvGtkMakeStatusItem(m_statusMenu, menu->title());
            m_statusRefresh = g_timeout_add_seconds(kZVStatusRefreshSeconds, zvRefreshStatusMenu, m_statusMenu);
        }
        for (NSWindow* window : NSApp->windows()) {
            if (ZVGtkWindowData* data = zvWindowData(*window)) {
                // A new menu may sit where the old one was freed.
                data->menuBarOf = nullptr;
                if (data->menuBar != nullptr) {
                    gtk_widget_destroy(data->menuBar);
                    data->menuBar = nullptr;
                }
                zvSyncMenuBar(*window, *data);
            }
        }
    }

    void windowDidShow(NSWindow& window) override
    {
        if (zvWindowData(window) == nullptr) {
            window.zvBackendData = std::make_unique<ZVGtkWindowData>(window, m_snapshotFolder);
        }
        ZVGtkWindowData& data = *zvWindowData(window);
        zvSyncWindowContent(window, data);
        zvSyncMenuBar(window, data);
        zvSyncWindowFrame(window, data);
        data.snapshotDue = !m_snapshotFolder.empty();
        gtk_widget_show(data.widget);
        gtk_window_present(GTK_WINDOW(data.widget));
        zvSyncFocus(window);
        if (m_user != nullptr) {
            m_user->windowDidShow(window);
        }
    }

    void windowDidHide(NSWindow& window) override
    {
        if (ZVGtkWindowData* data = zvWindowData(window)) {
            gtk_widget_hide(data->widget);
        }
    }

    void windowDidChange(NSWindow& window) override
    {
        if (ZVGtkWindowData* data = zvWindowData(window)) {
            zvSyncWindowContent(window, *data);
            zvSyncMenuBar(window, *data);
            zvSyncWindowFrame(window, *data);
            zvSyncFocus(window);
        }
    }

    void viewDidChange(NSView& view) override
    {
        NSWindow* window = view.window();
        if (window == nullptr || zvWindowData(*window) == nullptr) {
            return;
        }
        if (zvGtkViewData(view) != nullptr) {
            zvGtkSyncView(view);
        } else {
            zvGtkSyncTree(view);
        }
    }

    CGFloat zvWrappedTextHeight(std::string const& text, CGFloat width, NSFont const& font) const override
    {
        return std::ceil(zvGtkWrappedLabelHeight(text, width, font) / zvGtkTextScale());
    }

    CGFloat zvUnbrokenTextWidth(std::string const& text, NSFont const& font, CGFloat within) const override
    {
        return std::ceil(zvGtkUnbrokenTextWidth(text, font, zvGtkScaled(within)) / zvGtkTextScale());
    }

    CGFloat zvFittingWidth(NSView& view) const override
    {
        int const width = zvGtkFittingWidth(view);
        return width < 0 ? -1 : std::ceil(width / zvGtkTextScale());
    }

    void beep() override { gdk_display_beep(gdk_display_get_default()); }

    void zvSetIconName(std::string const& name) override { gtk_window_set_default_icon_name(name.c_str()); }

    bool zvClaimInstance(std::string const& applicationId) override
    {
        m_instance = std::make_unique<ZVGtkInstance>(applicationId);
        return m_instance->isPrimary();
    }

    void activateApplication() override
    {
        if (NSApp == nullptr) {
            return;
        }
        for (NSWindow* window : NSApp->windows()) {
            ZVGtkWindowData* data = zvWindowData(*window);
            if (data != nullptr && window->isVisible()) {
                gtk_window_present(GTK_WINDOW(data->widget));
            }
        }
    }

    NSRect zvWorkArea() const override
    {
        GdkMonitor* monitor = openingMonitor();
        if (monitor == nullptr) {
            return ZVAppKitBackend::zvWorkArea();
        }
        // In the model's units, in which windows are placed on it.
        GdkRectangle area;
        gdk_monitor_get_workarea(monitor, &area);
        double const scale = zvGtkTextScale();
        return NSMakeRect(area.x / scale, area.y / scale, area.width / scale, area.height / scale);
    }

    void processEvents(bool mayBlock) override
    {
        if (m_user == nullptr || m_user->scriptFinished()) {
            handleEvents(mayBlock);
            return;
        }
        handleEvents(false);
        if (!snapshotsPending()) {
            m_user->processEvents(false);
        }
        if (mayBlock) {
            waitBriefly();
        }
    }

    // A scripted user acts on the panel's own window, which it can read.
    bool zvChooseFile(ZVFileChoice const& choice, NSWindow& parent,
                      std::function<void(std::string const&)> done) override
    {
        GtkWidget* owner = zvGtkWidgetOfWindow(parent);
        if (m_user != nullptr || owner == nullptr) {
            return false;
        }
        auto* open = new ZVGtkFileChooser{zvMakeFileChooser(choice, GTK_WINDOW(owner)), std::move(done)};
        g_signal_connect(open->chooser, "response", G_CALLBACK(zvOnChooserResponse), open);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(open->chooser));
        return true;
    }

    // GLib's wake-up stays set until the next wait sees it, so a wake-up
    // that comes before the wait still ends it.
    void wakeUp() override { g_main_context_wakeup(nullptr); }

private:
    // Windows open where the application's front window is, else on the
    // primary monitor.
    static GdkMonitor* openingMonitor()
    {
        GdkDisplay* display = gdk_display_get_default();
        NSWindow* key = NSApp != nullptr ? NSApp->keyWindow() : nullptr;
        GtkWidget* front = key != nullptr ? zvGtkWidgetOfWindow(*key) : nullptr;
        GdkWindow* shown = front != nullptr ? gtk_widget_get_window(front) : nullptr;
        if (shown != nullptr) {
            return gdk_display_get_monitor_at_window(display, shown);
        }
        GdkMonitor* primary = gdk_display_get_primary_monitor(display);
        return primary != nullptr ? primary : gdk_display_get_monitor(display, 0);
    }

    static void handleEvents(bool mayBlock)
    {
        g_main_context_iteration(nullptr, mayBlock ? TRUE : FALSE);
        for (int i = 0; i < kZVEventBatch && g_main_context_iteration(nullptr, FALSE); ++i) {
        }
    }

    static void waitBriefly()
    {
        GSource* timer = g_timeout_source_new(kZVUserTurnMs);
        g_source_set_callback(timer, zvEndTurn, nullptr, nullptr);
        g_source_attach(timer, nullptr);
        g_main_context_iteration(nullptr, TRUE);
        g_source_destroy(timer);
        g_source_unref(timer);
    }

    static std::string paintWindow(NSWindow& window, std::string const& path)
    {
        ZVGtkWindowData* data = zvWindowData(window);
        if (data == nullptr) {
            return "the window was never drawn";
        }
        return zvWriteSnapshot(data->widget, path) ? std::string() : "cannot write " + path;
    }

    // The scripted user acts only once every shown window is captured, so
    // that each snapshot shows the window as the user first saw it.
    bool snapshotsPending() const
    {
        if (m_snapshotFolder.empty() || NSApp == nullptr) {
            return false;
        }
        for (NSWindow* window : NSApp->windows()) {
            if (zvSnapshotPending(*window)) {
                return true;
            }
        }
        return false;
    }

    void dropStatusItem()
    {
        if (m_statusRefresh != 0) {
            g_source_remove(m_statusRefresh);
            m_statusRefresh = 0;
        }
        m_statusItem.reset();
        if (m_statusMenu != nullptr) {
            gtk_widget_destroy(m_statusMenu);
            g_object_unref(m_statusMenu);
            m_statusMenu = nullptr;
        }
    }

    GtkWidget* m_statusMenu = nullptr;
    std::unique_ptr<ZVGtkStatusItem> m_statusItem;
    guint m_statusRefresh = 0;
    std::unique_ptr<ZVGtkInstance> m_instance;
    std::string m_snapshotFolder;
    // The scripted user of ZV_APPKIT_SCRIPT, acting on the GTK windows as
    // it does on the headless ones; null when no script is given.
    std::unique_ptr<ZVHeadlessBackend> m_user;
};

// GTK's own texts (its menus, its file chooser) in the user's language and
// character set. The rest of the locale stays the process's own: GTK would
// take all of it from the environment, and numbers from the server are
// read the C way.
void zvTakeUserTextLocale()
{
    gtk_disable_setlocale();
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");
}

} // namespace

GtkWidget* zvGtkWidgetOfView(NSView& view)
{
    ZVGtkViewData* data = zvGtkViewData(view);
    return data != nullptr ? data->outer : nullptr;
}

GtkWidget* zvGtkWidgetOfWindow(NSWindow& window)
{
    ZVGtkWindowData* data = zvWindowData(window);
    return data != nullptr ? data->widget : nullptr;
}

GtkWidget* zvGtkMenuBarOfWindow(NSWindow& window)
{
    ZVGtkWindowData* data = zvWindowData(window);
    return data != nullptr ? data->menuBar : nullptr;
}

GtkWidget* zvGtkStatusMenu(ZVAppKitBackend& backend)
{
    auto* gtk = dynamic_cast<ZVGtkBackend*>(&backend);
    return gtk != nullptr ? gtk->statusMenu() : nullptr;
}

namespace {

// The display GTK tries, as the user set it: Wayland's first, as GTK does.
std::string displayName()
{
    for (char const* variable : {"WAYLAND_DISPLAY", "DISPLAY"}) {
        char const* value = std::getenv(variable);
        if (value != nullptr && *value != '\0')
            return std::string(variable) + "=" + value;
    }
    return "(neither WAYLAND_DISPLAY nor DISPLAY is set)";
}

} // namespace

std::unique_ptr<ZVAppKitBackend> zvMakeGtkBackend()
{
    static bool const localeKept = (zvTakeUserTextLocale(), true);
    (void)localeKept;
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "%s: cannot open the display %s\n", program_invocation_short_name, displayName().c_str());
        return nullptr;
    }
    std::unique_ptr<ZVHeadlessBackend> user;
    char const* script = std::getenv("ZV_APPKIT_SCRIPT");
    if (script != nullptr && *script != '\0') {
        user = ZVHeadlessBackend::fromEnvironment();
        if (user == nullptr)
            return nullptr;
    }
    char const* folder = std::getenv("ZV_APPKIT_SNAPSHOT_DIR");
    return std::make_unique<ZVGtkBackend>(folder != nullptr ? folder : "", std::move(user));
}
