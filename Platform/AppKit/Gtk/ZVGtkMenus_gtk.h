#pragma once
// How the GTK back end shows the model's menus: a GtkMenu of one item per
// NSMenuItem, whose activation is the item's zvUserPick. Each GTK item
// keeps its model item alive. Enabled states are read from the model
// whenever a menu is shown and on zvGtkRefreshMenu. Main thread only.
#include "NSMenu.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>

// A floating GtkMenu of the menu's items.
GtkWidget* zvGtkMakeMenu(NSMenu const& menu);
// A floating GtkMenuBar with one entry, the menu's title, opening its items.
GtkWidget* zvGtkMakeMenuBar(NSMenu const& menu);
// Each item of a menu from zvGtkMakeMenu becomes sensitive as the model says.
void zvGtkRefreshMenu(GtkWidget* menu);
// The model item a GTK item shows; null for any other widget.
NSMenuItem* zvGtkMenuItemModel(GtkWidget* item);

// The application's item in the desktop's status area, showing the menu
// (which it references) while it lives.
class ZVGtkStatusItem
{
public:
    virtual ~ZVGtkStatusItem() = default;
};

// Null, with the reason on stderr, when this build has no status area.
// Whether the desktop shows the item, and each change of that, goes to
// NSApplication::zvStatusItemDidChange.
std::unique_ptr<ZVGtkStatusItem> zvGtkMakeStatusItem(GtkWidget* menu, std::string const& title);
