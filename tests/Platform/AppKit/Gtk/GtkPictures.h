#pragma once
// Pictures of the applications' windows as the GTK back end draws them
// under a virtual X server (tests/xvfb-run-test), and what a picture must
// show: every text whole, in glyphs that a font of the system has.
//
// A window is captured by the back end (ZV_APPKIT_SNAPSHOT_DIR) once it is
// drawn; zvKeepPicture copies that capture to the folder the build keeps
// for people to look at, under a name of its own, since a later window
// with the same identifier writes over it.
#include "NSApplication.h"
#include "NSControl.h"
#include "NSWindow.h"
#include "ZVGtkBackend.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zvtest {

// The folder a run keeps its pictures in: beside an X display's, under
// "wayland/" for a run on a Wayland display (tests/weston-run-test).
inline std::string zvPicturesFolder(std::string const& folder)
{
    char const* const backend = std::getenv("GDK_BACKEND");
    return backend != nullptr && std::string(backend) == "wayland" ? folder + "wayland/" : folder;
}

// Turns the loop until the file exists; false at the deadline.
inline bool zvTurnLoopUntilWritten(std::string const& path, std::chrono::seconds limit = std::chrono::seconds(10))
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        NSApp->zvTurnLoopOnce();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Turns the loop for a moment: GTK restyles a widget whose state changed
// (enabled, disabled) in a later frame, and a capture asked for at once
// can still show the old look.
inline void zvLetGtkRestyle()
{
    for (int turn = 0; turn < 20; ++turn) {
        NSApp->zvTurnLoopOnce();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The user presses the key (GDK_KEY_Escape, GDK_KEY_Return) in the shown
// window, as the keyboard would send it.
inline void zvPressKeyIn(GtkWidget* window, guint keyval)
{
    GdkEvent* const event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    event->key.keyval = keyval;
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_main_do_event(event);
    gdk_event_free(event);
}

// For a window that runs modally: once the modal window's capture exists,
// check runs on it (still on screen) and then end closes it; at the
// deadline the run is aborted.
inline void zvOnceCaptured(std::string const& capture, std::function<void(NSWindow&)> check,
                           std::function<void(NSWindow&)> end,
                           std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() +
                                                                            std::chrono::seconds(10))
{
    performSelectorOnMainThread(
        [=] {
            NSWindow* const modal = NSApp->modalWindow();
            if (modal != nullptr && std::filesystem::exists(capture)) {
                check(*modal);
                end(*modal);
                return;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                NSApp->abortModal();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            zvOnceCaptured(capture, check, end, deadline);
        },
        false);
}

// Moves the capture to kept (folders made as needed), so that the next
// window of that identifier is captured afresh.
inline void zvKeepPicture(std::string const& capture, std::string const& kept)
{
    std::filesystem::create_directories(std::filesystem::path(kept).parent_path());
    std::filesystem::copy_file(capture, kept, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(capture);
}

// The colours of the picture, counted until there are limit (a blank one
// has one); 0 when it cannot be read. A run of one colour is looked up
// once and the count stops at the limit: per pixel, the lookup cost the
// sanitizer builds minutes.
inline std::size_t zvColoursUpTo(std::string const& png, std::size_t limit)
{
    cairo_surface_t* const image = cairo_image_surface_create_from_png(png.c_str());
    std::set<uint32_t> colours;
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
        int const stride = cairo_image_surface_get_stride(image);
        int const width = cairo_image_surface_get_width(image);
        unsigned char const* data = cairo_image_surface_get_data(image);
        for (int y = 0; y < cairo_image_surface_get_height(image) && colours.size() < limit; ++y) {
            auto const* row = reinterpret_cast<uint32_t const*>(data + y * stride);
            for (int x = 0; x < width && colours.size() < limit; ++x)
                if (x == 0 || row[x] != row[x - 1])
                    colours.insert(row[x]);
        }
    }
    cairo_surface_destroy(image);
    return colours.size();
}

// The picture's width and height in pixels; zero when it cannot be read.
inline std::pair<int, int> zvPictureSize(std::string const& png)
{
    cairo_surface_t* const image = cairo_image_surface_create_from_png(png.c_str());
    std::pair<int, int> size;
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS)
        size = {cairo_image_surface_get_width(image), cairo_image_surface_get_height(image)};
    cairo_surface_destroy(image);
    return size;
}

// Whether all of the widget lies inside its window as the window is now
// (not scrolled out of it, nor past its edge).
inline bool zvInSight(GtkWidget* widget)
{
    GtkWidget* const window = gtk_widget_get_toplevel(widget);
    int x = 0;
    int y = 0;
    return gtk_widget_get_mapped(widget) && gtk_widget_translate_coordinates(widget, window, 0, 0, &x, &y) && x >= 0 &&
           y >= 0 && x + gtk_widget_get_allocated_width(widget) <= gtk_widget_get_allocated_width(window) &&
           y + gtk_widget_get_allocated_height(widget) <= gtk_widget_get_allocated_height(window);
}

// How many pixels of the widget's area differ between the picture and the
// window as GTK draws it now (the whole area when they cannot be
// compared): a picture taken before GTK restyled a control whose state
// changed shows the look it had before, a Save that reads as available.
inline std::size_t zvPixelsDrawnOtherwiseNow(std::string const& png, GtkWidget* window, GtkWidget* widget)
{
    int x = 0;
    int y = 0;
    int const width = gtk_widget_get_allocated_width(widget);
    int const height = gtk_widget_get_allocated_height(widget);
    cairo_surface_t* const picture = cairo_image_surface_create_from_png(png.c_str());
    int const pictureWidth = cairo_image_surface_get_width(picture);
    int const pictureHeight = cairo_image_surface_get_height(picture);
    std::size_t differing = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    bool const comparable = cairo_surface_status(picture) == CAIRO_STATUS_SUCCESS &&
                            gtk_widget_translate_coordinates(widget, window, 0, 0, &x, &y) &&
                            pictureWidth == gtk_widget_get_allocated_width(window) &&
                            pictureHeight == gtk_widget_get_allocated_height(window) && x >= 0 && y >= 0 &&
                            x + width <= pictureWidth && y + height <= pictureHeight;
    if (comparable) {
        cairo_surface_t* const now = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pictureWidth, pictureHeight);
        cairo_t* const cr = cairo_create(now);
        gtk_widget_draw(window, cr);
        cairo_destroy(cr);
        cairo_surface_flush(now);
        differing = 0;
        for (int row = y; row < y + height; ++row) {
            auto const* then = reinterpret_cast<uint32_t const*>(cairo_image_surface_get_data(picture) +
                                                                 row * cairo_image_surface_get_stride(picture));
            auto const* drawn = reinterpret_cast<uint32_t const*>(cairo_image_surface_get_data(now) +
                                                                  row * cairo_image_surface_get_stride(now));
            differing += static_cast<std::size_t>(std::count_if(
                then + x, then + x + width, [&](uint32_t const& pixel) { return pixel != drawn[&pixel - then]; }));
        }
        cairo_surface_destroy(now);
    }
    cairo_surface_destroy(picture);
    return differing;
}

inline void zvCollectShownLabels(GtkWidget* widget, std::vector<GtkLabel*>& labels)
{
    if (!gtk_widget_get_visible(widget) || !gtk_widget_get_child_visible(widget))
        return;
    if (GTK_IS_LABEL(widget)) {
        labels.push_back(GTK_LABEL(widget));
        return;
    }
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(
            GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer list) {
                zvCollectShownLabels(child, *static_cast<std::vector<GtkLabel*>*>(list));
            },
            &labels);
}

// Where a label of the window shows the piece of text (a command, a
// fingerprint), with plain or no-break spaces: the label and the bytes of
// the piece in its text; no label when none shows it.
struct ZVShownPiece
{
    GtkLabel* label = nullptr;
    std::size_t start = 0;
    std::size_t end = 0;
};

inline ZVShownPiece zvFindPiece(NSWindow& window, std::string const& piece)
{
    std::string unbroken;
    for (char const c : piece)
        unbroken += c == ' ' ? std::string("\u00a0") : std::string(1, c);
    std::vector<GtkLabel*> labels;
    zvCollectShownLabels(zvGtkWidgetOfWindow(window), labels);
    for (GtkLabel* label : labels) {
        std::string const text = gtk_label_get_text(label);
        for (std::string const& form : {unbroken, piece})
            if (std::size_t const at = text.find(form); at != std::string::npos)
                return {label, at, at + form.size()};
    }
    return {};
}

// The width in pixels of the text alone in the widget's font.
inline int zvTextWidth(GtkWidget* widget, std::string const& text)
{
    PangoLayout* const alone = gtk_widget_create_pango_layout(widget, text.c_str());
    int width = 0;
    pango_layout_get_pixel_size(alone, &width, nullptr);
    g_object_unref(alone);
    return width;
}

// The byte each line of the label's layout starts at, the first line's
// (0) too.
inline std::vector<std::size_t> zvLineStarts(GtkLabel* label)
{
    std::vector<std::size_t> starts;
    for (GSList* line = pango_layout_get_lines_readonly(gtk_label_get_layout(label)); line != nullptr;
         line = line->next)
        starts.push_back(static_cast<std::size_t>(static_cast<PangoLayoutLine*>(line->data)->start_index));
    return starts;
}

// The line of the label's layout that the byte stands on.
inline int zvLineOf(GtkLabel* label, std::size_t index)
{
    int line = 0;
    pango_layout_index_to_line_x(gtk_label_get_layout(label), static_cast<int>(index), FALSE, &line, nullptr);
    return line;
}

// What is wrong with the piece of text (a command, a fingerprint) in the
// window's labels: not shown (with plain or no-break spaces), or broken
// across lines; with mayBreakAtItsSpaces, broken inside one of its words
// (a line may end at a space of its own). Empty when a label shows it
// whole on one line, or so broken.
inline std::string zvPieceFault(NSWindow& window, std::string const& piece, bool mayBreakAtItsSpaces = false)
{
    ZVShownPiece const shown = zvFindPiece(window, piece);
    if (shown.label == nullptr)
        return "not shown: " + piece;
    std::string const text = gtk_label_get_text(shown.label);
    std::size_t word = shown.start;
    while (word < shown.end) {
        std::size_t const space = std::min(text.find(' ', word), text.find("\u00a0", word));
        std::size_t const wordEnd = mayBreakAtItsSpaces ? std::min(space, shown.end) : shown.end;
        if (zvLineOf(shown.label, word) != zvLineOf(shown.label, wordEnd - 1))
            return "broken across lines: " + piece;
        word = wordEnd + (text.compare(wordEnd, 1, " ") == 0 ? 1 : 2);
    }
    return {};
}

// What is wrong with a word too wide for any line of the window's labels
// (a destination's long name): broken after a hyphen of its own, which
// then reads as a word cut at a hyphen the word does not hold. Empty when
// every line it ends on ends at a letter, or it is whole.
inline std::string zvHyphenBreakFault(NSWindow& window, std::string const& word)
{
    ZVShownPiece const shown = zvFindPiece(window, word);
    if (shown.label == nullptr)
        return "not shown: " + word;
    std::string const text = gtk_label_get_text(shown.label);
    for (std::size_t at = text.find('-', shown.start); at + 1 < shown.end; at = text.find('-', at + 1))
        if (zvLineOf(shown.label, at) != zvLineOf(shown.label, at + 1))
            return "broken after its hyphen at " + std::to_string(at - shown.start) + ": " + word;
    return {};
}

// What is wrong with a path that a label of the window shows: broken
// across lines where one line of the label holds it with its quotes, else
// broken but after a slash (at a space of its own it reads as two words).
// Empty when no label shows it.
inline std::string zvPathFault(NSWindow& window, std::string const& path)
{
    ZVShownPiece const shown = zvFindPiece(window, path);
    if (shown.label == nullptr)
        return {};
    // With the marks around it, which a line never parts from it.
    std::string const text = gtk_label_get_text(shown.label);
    char const* const begin = text.c_str();
    char const* const before = g_utf8_find_prev_char(begin, begin + shown.start);
    char const* const after = shown.end < text.size() ? g_utf8_next_char(begin + shown.end) : begin + shown.end;
    std::string const held(before != nullptr ? before : begin + shown.start, after);
    if (zvTextWidth(GTK_WIDGET(shown.label), held) <= gtk_widget_get_allocated_width(GTK_WIDGET(shown.label)))
        return zvPieceFault(window, path);
    for (std::size_t const at : zvLineStarts(shown.label))
        if (at > shown.start && at < shown.end && text[at - 1] != '/')
            return "broken but after a slash: " + path;
    return {};
}

// What the user gets who selects the piece where a label of the window
// shows it and copies it; empty when none shows it.
inline std::string zvCopiedPiece(NSWindow& window, std::string const& piece)
{
    ZVShownPiece const shown = zvFindPiece(window, piece);
    if (shown.label == nullptr)
        return {};
    gchar const* const text = gtk_label_get_text(shown.label);
    gtk_label_select_region(shown.label, static_cast<gint>(g_utf8_pointer_to_offset(text, text + shown.start)),
                            static_cast<gint>(g_utf8_pointer_to_offset(text, text + shown.end)));
    g_signal_emit_by_name(shown.label, "copy-clipboard");
    gchar* const copied = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    std::string const result = copied != nullptr ? copied : "";
    g_free(copied);
    return result;
}

// The widget that stands for the label's view: the nearest one, the label
// itself or a button holding it, with the view's frame as its size request.
inline GtkWidget* zvFramedWidget(GtkWidget* widget)
{
    for (; widget != nullptr; widget = gtk_widget_get_parent(widget)) {
        int width = -1;
        gtk_widget_get_size_request(widget, &width, nullptr);
        if (width > 0)
            return widget;
    }
    return nullptr;
}

// Whether the label names a button (a check box and a radio button are
// ones) or a menu item, which Alt and a letter reach; a table's column title
// and a tab do not take one, nor a button among keyed, which Return or
// Escape presses (a prompt's, whose title the server words).
inline bool zvTakesAccessKey(GtkLabel* label, std::set<GtkWidget*> const& keyed)
{
    for (GtkWidget* widget = GTK_WIDGET(label); widget != nullptr; widget = gtk_widget_get_parent(widget)) {
        if (keyed.contains(widget))
            return false;
        if (GTK_IS_BUTTON(widget))
            return !GTK_IS_TREE_VIEW(gtk_widget_get_parent(widget));
        if (GTK_IS_MENU_ITEM(widget))
            return true;
    }
    return false;
}

// What is wrong with the access keys of the labels: a button or menu item
// without one, two with the same, or a key's name ("取消(_C)") that GTK
// showed as text.
inline std::vector<std::string> zvAccessKeyFaults(std::vector<GtkLabel*> const& labels,
                                                  std::set<GtkWidget*> const& keyed)
{
    std::vector<std::string> faults;
    std::map<guint, std::string> keys;
    for (GtkLabel* label : labels) {
        std::string const text = gtk_label_get_text(label);
        if (text.find("(_") != std::string::npos)
            faults.push_back("access key shown as text: " + text);
        if (text.empty() || !zvTakesAccessKey(label, keyed))
            continue;
        guint const key = gdk_keyval_to_lower(gtk_label_get_mnemonic_keyval(label));
        if (key == GDK_KEY_VoidSymbol) {
            faults.push_back("no access key: " + text);
            continue;
        }
        if (auto const [first, fresh] = keys.emplace(key, text); !fresh)
            faults.push_back("access key of " + first->second + " again: " + text);
    }
    return faults;
}

// What a fault names a widget by: its text, or the first text inside it,
// or its kind.
inline std::string zvWidgetName(GtkWidget* widget)
{
    std::vector<GtkLabel*> labels;
    zvCollectShownLabels(widget, labels);
    return labels.empty() ? G_OBJECT_TYPE_NAME(widget) : gtk_label_get_text(labels.front());
}

// The size the parent was meant to have: its view's frame where it has
// one (a GtkFixed grows to hold a child placed past its frame, and pushes
// what holds it out of shape), else what GTK gave it.
inline void zvIntendedSize(GtkWidget* widget, int& width, int& height)
{
    gtk_widget_get_size_request(widget, &width, &height);
    if (width <= 0)
        width = gtk_widget_get_allocated_width(widget);
    if (height <= 0)
        height = gtk_widget_get_allocated_height(widget);
}

// Each shown widget drawn past its parent's edge, which cuts it off or
// leaves the parent without its border: a page that outgrew its notebook,
// a control past the window's edge, content the window must scroll.
inline void zvCollectOverruns(GtkWidget* widget, GtkWidget* top, std::vector<std::string>& faults)
{
    // A label without text (a check box's without a title) draws nothing.
    bool const blank = GTK_IS_LABEL(widget) && *gtk_label_get_text(GTK_LABEL(widget)) == '\0';
    if (!gtk_widget_get_mapped(widget) || blank)
        return;
    GtkWidget* const parent = gtk_widget_get_parent(widget);
    int x = 0;
    int y = 0;
    int parentX = 0;
    int parentY = 0;
    if (parent != nullptr && gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y) &&
        gtk_widget_translate_coordinates(parent, top, 0, 0, &parentX, &parentY)) {
        constexpr int kSlack = 1;
        int parentWidth = 0;
        int parentHeight = 0;
        zvIntendedSize(parent, parentWidth, parentHeight);
        bool const outside = x < parentX - kSlack || y < parentY - kSlack ||
                             x + gtk_widget_get_allocated_width(widget) > parentX + parentWidth + kSlack ||
                             y + gtk_widget_get_allocated_height(widget) > parentY + parentHeight + kSlack;
        if (outside)
            faults.push_back("outside its parent: " + zvWidgetName(widget));
    }
    if (GTK_IS_CONTAINER(widget)) {
        GList* const children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* item = children; item != nullptr; item = item->next)
            zvCollectOverruns(static_cast<GtkWidget*>(item->data), top, faults);
        g_list_free(children);
    }
}

// Each row of tabs not as tall as the frames leave it: the page under it
// then gets the rest of the notebook, larger than its frame, and the tabs
// keep the desktop's usual height while their text grows with its text
// size, cramped against their underline.
inline void zvCollectShortTabRows(GtkWidget* widget, std::vector<std::string>& faults)
{
    if (!gtk_widget_get_mapped(widget))
        return;
    if (GTK_IS_NOTEBOOK(widget)) {
        GtkNotebook* const notebook = GTK_NOTEBOOK(widget);
        GtkWidget* const page = gtk_notebook_get_nth_page(notebook, gtk_notebook_get_current_page(notebook));
        int height = 0;
        gtk_widget_get_size_request(page, nullptr, &height);
        constexpr int kSlack = 2;
        if (page != nullptr && height > 0 && gtk_widget_get_allocated_height(page) > height + kSlack)
            faults.push_back("tab row shorter than its frames leave it: " + std::to_string(height) + " px page given " +
                             std::to_string(gtk_widget_get_allocated_height(page)) + " px");
    }
    if (GTK_IS_CONTAINER(widget)) {
        GList* const children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* item = children; item != nullptr; item = item->next)
            zvCollectShortTabRows(static_cast<GtkWidget*>(item->data), faults);
        g_list_free(children);
    }
}

// The gap in pixels between a check box's or radio button's mark and its
// title as the button draws them, on the button's middle row: from the
// mark's last drawn pixel to where the title starts; -1 when the button
// has no mark left of its title.
inline int zvMarkGap(GtkWidget* button, GtkWidget* title)
{
    int const width = gtk_widget_get_allocated_width(button);
    int const height = gtk_widget_get_allocated_height(button);
    int titleX = 0;
    int titleY = 0;
    if (width <= 0 || height <= 0 || !gtk_widget_translate_coordinates(title, button, 0, 0, &titleX, &titleY))
        return -1;
    cairo_surface_t* const surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* const cr = cairo_create(surface);
    gtk_widget_draw(button, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    auto const* row = reinterpret_cast<uint32_t const*>(cairo_image_surface_get_data(surface) +
                                                        height / 2 * cairo_image_surface_get_stride(surface));
    int markEnd = -1;
    for (int x = 0; x < std::min(titleX, width); ++x)
        if ((row[x] >> 24) > 0x40)
            markEnd = x + 1;
    cairo_surface_destroy(surface);
    return markEnd < 0 ? -1 : titleX - markEnd;
}

// A check box's or radio button's title drawn against its mark: closer
// than a fifth of its line's height, as the theme's fixed gap is once the
// mark grows with large text.
inline void zvCollectTouchingMarks(std::vector<GtkLabel*> const& labels, std::vector<std::string>& faults)
{
    for (GtkLabel* label : labels) {
        GtkWidget* const button = gtk_widget_get_parent(GTK_WIDGET(label));
        if (!GTK_IS_CHECK_BUTTON(button) || *gtk_label_get_text(label) == '\0')
            continue;
        int lineHeight = 0;
        pango_layout_get_pixel_size(gtk_label_get_layout(label), nullptr, &lineHeight);
        lineHeight /= std::max(pango_layout_get_line_count(gtk_label_get_layout(label)), 1);
        int const gap = zvMarkGap(button, GTK_WIDGET(label));
        if (gap >= 0 && gap * 5 < lineHeight)
            faults.push_back("mark against its title: " + std::string(gtk_label_get_text(label)));
    }
}

// What is wrong with the texts of the window: a label cut with "…", a
// label or button drawn larger than its view's frame (so it runs over its
// neighbours or out of the window), a widget drawn outside its parent, a
// row of tabs shorter than its frames leave it,
// glyphs missing from every font (the boxes drawn in their place), or
// access keys as zvAccessKeyFaults finds them. Empty when every text reads
// whole.
inline std::vector<std::string> zvTextFaults(NSWindow& window)
{
    std::vector<GtkLabel*> labels;
    GtkWidget* const top = zvGtkWidgetOfWindow(window);
    zvCollectShownLabels(top, labels);
    std::set<GtkWidget*> keyed;
    for (NSView* view : window.zvAllViews())
        if (auto* button = dynamic_cast<NSButton*>(view))
            if (button->keyEquivalent() == kZVKeyReturn || button->keyEquivalent() == kZVKeyEscape)
                keyed.insert(zvGtkWidgetOfView(*button));
    std::vector<std::string> faults = zvAccessKeyFaults(labels, keyed);
    zvCollectOverruns(top, top, faults);
    zvCollectShortTabRows(top, faults);
    zvCollectTouchingMarks(labels, faults);
    for (GtkLabel* label : labels) {
        std::string const text = gtk_label_get_text(label);
        if (text.empty())
            continue;
        PangoLayout* const layout = gtk_label_get_layout(label);
        if (pango_layout_is_ellipsized(layout))
            faults.push_back("cut: " + text);
        if (pango_layout_get_unknown_glyphs_count(layout) > 0)
            faults.push_back("no glyphs: " + text);
        GtkWidget* const framed = zvFramedWidget(GTK_WIDGET(label));
        int width = 0;
        int height = 0;
        if (framed == nullptr)
            continue;
        gtk_widget_get_size_request(framed, &width, &height);
        // Buttons keep the theme's height; a wider button covers its neighbour.
        bool const taller = GTK_IS_LABEL(framed) && gtk_widget_get_allocated_height(framed) > height + 2;
        if (gtk_widget_get_allocated_width(framed) > width + 2 || taller)
            faults.push_back("larger than its frame: " + text);
    }
    return faults;
}

// A picture test's suffix for a language folder: "zh-Hans" reads "zhHans",
// since a test name takes no dash.
inline std::string zvLanguageTestName(std::string folder)
{
    std::erase(folder, '-');
    return folder;
}

// The desktop's text sizes the pictures are taken at: as the desktop comes,
// and half as large again (its large text).
inline constexpr double kZVTextScales[] = {1.0, 1.5};

// The desktop's text while the object lives: its default font as the
// desktop comes (Sans 11), scale times as large, as the desktop's text
// scaling sets GTK's resolution.
class ZVScopedTextScale
{
public:
    explicit ZVScopedTextScale(double scale)
    {
        GtkSettings* const settings = gtk_settings_get_default();
        g_object_get(settings, "gtk-xft-dpi", &m_dpi, "gtk-font-name", &m_font, nullptr);
        g_object_set(settings, "gtk-font-name", kDesktopFont, nullptr);
        g_object_set(settings, "gtk-xft-dpi", static_cast<gint>(m_dpi * scale), nullptr);
    }
    ~ZVScopedTextScale()
    {
        g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", m_dpi, "gtk-font-name", m_font, nullptr);
        g_free(m_font);
    }
    ZVScopedTextScale(ZVScopedTextScale const&) = delete;
    ZVScopedTextScale& operator=(ZVScopedTextScale const&) = delete;

    static constexpr char const* kDesktopFont = "Sans 11";

private:
    gint m_dpi = 0;
    gchar* m_font = nullptr;
};

// The smallest screen the windows are made for: a laptop's 1366×768, less
// the desktop's top bar and a window manager's title bar above the window.
inline constexpr int kZVLaptopWidth = 1366;
inline constexpr int kZVLaptopHeight = 768;
inline constexpr int kZVTopBarHeight = 32;
inline constexpr int kZVTitleBarHeight = 40;

// What of the window does not fit that screen without scrolling: its
// content at its natural size, with its menu bar. Empty when it fits.
inline std::vector<std::string> zvLaptopScreenFaults(NSWindow& window)
{
    GtkWidget* const content = zvGtkWidgetOfView(window.contentView());
    if (content == nullptr)
        return {"never shown"};
    GtkRequisition natural;
    gtk_widget_get_preferred_size(content, nullptr, &natural);
    int menuHeight = 0;
    if (GtkWidget* const menuBar = zvGtkMenuBarOfWindow(window))
        gtk_widget_get_preferred_height(menuBar, nullptr, &menuHeight);
    int const height = natural.height + menuHeight + kZVTitleBarHeight;
    std::vector<std::string> faults;
    if (natural.width > kZVLaptopWidth)
        faults.push_back("wider than the screen: " + std::to_string(natural.width) + " px");
    if (height > kZVLaptopHeight - kZVTopBarHeight)
        faults.push_back("taller than the screen: " + std::to_string(height) + " px with its title bar");
    return faults;
}

// Where a language's pictures at a text scale go: "de", "de@1.5x".
inline std::string zvScaledFolder(std::string const& folder, double scale)
{
    return scale == 1.0 ? folder : folder + "@" + std::to_string(scale).substr(0, 3) + "x";
}

// A picture test's suffix for a language at a text scale: "de", "deLargeText".
inline std::string zvScaledTestName(std::string const& folder, double scale)
{
    return zvLanguageTestName(folder) + (scale == 1.0 ? "" : "LargeText");
}

} // namespace zvtest
