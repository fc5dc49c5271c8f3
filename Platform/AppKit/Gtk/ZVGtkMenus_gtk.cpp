/*
 * Builds GTK menus from the NSMenu model and keeps them in step with it. Each GTK item stores a
 * heap-allocated shared_ptr to its model item as object data, which zvForgetItem deletes when GTK
 * destroys the widget; that is how each widget keeps its item alive. Activation goes to the item's
 * zvUserPick. Sensitivity is copied from the model when a menu is built and again each time it is
 * shown. Mnemonics are chosen per menu through one shared string of letters already taken.
 */
#include "ZVGtkMenus_gtk.h"

namespace {

constexpr char const* kZVItemKey = "zv-menu-item";

void zvForgetItem(gpointer pointer)
{
    // Deleting the shared_ptr allocated in zvMakeItem releases this widget's hold on the model
    // item.
    delete static_cast<std::shared_ptr<NSMenuItem>*>(pointer);
}

void zvOnActivate(GtkMenuItem* widget, gpointer)
{
    // A pick that the model refuses (the item went disabled since the menu
    // opened) changes nothing; the menu shows the truth next time.
    if (NSMenuItem* item = zvGtkMenuItemModel(GTK_WIDGET(widget))) {
        item->zvUserPick();
    }
}

void zvOnMenuShow(GtkWidget* menu, gpointer)
{
    zvGtkRefreshMenu(menu);
}

GtkWidget* zvMakeItem(std::shared_ptr<NSMenuItem> const& item, std::string& taken, GtkAccelGroup* accelerators)
{
    if (item->isSeparatorItem()) {
        return gtk_separator_menu_item_new();
    }
    GtkWidget* widget = gtk_menu_item_new_with_mnemonic(zvGtkMnemonicLabel(item->title(), taken).c_str());
    std::string const& key = item->keyEquivalent();
    // Only a one-character key equivalent becomes a Control accelerator, and only when a group is
    // given (the menu bar's); "Q" is lowered, so it maps to the keyval of 'q'.
    if (accelerators != nullptr && key.size() == 1) {
        gtk_widget_add_accelerator(widget, "activate", accelerators, gdk_unicode_to_keyval(g_ascii_tolower(key[0])),
                                   GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE);
    }
    g_object_set_data_full(G_OBJECT(widget), kZVItemKey, new std::shared_ptr<NSMenuItem>(item), zvForgetItem);
    g_signal_connect(widget, "activate", G_CALLBACK(zvOnActivate), nullptr);
    return widget;
}

GtkWidget* zvMakeMenu(NSMenu const& menu, GtkAccelGroup* accelerators)
{
    GtkWidget* widget = gtk_menu_new();
    // One taken string for the whole menu keeps two of its items from sharing a mnemonic;
    // separators never add to it.
    std::string taken;
    for (auto const& item : menu.items()) {
        gtk_menu_shell_append(GTK_MENU_SHELL(widget), zvMakeItem(item, taken, accelerators));
    }
    g_signal_connect(widget, "show", G_CALLBACK(zvOnMenuShow), nullptr);
    zvGtkRefreshMenu(widget);
    gtk_widget_show_all(widget);
    return widget;
}

// Where the underscore of a title's "(_X)" stands; npos when it names none.
std::size_t zvNamedAccessKey(std::string const& title)
{
    for (std::size_t at = title.find("(_"); at != std::string::npos; at = title.find("(_", at + 1)) {
        // The name must be exactly "(_X)" with X alphanumeric; for "取消(_C)" the "(_" starts at
        // byte 6 (two 3-byte UTF-8 characters), so 7, the underscore, is returned.
        if (at + 3 < title.size() && g_ascii_isalnum(title[at + 2]) && title[at + 3] == ')') {
            return at + 1;
        }
    }
    return std::string::npos;
}

} // namespace

std::string zvGtkMnemonicLabel(std::string const& title, std::string& taken)
{
    std::size_t const named = zvNamedAccessKey(title);
    std::string label;
    bool chosen = named != std::string::npos;
    // A named key counts as chosen, so the loop below adds no mnemonic of its own.
    if (chosen) {
        taken += g_ascii_tolower(title[named + 1]);
    }
    for (std::size_t at = 0; at < title.size(); ++at) {
        char const c = title[at];
        // Other underscores are doubled so GTK shows them as text: "Save_As" with taken "s"
        // becomes "S_ave__As", and taken gains 'a'.
        if (c == '_' && at != named) {
            label += '_';
        }
        char const letter = g_ascii_tolower(c);
        if (!chosen && g_ascii_isalnum(c) && taken.find(letter) == std::string::npos) {
            label += '_';
            taken += letter;
            chosen = true;
        }
        label += c;
    }
    return label;
}

std::string zvGtkTitleWithoutAccessKey(std::string title)
{
    std::size_t const named = zvNamedAccessKey(title);
    if (named != std::string::npos) {
        // Erases the four bytes "(_X)" starting at the parenthesis.
        title.erase(named - 1, 4);
    }
    return title;
}

NSMenuItem* zvGtkMenuItemModel(GtkWidget* item)
{
    auto* held = static_cast<std::shared_ptr<NSMenuItem>*>(g_object_get_data(G_OBJECT(item), kZVItemKey));
    return held != nullptr ? held->get() : nullptr;
}

GtkWidget* zvGtkMakeMenu(NSMenu const& menu)
{
    return zvMakeMenu(menu, nullptr);
}

GtkWidget* zvGtkMakeMenuBar(NSMenu const& menu, GtkAccelGroup* accelerators)
{
    GtkWidget* bar = gtk_menu_bar_new();
    std::string taken;
    GtkWidget* entry = gtk_menu_item_new_with_mnemonic(zvGtkMnemonicLabel(menu.title(), taken).c_str());
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(entry), zvMakeMenu(menu, accelerators));
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), entry);
    gtk_widget_show_all(bar);
    return bar;
}

void zvGtkRefreshMenu(GtkWidget* menu)
{
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    // Separators carry no model data and are skipped.
    for (GList* child = children; child != nullptr; child = child->next) {
        GtkWidget* widget = GTK_WIDGET(child->data);
        NSMenuItem* item = zvGtkMenuItemModel(widget);
        // Set only on a change: the status area's copy of the menu follows
        // every change over the session bus.
        if (item != nullptr && gtk_widget_get_sensitive(widget) != (item->isEnabled() ? TRUE : FALSE)) {
            gtk_widget_set_sensitive(widget, item->isEnabled());
        }
    }
    g_list_free(children);
}
