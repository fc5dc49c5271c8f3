#include "ZVGtkViews_gtk.h"

#include "NSControl.h"
#include "NSTableView.h"
#include "NSWindow.h"
#include "ZVGtkMenus_gtk.h"
#include "ZVNoBreakSpace.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

// The text size, in pixels, that the model's frames leave room for.
constexpr double kZVFramesTextPixels = 11;

// The desktop font's size in pixels; a size in points counts at the
// screen's resolution, in which GTK has the text scaling (gtk-xft-dpi,
// GDK_DPI_SCALE).
double zvDesktopTextPixels()
{
    gchar* name = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-font-name", &name, nullptr);
    PangoFontDescription* font = pango_font_description_from_string(name != nullptr ? name : "");
    g_free(name);
    double size = pango_font_description_get_size(font) / static_cast<double>(PANGO_SCALE);
    if (!pango_font_description_get_size_is_absolute(font)) {
        double const dpi = gdk_screen_get_resolution(gdk_screen_get_default());
        size *= (dpi > 0 ? dpi : 96) / 72;
    }
    pango_font_description_free(font);
    return size;
}

} // namespace

double zvGtkTextScale()
{
    // Smaller text leaves the frames as they are: the theme's fixed parts
    // (check marks, paddings) would not shrink with them.
    return std::max(1.0, zvDesktopTextPixels() / kZVFramesTextPixels);
}

int zvGtkScaled(CGFloat length)
{
    return static_cast<int>(std::lround(std::max<CGFloat>(length, 0) * zvGtkTextScale()));
}

ZVGtkViewData::ZVGtkViewData(NSView& view_, GtkWidget* outer_, GtkWidget* inner_, GtkWidget* container_)
    : view(view_), outer(outer_), inner(inner_), container(container_)
{
    g_object_ref_sink(outer);
}

ZVGtkViewData::~ZVGtkViewData()
{
    // Handlers go first: destroying widgets may emit signals into a view
    // that is being freed.
    for (GObject* object : m_connected) {
        g_signal_handlers_disconnect_by_data(object, this);
        g_object_unref(object);
    }
    if (colour != nullptr) {
        g_object_unref(colour);
    }
    gtk_widget_destroy(outer);
    g_object_unref(outer);
}

void ZVGtkViewData::connect(gpointer instance, char const* signal, GCallback handler, bool after)
{
    g_signal_connect_data(instance, signal, handler, this, nullptr, after ? G_CONNECT_AFTER : GConnectFlags(0));
    m_connected.push_back(G_OBJECT(g_object_ref(instance)));
}

ZVGtkViewData* zvGtkViewData(NSView& view)
{
    return dynamic_cast<ZVGtkViewData*>(view.zvBackendData.get());
}

namespace {

int zvPixels(CGFloat value)
{
    return static_cast<int>(std::lround(std::max<CGFloat>(value, 0)));
}

ZVGtkViewData* zvDataOf(gpointer pointer)
{
    return static_cast<ZVGtkViewData*>(pointer);
}

// Runs the user's operation on the model, then shows the model again (a
// refused edit puts the old text back). The operation may close the window
// and free the view and this data, so only a view still alive is synced.
template <typename Operation>
void zvUserOperation(ZVGtkViewData* data, Operation operation)
{
    if (data->syncing) {
        return;
    }
    std::weak_ptr<NSView> alive = data->view.weak_from_this();
    operation();
    std::shared_ptr<NSView> view = alive.lock();
    if (view != nullptr && zvGtkViewData(*view) != nullptr) {
        zvGtkSyncView(*view);
    }
}

// --- the user's signals -------------------------------------------------

void zvOnButtonClicked(GtkButton*, gpointer pointer)
{
    ZVGtkViewData* data = zvDataOf(pointer);
    auto& button = static_cast<NSButton&>(data->view);
    zvUserOperation(data, [&button] { button.performClick(); });
}

void zvOnEntryChanged(GtkEditable* editable, gpointer pointer)
{
    ZVGtkViewData* data = zvDataOf(pointer);
    auto& field = static_cast<NSTextField&>(data->view);
    std::string text = gtk_entry_get_text(GTK_ENTRY(editable));
    if (text != field.stringValue()) {
        zvUserOperation(data, [&field, &text] { field.zvUserEdit(text); });
    }
}

gboolean zvOnEntryFocusIn(GtkWidget*, GdkEvent*, gpointer pointer)
{
    ZVGtkViewData* data = zvDataOf(pointer);
    auto& field = static_cast<NSTextField&>(data->view);
    if (!data->syncing && !field.zvIsBeingEdited()) {
        field.selectText();
    }
    return FALSE;
}

void zvOnComboChanged(GtkComboBox* box, gpointer pointer)
{
    ZVGtkViewData* data = zvDataOf(pointer);
    auto& combo = static_cast<NSComboBox&>(data->view);
    gint index = gtk_combo_box_get_active(box);
    if (index >= 0 && index != combo.indexOfSelectedItem()) {
        zvUserOperation(data, [&combo, index] { combo.zvUserChooseItem(index); });
        return;
    }
    std::string text = gtk_entry_get_text(GTK_ENTRY(data->inner));
    if (index < 0 && text != combo.stringValue()) {
        zvUserOperation(data, [&combo, &text] { combo.zvUserEdit(text); });
    }
}

void zvOnPopUpChanged(GtkComboBox* box, gpointer pointer)
{
    ZVGtkViewData* data = zvDataOf(pointer);
    auto& popUp = static_cast<NSPopUpButton&>(data->view);
    gint index = gtk_combo_box_get_active(box);
    if (index >= 0 && index != popUp.indexOfSelectedItem()) {
        zvUserOperation(data, [&popUp, index] { popUp.zvUserChooseItem(index); });
    }
}

// GTK also switches pages while it takes a notebook apart, when the view
// is no longer a tab view but what remains of one: nothing to tell then.
void zvOnPageSwitched(GtkNotebook*, GtkWidget*, guint index, gpointer pointer)
{
    ZVGtkViewData* data = zvDataOf(pointer);
    auto* const tabs = dynamic_cast<NSTabView*>(&data->view);
    auto const page = static_cast<NSInteger>(index);
    if (tabs != nullptr && page != tabs->indexOfSelectedTabViewItem()) {
        zvUserOperation(data, [tabs, page] { tabs->selectTabViewItemAtIndex(page); });
    }
}

void zvOnRadioToggled(GtkToggleButton* radio, gpointer pointer)
{
    ZVGtkViewData* data = zvDataOf(pointer);
    auto& matrix = static_cast<NSMatrix&>(data->view);
    auto row = static_cast<NSInteger>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(radio), "zv-row")));
    if (!gtk_toggle_button_get_active(radio) || row == matrix.selectedRow()) {
        return;
    }
    NSInteger tag = matrix.cells()[static_cast<std::size_t>(row)].tag;
    zvUserOperation(data, [&matrix, tag] { matrix.zvUserChooseCell(tag); });
}

NSInteger zvSelectedTableRow(GtkTreeSelection* selection)
{
    GtkTreeModel* model = nullptr;
    GtkTreeIter iter;
    if (!gtk_tree_selection_get_selected(selection, &model, &iter)) {
        return -1;
    }
    GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
    NSInteger row = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    return row;
}

void zvOnTableSelectionChanged(GtkTreeSelection* selection, gpointer pointer)
{
    ZVGtkViewData* data = zvDataOf(pointer);
    auto& table = static_cast<NSTableView&>(data->view);
    NSInteger row = zvSelectedTableRow(selection);
    if (row >= 0 && row != table.selectedRow()) {
        zvUserOperation(data, [&table, row] { table.zvUserClickRow(row); });
    }
}

void zvOnTableRowActivated(GtkTreeView*, GtkTreePath* path, GtkTreeViewColumn*, gpointer pointer)
{
    ZVGtkViewData* data = zvDataOf(pointer);
    auto& table = static_cast<NSTableView&>(data->view);
    NSInteger row = gtk_tree_path_get_indices(path)[0];
    zvUserOperation(data, [&table, row] { table.zvUserDoubleClickRow(row); });
}

// --- making the widgets ---------------------------------------------------

std::unique_ptr<ZVGtkViewData> zvMakeContainerData(NSView& view)
{
    GtkWidget* fixed = gtk_fixed_new();
    return std::make_unique<ZVGtkViewData>(view, fixed, fixed, fixed);
}

std::unique_ptr<ZVGtkViewData> zvMakeBoxData(NSView& view)
{
    auto data = zvMakeContainerData(view);
    GtkWidget* frame = gtk_frame_new(nullptr);
    gtk_fixed_put(GTK_FIXED(data->container), frame, 0, 0);
    gtk_widget_show(frame);
    data->parts.push_back(frame);
    return data;
}

std::unique_ptr<ZVGtkViewData> zvMakeButtonData(NSButton& button)
{
    GtkWidget* widget = nullptr;
    switch (button.buttonType()) {
    case NSButtonTypeSwitch:
        widget = gtk_check_button_new();
        break;
    case NSButtonTypeRadio:
        widget = gtk_radio_button_new(nullptr);
        break;
    default:
        widget = gtk_button_new();
        break;
    }
    gtk_button_set_use_underline(GTK_BUTTON(widget), TRUE);
    auto data = std::make_unique<ZVGtkViewData>(button, widget, widget, nullptr);
    data->connect(widget, "clicked", G_CALLBACK(zvOnButtonClicked));
    return data;
}

// Fields and labels (neither editable nor bordered) differ in GTK.
std::unique_ptr<ZVGtkViewData> zvMakeTextFieldData(NSTextField& field)
{
    if (!field.isEditable() && !field.isBordered()) {
        GtkWidget* label = gtk_label_new(nullptr);
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        gtk_label_set_yalign(GTK_LABEL(label), 0);
        return std::make_unique<ZVGtkViewData>(field, label, label, nullptr);
    }
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_width_chars(GTK_ENTRY(entry), 0);
    auto data = std::make_unique<ZVGtkViewData>(field, entry, entry, nullptr);
    data->connect(entry, "changed", G_CALLBACK(zvOnEntryChanged));
    data->connect(entry, "focus-in-event", G_CALLBACK(zvOnEntryFocusIn));
    return data;
}

std::unique_ptr<ZVGtkViewData> zvMakeComboBoxData(NSComboBox& combo)
{
    GtkWidget* box = gtk_combo_box_text_new_with_entry();
    GtkWidget* entry = gtk_bin_get_child(GTK_BIN(box));
    gtk_entry_set_width_chars(GTK_ENTRY(entry), 0);
    gtk_widget_show(entry);
    auto data = std::make_unique<ZVGtkViewData>(combo, box, entry, nullptr);
    data->connect(box, "changed", G_CALLBACK(zvOnComboChanged));
    data->connect(entry, "focus-in-event", G_CALLBACK(zvOnEntryFocusIn));
    return data;
}

std::unique_ptr<ZVGtkViewData> zvMakePopUpData(NSPopUpButton& popUp)
{
    GtkWidget* box = gtk_combo_box_text_new();
    auto data = std::make_unique<ZVGtkViewData>(popUp, box, box, nullptr);
    data->connect(box, "changed", G_CALLBACK(zvOnPopUpChanged));
    return data;
}

// The pages are the notebook's own children, not placed in a container.
std::unique_ptr<ZVGtkViewData> zvMakeTabViewData(NSTabView& tabs)
{
    GtkWidget* notebook = gtk_notebook_new();
    auto data = std::make_unique<ZVGtkViewData>(tabs, notebook, notebook, nullptr);
    data->connect(notebook, "switch-page", G_CALLBACK(zvOnPageSwitched), true);
    return data;
}

std::unique_ptr<ZVGtkViewData> zvMakeTableData(NSTableView& table)
{
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_IN);
    GtkWidget* tree = gtk_tree_view_new();
    gtk_container_add(GTK_CONTAINER(scrolled), tree);
    gtk_widget_show(tree);
    auto data = std::make_unique<ZVGtkViewData>(table, scrolled, tree, nullptr);
    data->connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(tree)), "changed", G_CALLBACK(zvOnTableSelectionChanged));
    data->connect(tree, "row-activated", G_CALLBACK(zvOnTableRowActivated));
    return data;
}

std::unique_ptr<ZVGtkViewData> zvMakeViewData(NSView& view)
{
    if (auto* button = dynamic_cast<NSButton*>(&view)) {
        return zvMakeButtonData(*button);
    }
    if (auto* combo = dynamic_cast<NSComboBox*>(&view)) {
        return zvMakeComboBoxData(*combo);
    }
    if (auto* field = dynamic_cast<NSTextField*>(&view)) {
        return zvMakeTextFieldData(*field);
    }
    if (auto* popUp = dynamic_cast<NSPopUpButton*>(&view)) {
        return zvMakePopUpData(*popUp);
    }
    if (auto* table = dynamic_cast<NSTableView*>(&view)) {
        return zvMakeTableData(*table);
    }
    if (auto* tabs = dynamic_cast<NSTabView*>(&view)) {
        return zvMakeTabViewData(*tabs);
    }
    if (dynamic_cast<NSImageView*>(&view) != nullptr) {
        GtkWidget* image = gtk_image_new();
        return std::make_unique<ZVGtkViewData>(view, image, image, nullptr);
    }
    if (dynamic_cast<NSBox*>(&view) != nullptr) {
        return zvMakeBoxData(view);
    }
    // Matrices and plain views hold their cells or subviews in a GtkFixed.
    return zvMakeContainerData(view);
}

ZVGtkViewData& zvEnsureViewData(NSView& view)
{
    if (zvGtkViewData(view) == nullptr) {
        view.zvBackendData = zvMakeViewData(view);
    }
    return *zvGtkViewData(view);
}

// --- writing the model into the widgets -------------------------------------

void zvSyncColour(ZVGtkViewData& data, NSColor const* colour)
{
    std::string rule;
    if (colour != nullptr) {
        char text[96];
        std::snprintf(text, sizeof text, "* { color: rgba(%d,%d,%d,%.3f); }", zvPixels(colour->redComponent() * 255),
                      zvPixels(colour->greenComponent() * 255), zvPixels(colour->blueComponent() * 255),
                      colour->alphaComponent());
        rule = text;
    }
    if (rule == data.colourRule) {
        return;
    }
    if (data.colour == nullptr) {
        data.colour = gtk_css_provider_new();
        gtk_style_context_add_provider(gtk_widget_get_style_context(data.inner), GTK_STYLE_PROVIDER(data.colour),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    gtk_css_provider_load_from_data(data.colour, rule.c_str(), -1, nullptr);
    data.colourRule = rule;
}

void zvSyncEntryText(GtkWidget* entry, std::string const& text)
{
    if (text != gtk_entry_get_text(GTK_ENTRY(entry))) {
        gtk_entry_set_text(GTK_ENTRY(entry), text.c_str());
    }
}

// The picture at the file's size grown as the frames grow with the text,
// so that it fills the frame it was made for.
GdkPixbuf* zvScaledPicture(std::string const& path)
{
    GdkPixbuf* picture = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    if (picture == nullptr || zvGtkTextScale() == 1.0) {
        return picture;
    }
    GdkPixbuf* scaled =
        gdk_pixbuf_scale_simple(picture, std::max(zvGtkScaled(gdk_pixbuf_get_width(picture)), 1),
                                std::max(zvGtkScaled(gdk_pixbuf_get_height(picture)), 1), GDK_INTERP_BILINEAR);
    g_object_unref(picture);
    return scaled;
}

void zvSyncButtonImage(NSButton& button, ZVGtkViewData& data)
{
    std::string path = button.image() != nullptr ? button.image()->zvPath() : std::string();
    if (path == data.imagePath) {
        return;
    }
    GdkPixbuf* picture = path.empty() ? nullptr : zvScaledPicture(path);
    gtk_button_set_image(GTK_BUTTON(data.inner), picture != nullptr ? gtk_image_new_from_pixbuf(picture) : nullptr);
    if (picture != nullptr) {
        g_object_unref(picture);
    }
    gtk_button_set_always_show_image(GTK_BUTTON(data.inner), !path.empty());
    data.imagePath = path;
}

// A button's title with its access key: its first letter not yet taken, or
// for a title without one (a server's Chinese) a digit not yet taken, named
// as GTK's own translations name a letter, "可计费(_1)". A button that
// Return or Escape presses needs none.
std::string zvButtonMnemonicLabel(NSButton const& button, std::string& taken)
{
    std::size_t const before = taken.size();
    std::string label = zvGtkMnemonicLabel(button.title(), taken);
    if (taken.size() > before || button.title().empty() || !button.keyEquivalent().empty()) {
        return label;
    }
    for (char digit = '1'; digit <= '9'; ++digit) {
        if (taken.find(digit) == std::string::npos) {
            taken += digit;
            return label + "(_" + digit + ")";
        }
    }
    return label;
}

// The access keys the buttons and radio cells before the view in its window
// took: each takes its first letter not yet taken, so that Alt and a letter
// reaches every one of them.
std::string zvTakenAccessKeys(NSView& upTo)
{
    std::string taken;
    NSWindow* window = upTo.window();
    if (window == nullptr) {
        return taken;
    }
    for (NSView* view : window->zvAllViews()) {
        if (view == &upTo) {
            break;
        }
        if (auto* button = dynamic_cast<NSButton*>(view)) {
            zvButtonMnemonicLabel(*button, taken);
        } else if (auto* matrix = dynamic_cast<NSMatrix*>(view)) {
            for (NSButtonCell const& cell : matrix->cells()) {
                zvGtkMnemonicLabel(cell.title, taken);
            }
        }
    }
    return taken;
}

std::string zvButtonLabel(NSButton& button)
{
    std::string taken = zvTakenAccessKeys(button);
    return zvButtonMnemonicLabel(button, taken);
}

// The radio cells' titles with their access keys, each cell taking its own
// before the next.
std::vector<std::string> zvMatrixLabels(NSMatrix& matrix)
{
    std::string taken = zvTakenAccessKeys(matrix);
    std::vector<std::string> labels;
    for (NSButtonCell const& cell : matrix.cells()) {
        labels.push_back(zvGtkMnemonicLabel(cell.title, taken));
    }
    return labels;
}

void zvSyncButton(NSButton& button, ZVGtkViewData& data)
{
    std::string const text = zvButtonLabel(button);
    gchar const* label = gtk_button_get_label(GTK_BUTTON(data.inner));
    if (label == nullptr || text != label) {
        gtk_button_set_label(GTK_BUTTON(data.inner), text.c_str());
    }
    zvSyncButtonImage(button, data);
    // The button Return presses looks it, as the desktop's dialogs show it.
    GtkStyleContext* style = gtk_widget_get_style_context(data.inner);
    if (button.keyEquivalent() == kZVKeyReturn) {
        gtk_style_context_add_class(style, GTK_STYLE_CLASS_SUGGESTED_ACTION);
    } else {
        gtk_style_context_remove_class(style, GTK_STYLE_CLASS_SUGGESTED_ACTION);
    }
    if (button.hasDestructiveAction()) {
        gtk_style_context_add_class(style, GTK_STYLE_CLASS_DESTRUCTIVE_ACTION);
    } else {
        gtk_style_context_remove_class(style, GTK_STYLE_CLASS_DESTRUCTIVE_ACTION);
    }
    if (GTK_IS_TOGGLE_BUTTON(data.inner)) {
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(data.inner), button.state() == NSControlStateValueOn);
    }
}

// How many characters of the widget's font fit the width, as GtkLabel
// counts them for its width in characters.
int zvCharsInWidth(GtkWidget* widget, int width)
{
    PangoContext* context = gtk_widget_get_pango_context(widget);
    PangoFontMetrics* metrics = pango_context_get_metrics(context, pango_context_get_font_description(context),
                                                          pango_context_get_language(context));
    int charWidth = std::max(pango_font_metrics_get_approximate_char_width(metrics),
                             pango_font_metrics_get_approximate_digit_width(metrics));
    pango_font_metrics_unref(metrics);
    return std::max(1, width * PANGO_SCALE / std::max(charWidth, 1));
}

// A word of ASCII letters with a hyphen, a slash, a dot, a colon or an at
// sign in it is a command, a path or an address (a server's name, with its
// port) that a reader copies or types, and so is a path from the root or
// the home folder in any script; words joined by no-break spaces were
// joined to be read as one (a command, a fingerprint in groups): a line
// never breaks inside either.
bool zvKeptWhole(std::string const& word)
{
    if (word.find(kZVNoBreakSpace) != std::string::npos || word.starts_with('/') || word.starts_with("~/")) {
        return true;
    }
    bool const ascii = std::all_of(word.begin(), word.end(), [](char c) { return g_ascii_isgraph(c); });
    return ascii && word.find_first_of("-/.:@") != std::string::npos;
}

// What stands around a word that is no part of it: the quotes of any
// language, letters of other scripts (Chinese runs up to a path or a
// command without a space) and, after it, the sentence's punctuation.
bool zvAroundAWord(std::string const& text, std::size_t at, bool before)
{
    return !g_ascii_isgraph(text[at]) || std::strchr(before ? "\"'(" : "\"').,;:!?", text[at]) != nullptr;
}

// What a line never parts from a word beside it: an opening quote or
// bracket before it; after it, a closing one or the sentence's
// punctuation; a no-break space either side. (A colon before it holds to
// the word before the colon, not to it.)
bool zvHoldsToAWord(char const* at, bool before)
{
    gunichar const c = g_utf8_get_char(at);
    if (c == 0xA0 || c == '"' || c == '\'') {
        return true;
    }
    switch (g_unichar_type(c)) {
    case G_UNICODE_INITIAL_PUNCTUATION:
    case G_UNICODE_FINAL_PUNCTUATION:
        return true;
    case G_UNICODE_OPEN_PUNCTUATION:
        return before;
    case G_UNICODE_CLOSE_PUNCTUATION:
    case G_UNICODE_OTHER_PUNCTUATION:
        return !before;
    default:
        return false;
    }
}

// A label shows the model's no-break spaces that join words as plain ones
// (zvWithPlainJoins) and keeps the words they join on one line by Pango's
// attribute alone (zvKeepWordsWhole): a reader who copies a command from
// an alert gets one a shell can run. Those of the language's typography
// stay, and Pango ends no line beside them.
// Where a byte of the model's text stands in the shown text.
guint zvShownIndex(std::string const& text, std::size_t index)
{
    std::size_t joins = 0;
    for (std::size_t at = text.find(kZVNoBreakSpace); at < index; at = text.find(kZVNoBreakSpace, at + 2)) {
        joins += zvNoBreakSpaceJoinsWords(text, at) ? 1 : 0;
    }
    return static_cast<guint>(index - joins);
}

// Whether the piece of the model's text fits on one line of the label.
using ZVFitsOnALine = std::function<bool(std::string const&)>;

// A word in the model's text: what is read as the word (a command, a
// path, a fingerprint), in [first, last), and with what holds to it, in
// [outerFirst, outerLast).
struct ZVWord
{
    std::size_t first;
    std::size_t last;
    std::size_t outerFirst;
    std::size_t outerLast;
};

// Chinese runs on after a path or a command without a space: the
// ideographic and full-width punctuation that follows it (a colon, a full
// stop) ends the word, which no path or command holds.
std::size_t zvRunningTextEnd(std::string const& text, std::size_t first, std::size_t last)
{
    char const* const begin = text.c_str();
    for (char const* at = begin + first; at < begin + last; at = g_utf8_next_char(at)) {
        gunichar const c = g_utf8_get_char(at);
        if ((c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFF65)) {
            return static_cast<std::size_t>(at - begin);
        }
    }
    return last;
}

// A quotation mark of any language, opening or closing.
bool zvIsQuote(gunichar c)
{
    return c == '"' || c == '\'' || c == 0xAB || c == 0xBB || c == 0x2039 || c == 0x203A ||
           (c >= 0x2018 && c <= 0x201F) || (c >= 0x300C && c <= 0x300F);
}

// Where what holds to a word that starts at first begins: its opening
// quotes and brackets, and a letter before a quotation mark too (a line
// breaks on neither side of one, and Chinese runs up to it).
std::size_t zvHeldFrom(std::string const& text, std::size_t start, std::size_t first)
{
    char const* const begin = text.c_str();
    std::size_t at = first;
    while (char const* before = g_utf8_find_prev_char(begin + start, begin + at)) {
        bool const besideAQuote = at < first && zvIsQuote(g_utf8_get_char(begin + at));
        if (!besideAQuote && !zvHoldsToAWord(before, true)) {
            break;
        }
        at = static_cast<std::size_t>(before - begin);
    }
    return at;
}

// Where what holds to a word that ends at last ends, before end: its
// closing quotes and brackets, the sentence's punctuation, and a letter
// after a quotation mark too.
std::size_t zvHeldTo(std::string const& text, std::size_t last, std::size_t end)
{
    char const* const begin = text.c_str();
    std::size_t at = last;
    while (at < end) {
        char const* const here = begin + at;
        bool const besideAQuote = at > last && zvIsQuote(g_utf8_get_char(g_utf8_find_prev_char(begin, here)));
        if (!besideAQuote && !zvHoldsToAWord(here, false)) {
            break;
        }
        at = static_cast<std::size_t>(g_utf8_next_char(here) - begin);
    }
    return at;
}

// The word in the bytes [start, end) of the text, parted from the rest by
// spaces or line ends.
ZVWord zvWordIn(std::string const& text, std::size_t start, std::size_t end)
{
    ZVWord word{start, end, start, end};
    while (word.first < word.last && zvAroundAWord(text, word.first, true)) {
        ++word.first;
    }
    word.last = zvRunningTextEnd(text, word.first, word.last);
    while (word.last > word.first && zvAroundAWord(text, word.last - 1, false)) {
        --word.last;
    }
    word.outerFirst = zvHeldFrom(text, start, word.first);
    word.outerLast = zvHeldTo(text, word.last, end);
    return word;
}

// The attribute over the bytes [start, end) of the model's text.
void zvAddAttribute(PangoAttrList* attributes, PangoAttribute* attribute, std::string const& text, std::size_t start,
                    std::size_t end)
{
    attribute->start_index = zvShownIndex(text, start);
    attribute->end_index = zvShownIndex(text, end);
    pango_attr_list_insert(attributes, attribute);
}

// Keeps the word on one line, with what holds to it where that fits too.
// A word too wide for the line breaks where it must, without a hyphen
// that a reader would copy or type: false then.
bool zvKeepWordWhole(PangoAttrList* attributes, std::string const& text, ZVWord const& word, ZVFitsOnALine const& fits)
{
    if (word.first == word.last) {
        return true;
    }
    if (fits(text.substr(word.outerFirst, word.outerLast - word.outerFirst))) {
        zvAddAttribute(attributes, pango_attr_allow_breaks_new(FALSE), text, word.outerFirst, word.outerLast);
        return true;
    }
    bool const whole = fits(text.substr(word.first, word.last - word.first));
    zvAddAttribute(attributes, whole ? pango_attr_allow_breaks_new(FALSE) : pango_attr_insert_hyphens_new(FALSE), text,
                   word.first, word.last);
    return whole;
}

// A word of a command too wide for any line (a destination's name of a
// hundred characters at large text) breaks where it must, but never
// after a hyphen of its own: a line ending in one reads as a word cut at
// a hyphen that is not in the name, and the name as two.
void zvKeepHyphensInside(PangoAttrList* attributes, std::string const& text, ZVWord const& word)
{
    for (std::size_t hyphen = text.find('-', word.first); hyphen < word.last - 1; hyphen = text.find('-', hyphen + 1)) {
        auto const next = static_cast<std::size_t>(g_utf8_next_char(text.c_str() + hyphen + 1) - text.c_str());
        zvAddAttribute(attributes, pango_attr_allow_breaks_new(FALSE), text, hyphen, next);
    }
}

// Words joined by no-break spaces, in [start, end), too wide for one line
// together: they break at those spaces only, each word kept whole.
void zvKeepJoinedWordsWhole(PangoAttrList* attributes, std::string const& text, std::size_t start, std::size_t end,
                            ZVFitsOnALine const& fits)
{
    while (start < end) {
        std::size_t const join = std::min(text.find(kZVNoBreakSpace, start), end);
        ZVWord const word = zvWordIn(text, start, join);
        if (!zvKeepWordWhole(attributes, text, word, fits)) {
            zvKeepHyphensInside(attributes, text, word);
        }
        start = join + 2;
    }
}

// A path too wide for the line breaks after its slashes: a part of it with
// a space in it ("Application Support") stays on one line where that fits,
// so that it never reads as two words.
void zvKeepPathPartsWhole(PangoAttrList* attributes, std::string const& text, ZVWord const& word,
                          ZVFitsOnALine const& fits)
{
    std::size_t space = text.find(' ', word.first);
    while (space < word.last) {
        std::size_t const first = std::max(word.first, text.rfind('/', space) + 1);
        std::size_t const last = std::min(text.find('/', space), word.last);
        if (fits(text.substr(first, last - first))) {
            zvAddAttribute(attributes, pango_attr_allow_breaks_new(FALSE), text, first, last);
        }
        space = text.find(' ', last);
    }
}

// A path in quotes is one word, spaces and all ("/Library/Application
// Support/..."): where the word in [start, end) opens one, the end of the
// word that closes it, else end.
std::size_t zvQuotedPathEnd(std::string const& text, std::size_t start, std::size_t end)
{
    char const* const begin = text.c_str();
    for (char const* at = begin + start; at < begin + end; at = g_utf8_next_char(at)) {
        if (!zvIsQuote(g_utf8_get_char(at))) {
            continue;
        }
        char const* path = g_utf8_next_char(at);
        path = g_utf8_get_char(path) == 0xA0 ? g_utf8_next_char(path) : path;
        if (*path != '/' && std::strncmp(path, "~/", 2) != 0) {
            continue;
        }
        for (char const* close = path; *close != '\0' && *close != '\n'; close = g_utf8_next_char(close)) {
            if (zvIsQuote(g_utf8_get_char(close))) {
                return std::max(end, std::min(text.find_first_of(" \n", close - begin), text.size()));
            }
        }
    }
    return end;
}

// The words are what spaces and line ends part, but for a quoted path. The
// attributes index the shown text.
void zvKeepWordsWhole(PangoAttrList* attributes, std::string const& text, ZVFitsOnALine const& fits)
{
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t const end = zvQuotedPathEnd(text, start, std::min(text.find_first_of(" \n", start), text.size()));
        ZVWord const word = zvWordIn(text, start, end);
        std::string const read = text.substr(word.first, word.last - word.first);
        if (zvKeptWhole(read) && !zvKeepWordWhole(attributes, text, word, fits)) {
            if (read.find(kZVNoBreakSpace) != std::string::npos) {
                zvKeepJoinedWordsWhole(attributes, text, start, end, fits);
            } else {
                zvKeepPathPartsWhole(attributes, text, word, fits);
            }
        }
        start = end + 1;
    }
}

// The font's size and weight where they are not the desktop's.
PangoAttrList* zvFontAttributes(NSFont const& font)
{
    PangoAttrList* attributes = pango_attr_list_new();
    if (font.bold) {
        pango_attr_list_insert(attributes, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    }
    if (font.pointSize != NSFont::kSystemFontSize) {
        pango_attr_list_insert(attributes, pango_attr_scale_new(font.pointSize / NSFont::kSystemFontSize));
    }
    return attributes;
}

// The width in pixels of the model's text on one line of the widget's font.
int zvLineWidth(GtkWidget* widget, std::string const& text, NSFont const& font)
{
    PangoLayout* layout = gtk_widget_create_pango_layout(widget, zvWithPlainJoins(text).c_str());
    PangoAttrList* attributes = zvFontAttributes(font);
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);
    int width = 0;
    pango_layout_get_pixel_size(layout, &width, nullptr);
    g_object_unref(layout);
    return width;
}

// The label's font, and for a label that wraps its lines, at most
// lineWidth pixels wide, the words kept whole that fit there.
PangoAttrList* zvLabelAttributes(GtkWidget* label, std::string const& text, NSFont const& font, int lineWidth,
                                 bool wraps)
{
    PangoAttrList* attributes = zvFontAttributes(font);
    if (wraps) {
        zvKeepWordsWhole(attributes, text,
                         [&](std::string const& piece) { return zvLineWidth(label, piece, font) <= lineWidth; });
    }
    return attributes;
}

// A wrapping label breaks its lines within the frame's width: it asks for
// as many characters as fit there, no fewer (the height GTK gives it is
// measured at its narrowest) and no more. Otherwise one line is cut to the
// frame as the model's label is; several lines stand as written.
void zvConfigureLabel(GtkLabel* label, std::string const& text, CGFloat width, NSFont const& font, bool wraps)
{
    int chars = wraps ? zvCharsInWidth(GTK_WIDGET(label), zvGtkScaled(width)) : -1;
    gtk_label_set_line_wrap(label, wraps);
    gtk_label_set_line_wrap_mode(label, PANGO_WRAP_WORD_CHAR);
    gtk_label_set_width_chars(label, chars);
    gtk_label_set_max_width_chars(label, chars);
    bool cut = !wraps && text.find('\n') == std::string::npos;
    gtk_label_set_ellipsize(label, cut ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);
    // A one-line label sits in the middle of its frame, as a field's text
    // does in its own: a label beside a field shares the field's baseline.
    gtk_label_set_yalign(label, cut ? 0.5F : 0.0F);
    if (std::string const shown = zvWithPlainJoins(text); shown != gtk_label_get_text(label)) {
        gtk_label_set_text(label, shown.c_str());
    }
    PangoAttrList* attributes = zvLabelAttributes(GTK_WIDGET(label), text, font, zvGtkScaled(width), wraps);
    gtk_label_set_attributes(label, attributes);
    pango_attr_list_unref(attributes);
}

void zvSyncLabel(NSTextField& field, ZVGtkViewData& data)
{
    GtkLabel* label = GTK_LABEL(data.inner);
    zvConfigureLabel(label, field.stringValue(), field.frame().size.width, field.font(),
                     field.lineBreakMode() == NSLineBreakByWordWrapping);
    // Text can be selected with the pointer to copy it; the label takes no
    // focus, which would select all of it at once.
    gtk_label_set_selectable(label, field.isSelectable());
    gtk_widget_set_can_focus(data.inner, FALSE);
}

// The desktop's mark of a value that cannot be taken: an error icon at the
// entry's end, which says why when pointed at.
void zvSyncErrorMark(NSTextField& field, GtkEntry* entry)
{
    std::string const& why = field.zvErrorText();
    gtk_entry_set_icon_from_icon_name(entry, GTK_ENTRY_ICON_SECONDARY, why.empty() ? nullptr : "dialog-error-symbolic");
    gtk_entry_set_icon_tooltip_text(entry, GTK_ENTRY_ICON_SECONDARY, why.empty() ? nullptr : why.c_str());
    GtkStyleContext* style = gtk_widget_get_style_context(GTK_WIDGET(entry));
    if (why.empty()) {
        gtk_style_context_remove_class(style, GTK_STYLE_CLASS_ERROR);
    } else {
        gtk_style_context_add_class(style, GTK_STYLE_CLASS_ERROR);
    }
}

void zvSyncEntry(NSTextField& field, ZVGtkViewData& data)
{
    zvSyncEntryText(data.inner, field.stringValue());
    gtk_editable_set_editable(GTK_EDITABLE(data.inner), field.isEditable());
    // An entry that takes no typing looks as GTK draws one that is off.
    if (!field.isEditable()) {
        gtk_widget_set_sensitive(data.outer, FALSE);
    }
    gtk_entry_set_visibility(GTK_ENTRY(data.inner), !field.zvIsSecure());
    gtk_entry_set_has_frame(GTK_ENTRY(data.inner), field.isBordered());
    zvSyncErrorMark(field, GTK_ENTRY(data.inner));
}

void zvSyncItems(ZVGtkViewData& data, std::vector<std::string> const& items, NSInteger selected)
{
    GtkComboBoxText* box = GTK_COMBO_BOX_TEXT(data.outer);
    if (items != data.items) {
        gtk_combo_box_text_remove_all(box);
        for (std::string const& item : items) {
            gtk_combo_box_text_append_text(box, item.c_str());
        }
        data.items = items;
    }
    if (gtk_combo_box_get_active(GTK_COMBO_BOX(box)) != selected) {
        gtk_combo_box_set_active(GTK_COMBO_BOX(box), static_cast<gint>(selected));
    }
}

void zvSyncTextField(NSTextField& field, ZVGtkViewData& data)
{
    if (auto* combo = dynamic_cast<NSComboBox*>(&field)) {
        zvSyncItems(data, combo->objectValues(), combo->indexOfSelectedItem());
    }
    if (GTK_IS_LABEL(data.inner)) {
        zvSyncLabel(field, data);
    } else {
        zvSyncEntry(field, data);
    }
    zvSyncColour(data, field.textColor().get());
}

GtkWidget* zvMakeRadio(ZVGtkViewData& data, NSInteger row)
{
    GtkWidget* radio = data.parts.empty() ? gtk_radio_button_new(nullptr)
                                          : gtk_radio_button_new_from_widget(GTK_RADIO_BUTTON(data.parts.front()));
    g_object_set_data(G_OBJECT(radio), "zv-row", GINT_TO_POINTER(static_cast<int>(row)));
    gtk_fixed_put(GTK_FIXED(data.container), radio, 0, 0);
    gtk_widget_show(radio);
    data.connect(radio, "toggled", G_CALLBACK(zvOnRadioToggled));
    return radio;
}

void zvSyncMatrix(NSMatrix& matrix, ZVGtkViewData& data)
{
    std::vector<NSButtonCell> const& cells = matrix.cells();
    std::vector<std::string> const labels = zvMatrixLabels(matrix);
    while (data.parts.size() < cells.size()) {
        data.parts.push_back(zvMakeRadio(data, static_cast<NSInteger>(data.parts.size())));
    }
    for (std::size_t row = 0; row < data.parts.size(); ++row) {
        GtkWidget* radio = data.parts[row];
        gtk_widget_set_visible(radio, row < cells.size());
        if (row >= cells.size()) {
            continue;
        }
        NSRect cell = zvFlippedRect(matrix.zvCellFrame(static_cast<NSInteger>(row)), matrix.frame().size.height);
        gtk_fixed_move(GTK_FIXED(data.container), radio, zvGtkScaled(cell.origin.x), zvGtkScaled(cell.origin.y));
        gtk_widget_set_size_request(radio, zvGtkScaled(cell.size.width), zvGtkScaled(cell.size.height));
        gtk_button_set_use_underline(GTK_BUTTON(radio), TRUE);
        gtk_button_set_label(GTK_BUTTON(radio), labels[row].c_str());
        gtk_widget_set_sensitive(radio, cells[row].enabled);
        if (static_cast<NSInteger>(row) == matrix.selectedRow()) {
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(radio), TRUE);
        }
    }
}

// A wrapping cell breaks its text inside the column (less the cell's own
// padding); rows grow with it. Otherwise a long text ends in "…".
void zvSetCellWrapping(GtkCellRenderer* cell, bool wraps, int columnWidth)
{
    int padding = 0;
    gtk_cell_renderer_get_padding(cell, &padding, nullptr);
    if (wraps) {
        g_object_set(cell, "wrap-mode", PANGO_WRAP_WORD_CHAR, "wrap-width", std::max(columnWidth - 2 * padding - 4, 1),
                     nullptr);
    } else {
        g_object_set(cell, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
    }
}

void zvSyncTableColumns(NSTableView& table, GtkTreeView* tree)
{
    std::vector<NSTableColumn> const& columns = table.tableColumns();
    if (gtk_tree_view_get_n_columns(tree) == columns.size()) {
        return;
    }
    while (GtkTreeViewColumn* column = gtk_tree_view_get_column(tree, 0)) {
        gtk_tree_view_remove_column(tree, column);
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
        GtkCellRenderer* cell = gtk_cell_renderer_text_new();
        zvSetCellWrapping(cell, table.usesAutomaticRowHeights(), zvGtkScaled(columns[i].width));
        // A column title can be a radio's too, with the key it names there.
        std::string const title = zvGtkTitleWithoutAccessKey(columns[i].title);
        GtkTreeViewColumn* column =
            gtk_tree_view_column_new_with_attributes(title.c_str(), cell, "text", static_cast<gint>(i), nullptr);
        gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
        gtk_tree_view_column_set_fixed_width(column, zvGtkScaled(columns[i].width));
        gtk_tree_view_append_column(tree, column);
    }
}

GtkListStore* zvMakeTableStore(NSTableView& table)
{
    auto columnCount = static_cast<gint>(std::max<std::size_t>(table.tableColumns().size(), 1));
    std::vector<GType> types(static_cast<std::size_t>(columnCount), G_TYPE_STRING);
    GtkListStore* store = gtk_list_store_newv(columnCount, types.data());
    for (NSInteger row = 0; row < table.numberOfRows(); ++row) {
        GtkTreeIter iter;
        gtk_list_store_append(store, &iter);
        for (std::size_t column = 0; column < table.tableColumns().size(); ++column) {
            std::string text = table.zvCellText(static_cast<NSInteger>(column), row);
            gtk_list_store_set(store, &iter, static_cast<gint>(column), text.c_str(), -1);
        }
    }
    return store;
}

void zvSyncTable(NSTableView& table, ZVGtkViewData& data)
{
    GtkTreeView* tree = GTK_TREE_VIEW(data.inner);
    zvSyncTableColumns(table, tree);
    GtkListStore* store = zvMakeTableStore(table);
    gtk_tree_view_set_model(tree, GTK_TREE_MODEL(store));
    g_object_unref(store);
    GtkTreeSelection* selection = gtk_tree_view_get_selection(tree);
    if (table.selectedRow() < 0) {
        gtk_tree_selection_unselect_all(selection);
        return;
    }
    GtkTreePath* path = gtk_tree_path_new_from_indices(static_cast<gint>(table.selectedRow()), -1);
    gtk_tree_selection_select_path(selection, path);
    gtk_tree_path_free(path);
}

// The part of the picture the view's frame shows: GTK would grow the view
// to the whole picture and cover its neighbours. A view aligned top left
// shows the top-left part, any other the middle.
GdkPixbuf* zvPictureInFrame(std::string const& path, NSImageView& imageView)
{
    GdkPixbuf* whole = zvScaledPicture(path);
    if (whole == nullptr) {
        return nullptr;
    }
    int wholeWidth = gdk_pixbuf_get_width(whole);
    int wholeHeight = gdk_pixbuf_get_height(whole);
    int width = std::min(wholeWidth, std::max(zvGtkScaled(imageView.frame().size.width), 1));
    int height = std::min(wholeHeight, std::max(zvGtkScaled(imageView.frame().size.height), 1));
    bool topLeft = imageView.imageAlignment() == NSImageAlignTopLeft;
    GdkPixbuf* part = gdk_pixbuf_new_subpixbuf(whole, topLeft ? 0 : (wholeWidth - width) / 2,
                                               topLeft ? 0 : (wholeHeight - height) / 2, width, height);
    g_object_unref(whole);
    return part;
}

void zvSyncImageView(NSImageView& imageView, ZVGtkViewData& data)
{
    NSImage const* image = imageView.image().get();
    std::string path = image == nullptr ? std::string() : image->zvPath() + image->zvIconName();
    NSSize size = imageView.frame().size;
    std::string shown =
        path + "@" + std::to_string(zvGtkScaled(size.width)) + "x" + std::to_string(zvGtkScaled(size.height));
    if (shown == data.imagePath) {
        return;
    }
    if (image != nullptr && !image->zvIconName().empty()) {
        gtk_image_set_from_icon_name(GTK_IMAGE(data.inner), image->zvIconName().c_str(), GTK_ICON_SIZE_DIALOG);
        gtk_image_set_pixel_size(GTK_IMAGE(data.inner), zvGtkScaled(image->size().width));
        data.imagePath = shown;
        return;
    }
    GdkPixbuf* picture = path.empty() ? nullptr : zvPictureInFrame(path, imageView);
    if (picture == nullptr) {
        gtk_image_clear(GTK_IMAGE(data.inner));
    } else {
        gtk_image_set_from_pixbuf(GTK_IMAGE(data.inner), picture);
        g_object_unref(picture);
    }
    data.imagePath = shown;
}

void zvSyncBox(NSBox& box, ZVGtkViewData& data)
{
    GtkWidget* frame = data.parts.front();
    bool titled = box.titlePosition() != NSNoTitle && !box.title().empty();
    gtk_frame_set_label(GTK_FRAME(frame), titled ? box.title().c_str() : nullptr);
    gtk_widget_set_size_request(frame, zvGtkScaled(box.frame().size.width), zvGtkScaled(box.frame().size.height));
}

void zvSetVerticalMargins(GtkWidget* widget, int margins)
{
    gtk_widget_set_margin_top(widget, margins / 2);
    gtk_widget_set_margin_bottom(widget, margins - margins / 2);
}

// The margins above and below a tab's label of that text that make a
// notebook's row of tabs, with the borders around its pages, row pixels
// high; measured on a notebook of one empty page, which has nothing else.
// The theme's least tab height takes up the first pixels of margin, so
// the margins grow until the row has its height.
int zvTabLabelMargins(char const* text, int row)
{
    GtkWidget* const scratch = gtk_notebook_new();
    g_object_ref_sink(scratch);
    GtkWidget* const label = gtk_label_new(text);
    gtk_notebook_append_page(GTK_NOTEBOOK(scratch), gtk_fixed_new(), label);
    gtk_widget_show_all(scratch);
    int margins = 0;
    for (int natural = 0; margins < row; margins += row - natural) {
        zvSetVerticalMargins(label, margins);
        gtk_widget_get_preferred_height(scratch, nullptr, &natural);
        if (natural >= row)
            break;
    }
    gtk_widget_destroy(scratch);
    g_object_unref(scratch);
    return margins;
}

// The tabs take the row the model leaves above the pages, grown with the
// text as every frame is: the theme's tabs keep their height at any text
// size, which would cramp large text against the tabs' underline and give
// the page more room than its frame.
void zvFillTabRow(NSTabView& tabs, GtkNotebook* notebook)
{
    auto const& pages = tabs.subviews();
    if (pages.empty() || tabs.zvPageLabels().empty())
        return;
    int const row = zvGtkScaled(tabs.frame().size.height) - zvGtkScaled(pages.front()->frame().size.height);
    int const margins = zvTabLabelMargins(tabs.zvPageLabels().front().c_str(), row);
    for (auto const& page : pages) {
        GtkWidget* const label = gtk_notebook_get_tab_label(notebook, zvGtkViewData(*page)->outer);
        if (label != nullptr && gtk_widget_get_margin_top(label) + gtk_widget_get_margin_bottom(label) != margins)
            zvSetVerticalMargins(label, margins);
    }
}

void zvSyncTabView(NSTabView& tabs, ZVGtkViewData& data)
{
    GtkNotebook* notebook = GTK_NOTEBOOK(data.inner);
    std::vector<std::string> const& labels = tabs.zvPageLabels();
    auto const& pages = tabs.subviews();
    for (std::size_t index = 0; index < pages.size(); ++index) {
        zvGtkSyncTree(*pages[index]);
        GtkWidget* page = zvGtkViewData(*pages[index])->outer;
        if (gtk_widget_get_parent(page) != data.inner) {
            char const* label = index < labels.size() ? labels[index].c_str() : "";
            gtk_notebook_append_page(notebook, page, gtk_label_new(label));
        }
    }
    zvFillTabRow(tabs, notebook);
    auto const selected = static_cast<gint>(tabs.indexOfSelectedTabViewItem());
    if (gtk_notebook_get_current_page(notebook) != selected) {
        gtk_notebook_set_current_page(notebook, selected);
    }
}

void zvSyncKind(NSView& view, ZVGtkViewData& data)
{
    if (auto* button = dynamic_cast<NSButton*>(&view)) {
        zvSyncButton(*button, data);
    } else if (auto* field = dynamic_cast<NSTextField*>(&view)) {
        zvSyncTextField(*field, data);
    } else if (auto* popUp = dynamic_cast<NSPopUpButton*>(&view)) {
        zvSyncItems(data, popUp->itemTitles(), popUp->indexOfSelectedItem());
    } else if (auto* matrix = dynamic_cast<NSMatrix*>(&view)) {
        zvSyncMatrix(*matrix, data);
    } else if (auto* table = dynamic_cast<NSTableView*>(&view)) {
        zvSyncTable(*table, data);
    } else if (auto* imageView = dynamic_cast<NSImageView*>(&view)) {
        zvSyncImageView(*imageView, data);
    } else if (auto* box = dynamic_cast<NSBox*>(&view)) {
        zvSyncBox(*box, data);
    } else if (auto* tabs = dynamic_cast<NSTabView*>(&view)) {
        zvSyncTabView(*tabs, data);
    }
}

// GtkFixed places from the top left; the model's frames are bottom-left
// based in the superview.
void zvPlaceInSuperview(NSView& view, ZVGtkViewData& data)
{
    NSView* superview = view.superview();
    ZVGtkViewData* parent = superview != nullptr ? zvGtkViewData(*superview) : nullptr;
    if (parent == nullptr || parent->container == nullptr) {
        return;
    }
    NSRect place = zvFlippedRect(view.frame(), superview->frame().size.height);
    int x = zvGtkScaled(place.origin.x);
    int y = zvGtkScaled(place.origin.y);
    GtkWidget* current = gtk_widget_get_parent(data.outer);
    if (current == parent->container) {
        gtk_fixed_move(GTK_FIXED(parent->container), data.outer, x, y);
        return;
    }
    if (current != nullptr) {
        gtk_container_remove(GTK_CONTAINER(current), data.outer);
    }
    gtk_fixed_put(GTK_FIXED(parent->container), data.outer, x, y);
}

// A view taken out of this one keeps its widget (its data holds a
// reference) but leaves the container.
void zvDropLeftViews(NSView& view, ZVGtkViewData& data)
{
    std::vector<GtkWidget*> keep = data.parts;
    for (auto const& subview : view.subviews()) {
        if (ZVGtkViewData* child = zvGtkViewData(*subview)) {
            keep.push_back(child->outer);
        }
    }
    GList* children = gtk_container_get_children(GTK_CONTAINER(data.container));
    for (GList* item = children; item != nullptr; item = item->next) {
        auto* widget = static_cast<GtkWidget*>(item->data);
        if (std::find(keep.begin(), keep.end(), widget) == keep.end()) {
            gtk_container_remove(GTK_CONTAINER(data.container), widget);
        }
    }
    g_list_free(children);
}

void zvSyncOwnWidgets(NSView& view, ZVGtkViewData& data)
{
    data.syncing = true;
    NSRect frame = view.frame();
    gtk_widget_set_size_request(data.outer, zvGtkScaled(frame.size.width), zvGtkScaled(frame.size.height));
    gtk_widget_set_visible(data.outer, !view.isHidden());
    if (auto* control = dynamic_cast<NSControl*>(&view)) {
        gtk_widget_set_sensitive(data.outer, control->isEnabled());
    }
    zvSyncKind(view, data);
    zvPlaceInSuperview(view, data);
    data.syncing = false;
}

} // namespace

int zvGtkWrappedLabelHeight(std::string const& text, CGFloat width, NSFont const& font)
{
    GtkWidget* label = g_object_ref_sink(gtk_label_new(nullptr));
    zvConfigureLabel(GTK_LABEL(label), text, width, font, true);
    gtk_widget_show(label);
    int height = 0;
    gtk_widget_get_preferred_height_for_width(label, zvGtkScaled(width), &height, nullptr);
    gtk_widget_destroy(label);
    g_object_unref(label);
    return height;
}

int zvGtkUnbrokenTextWidth(std::string const& text, NSFont const& font, int within)
{
    GtkWidget* label = g_object_ref_sink(gtk_label_new(nullptr));
    PangoLayout* layout = gtk_widget_create_pango_layout(label, zvWithPlainJoins(text).c_str());
    PangoAttrList* attributes = zvLabelAttributes(label, text, font, within, true);
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);
    // At a width of one pixel every line breaks wherever the label may.
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_width(layout, PANGO_SCALE);
    int width = 0;
    pango_layout_get_pixel_size(layout, &width, nullptr);
    g_object_unref(layout);
    gtk_widget_destroy(label);
    g_object_unref(label);
    return width;
}

namespace {

// The natural width of a widget made for measuring only.
int zvNaturalWidth(GtkWidget* widget)
{
    g_object_ref_sink(widget);
    gtk_widget_show_all(widget);
    int width = 0;
    gtk_widget_get_preferred_width(widget, nullptr, &width);
    gtk_widget_destroy(widget);
    g_object_unref(widget);
    return width;
}

int zvLabelFittingWidth(NSTextField& field)
{
    GtkWidget* label = gtk_label_new(zvWithPlainJoins(field.stringValue()).c_str());
    PangoAttrList* attributes = zvFontAttributes(field.font());
    gtk_label_set_attributes(GTK_LABEL(label), attributes);
    pango_attr_list_unref(attributes);
    return zvNaturalWidth(label);
}

// The button as it is drawn: with the access key its title takes there.
int zvButtonFittingWidth(NSButton& button)
{
    std::string const title = zvButtonLabel(button);
    switch (button.buttonType()) {
    case NSButtonTypeSwitch:
        return zvNaturalWidth(gtk_check_button_new_with_mnemonic(title.c_str()));
    case NSButtonTypeRadio:
        return zvNaturalWidth(gtk_radio_button_new_with_mnemonic(nullptr, title.c_str()));
    default:
        return zvNaturalWidth(gtk_button_new_with_mnemonic(title.c_str()));
    }
}

int zvMatrixFittingWidth(NSMatrix& matrix)
{
    int widest = -1;
    for (std::string const& label : zvMatrixLabels(matrix)) {
        widest = std::max(widest, zvNaturalWidth(gtk_radio_button_new_with_mnemonic(nullptr, label.c_str())));
    }
    return widest;
}

} // namespace

int zvGtkFittingWidth(NSView& view)
{
    auto* field = dynamic_cast<NSTextField*>(&view);
    if (field != nullptr && !field->isEditable() && !field->isBordered()) {
        return field->stringValue().empty() ? -1 : zvLabelFittingWidth(*field);
    }
    if (auto* button = dynamic_cast<NSButton*>(&view)) {
        return button->title().empty() ? -1 : zvButtonFittingWidth(*button);
    }
    if (auto* matrix = dynamic_cast<NSMatrix*>(&view)) {
        return zvMatrixFittingWidth(*matrix);
    }
    return -1;
}

void zvGtkSyncView(NSView& view)
{
    ZVGtkViewData& data = zvEnsureViewData(view);
    zvSyncOwnWidgets(view, data);
    if (data.container == nullptr) {
        return;
    }
    for (auto const& subview : view.subviews()) {
        if (ZVGtkViewData* child = zvGtkViewData(*subview)) {
            zvPlaceInSuperview(*subview, *child);
        } else {
            zvGtkSyncTree(*subview);
        }
    }
    zvDropLeftViews(view, data);
}

void zvGtkSyncTree(NSView& view)
{
    ZVGtkViewData& data = zvEnsureViewData(view);
    zvSyncOwnWidgets(view, data);
    if (data.container == nullptr) {
        return;
    }
    for (auto const& subview : view.subviews()) {
        zvGtkSyncTree(*subview);
    }
    zvDropLeftViews(view, data);
}
