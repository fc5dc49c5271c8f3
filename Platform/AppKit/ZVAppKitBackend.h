#pragma once
// What a back end does for the toolkit-neutral model: shows windows as the
// model describes them, turns the user's input into the model's user
// operations (NSButton::performClick, NSTextField::zvUserEdit,
// NSComboBox/NSPopUpButton::zvUserChooseItem, NSMatrix::selectCellWithTag
// followed by sendAction, NSTableView::zvUserClickRow and
// zvUserDoubleClickRow, NSWindow::zvPressKey, NSWindow::performClose,
// NSMenuItem::zvUserPick), and
// delivers its events from the application's run loop.
//
// Every member is called on the main thread, except wakeUp, which any
// thread may call. The application owns its back end.
#include "NSGeometry.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class NSView;
class NSWindow;
struct NSFont;

// What an open panel lets the user choose: regular files, folders or
// either; files only with one of the extensions (without the dot), when
// any are given.
struct ZVFileChoice
{
    bool files = true;
    bool directories = false;
    std::vector<std::string> extensions;
};

class ZVAppKitBackend
{
public:
    virtual ~ZVAppKitBackend() = default;

    virtual char const* zvName() const = 0;

    // The window is on screen now (made on its first showing; told again
    // when it is brought to the front), or no longer; a hidden window may
    // be shown again later. The model frees a
    // window's and its views' zvBackendData when they go.
    virtual void windowDidShow(NSWindow& window) = 0;
    virtual void windowDidHide(NSWindow& window) = 0;
    // Title, size, position or first responder of a shown window changed.
    virtual void windowDidChange(NSWindow& window) = 0;
    // Anything a view of a shown window shows changed: its frame, text,
    // state, items, colours, enabled or hidden flag, or its subviews.
    virtual void viewDidChange(NSView& view) = 0;

    // The application's main or status menu was set (NSApplication); the
    // items' enabled states are asked whenever they are shown.
    virtual void menusDidChange() {}

    // The height, in the model's units, that the text takes in a label of
    // the width and font that wraps it; negative when the back end cannot
    // tell (a layout then estimates it).
    virtual CGFloat zvWrappedTextHeight(std::string const&, CGFloat, NSFont const&) const { return -1; }
    // The width, in the model's units, of the widest piece of the text that
    // a wrapping label of the font, no wider than within, never breaks (a
    // word, a command or a fingerprint kept whole; words joined too wide
    // for it break at their spaces, a word too wide for it where it must);
    // negative when the back end cannot tell.
    virtual CGFloat zvUnbrokenTextWidth(std::string const&, NSFont const&, CGFloat /*within*/) const { return -1; }
    // The width, in the model's units, that the view needs to show its
    // content whole on one line: a label's text, a button's title (a check
    // box's and a radio button's with its mark), a matrix's widest cell;
    // negative for other views or when the back end cannot tell (a layout
    // then keeps its frames).
    virtual CGFloat zvFittingWidth(NSView&) const { return -1; }

    // See NSApplication::zvClaimInstance; a back end without a session to
    // ask runs every start as an instance of its own.
    virtual bool zvClaimInstance(std::string const& /*applicationId*/) { return true; }

    virtual void beep() = 0;
    // The icon, named as in the desktop's icon theme, that the
    // application's windows show.
    virtual void zvSetIconName(std::string const&) {}
    // This application's windows come to the front.
    virtual void activateApplication() {}
    // The part of the monitor that this application's windows open on that
    // panels and docks leave free, measured from the screen's top left.
    virtual NSRect zvWorkArea() const { return NSMakeRect(0, 0, 1280, 800); }

    // Shows the desktop's own file chooser for the choice, attached to
    // parent, and returns at once; done gets the chosen path when it
    // closes, empty for Cancel. False, with nothing shown, when the back
    // end has none (the open panel then shows its own window).
    // The callback is taken by value because a back end that shows a chooser
    // keeps it until the chooser closes; this default shows none.
    // NOLINTNEXTLINE(performance-unnecessary-value-param)
    virtual bool zvChooseFile(ZVFileChoice const&, NSWindow&, std::function<void(std::string const&)>) { return false; }

    // Handles the events that are pending; with mayBlock, first waits
    // until there is one or until wakeUp is called.
    virtual void processEvents(bool mayBlock) = 0;
    // Ends a wait in processEvents; safe on any thread.
    virtual void wakeUp() = 0;
};

// The back end named by ZV_APPKIT_BACKEND, else zvDefaultAppKitBackendName.
// Null, with the reason on stderr, without a display and a name, for an
// unknown name or one this build lacks (or, for GTK, a display it cannot
// open).
std::unique_ptr<ZVAppKitBackend> zvMakeAppKitBackend();
// "gtk" in a desktop session (DISPLAY or WAYLAND_DISPLAY set), where a
// program started by hand must show its windows; empty otherwise: the
// headless back end and its scripted user answer only where a test or a
// demonstration names them.
std::string zvDefaultAppKitBackendName();
// Whether zvMakeAppKitBackend has a back end to try; otherwise writes
// noDisplayLine (the program's words for it) on stderr.
bool zvAppKitBackendAvailable(std::string const& noDisplayLine);
std::unique_ptr<ZVAppKitBackend> zvMakeAppKitBackendNamed(std::string const& name);

// Defined by the GTK back end's files, or by a stand-in that returns null
// when the build has no GTK.
std::unique_ptr<ZVAppKitBackend> zvMakeGtkBackend();
