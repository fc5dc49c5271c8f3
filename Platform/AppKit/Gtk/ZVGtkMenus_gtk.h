#pragma once
// How the GTK back end shows the model's menus: a GtkMenu of one item per
// NSMenuItem, whose activation is the item's zvUserPick. Each GTK item
// keeps its model item alive. Enabled states are read from the model
// whenever a menu is shown and on zvGtkRefreshMenu. Main thread only.
#include "NSMenu.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>

// A floating GtkMenu of the menu's items, each with a mnemonic, separator
// items as lines.
GtkWidget* zvGtkMakeMenu(NSMenu const& menu);
// A floating GtkMenuBar with one entry, the menu's title, opening its
// items; an item's key equivalent picks it with Control through
// accelerators (the window's).
GtkWidget* zvGtkMakeMenuBar(NSMenu const& menu, GtkAccelGroup* accelerators);
// The title as a GTK label whose mnemonic is its first ASCII letter or
// digit not yet in taken, which then holds it too; a title without one
// has none. A title that names its key as GTK's translations do in
// scripts without such letters, "取消(_C)", keeps that key (its first such
// name, even when taken holds it). The title's other underscores stay text.
std::string zvGtkMnemonicLabel(std::string const& title, std::string& taken);
// The title without the key it names, "代码(_D)" read as "代码", for a place
// Alt and a letter do not reach, such as a table's column title.
std::string zvGtkTitleWithoutAccessKey(std::string title);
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
