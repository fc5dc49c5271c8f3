#include "ZVGtkMenus_gtk.h"

namespace {

constexpr char const* kZVItemKey = "zv-menu-item";

void zvForgetItem(gpointer pointer)
{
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

GtkWidget* zvMakeItem(std::shared_ptr<NSMenuItem> const& item)
{
    GtkWidget* widget = gtk_menu_item_new_with_label(item->title().c_str());
    g_object_set_data_full(G_OBJECT(widget), kZVItemKey, new std::shared_ptr<NSMenuItem>(item), zvForgetItem);
    g_signal_connect(widget, "activate", G_CALLBACK(zvOnActivate), nullptr);
    return widget;
}

} // namespace

NSMenuItem* zvGtkMenuItemModel(GtkWidget* item)
{
    auto* held = static_cast<std::shared_ptr<NSMenuItem>*>(g_object_get_data(G_OBJECT(item), kZVItemKey));
    return held != nullptr ? held->get() : nullptr;
}

GtkWidget* zvGtkMakeMenu(NSMenu const& menu)
{
    GtkWidget* widget = gtk_menu_new();
    for (auto const& item : menu.items()) {
        gtk_menu_shell_append(GTK_MENU_SHELL(widget), zvMakeItem(item));
    }
    g_signal_connect(widget, "show", G_CALLBACK(zvOnMenuShow), nullptr);
    zvGtkRefreshMenu(widget);
    gtk_widget_show_all(widget);
    return widget;
}

GtkWidget* zvGtkMakeMenuBar(NSMenu const& menu)
{
    GtkWidget* bar = gtk_menu_bar_new();
    GtkWidget* entry = gtk_menu_item_new_with_label(menu.title().c_str());
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(entry), zvGtkMakeMenu(menu));
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), entry);
    gtk_widget_show_all(bar);
    return bar;
}

void zvGtkRefreshMenu(GtkWidget* menu)
{
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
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
