#pragma once
// The GTK 3 back end: each window a GtkWindow of its content size, each
// view a GTK widget placed at its frame in a GtkFixed (absolute layout).
// It needs a display (zvMakeGtkBackend gives null without one). It takes
// the character set and the language of messages from the user's
// environment, so that GTK's own texts (a field's menu, the file chooser)
// are in the user's language; the rest of the locale (numbers) stays the
// process's own. Text is drawn in the desktop's font, and the frames grow
// with its size (zvGtkTextScale in ZVGtkViews_gtk.h); the model's work
// area and window places are in its units. Dialogs (modal windows and
// sheets) are transient for the newest other window and centred on it;
// Escape closes one without a cancel button.
//
// Snapshots: with ZV_APPKIT_SNAPSHOT_DIR set when the back end is made,
// each window, once drawn after it is shown, is written there as
// "<identifier>.png" (characters other than letters, digits, '.', '-' and
// '_' become '_'), replaced whole so that a reader never sees half a file.
//
// Menus: the application's main menu is a menu bar above the content of
// its free-standing windows outside modal runs; its status menu is the
// menu of a status-notifier item (libayatana-appindicator3), which a
// desktop without a status area does not show.
//
// Scripted user: with ZV_APPKIT_SCRIPT set, the headless back end's
// scripted user (ZVHeadlessBackend.h) acts on the windows on screen, one
// step a turn, and with snapshots on only once every shown window has been
// written. A script that cannot be read or parsed makes no back end; once
// the script is done the windows stay for a real user (ZV_APPKIT_IDLE_MS
// does not apply).
#include "ZVAppKitBackend.h"

#include <gtk/gtk.h>

// What shows the view or the window; null before the window was first
// shown. For reading back what GTK made of the model.
GtkWidget* zvGtkWidgetOfView(NSView& view);
GtkWidget* zvGtkWidgetOfWindow(NSWindow& window);
// The window's menu bar (the application's main menu), null when it shows
// none; the GtkMenu of the status item, null without a status menu or
// when the back end is not GTK's.
GtkWidget* zvGtkMenuBarOfWindow(NSWindow& window);
GtkWidget* zvGtkStatusMenu(ZVAppKitBackend& backend);
