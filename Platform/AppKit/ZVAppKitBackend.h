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

#include <memory>
#include <string>

class NSView;
class NSWindow;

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

    // See NSApplication::zvClaimInstance; a back end without a session to
    // ask runs every start as an instance of its own.
    virtual bool zvClaimInstance(std::string const& /*applicationId*/) { return true; }

    virtual void beep() = 0;
    // This application's windows come to the front.
    virtual void activateApplication() {}
    // The part of the monitor that this application's windows open on that
    // panels and docks leave free, measured from the screen's top left.
    virtual NSRect zvWorkArea() const { return NSMakeRect(0, 0, 1280, 800); }

    // Handles the events that are pending; with mayBlock, first waits
    // until there is one or until wakeUp is called.
    virtual void processEvents(bool mayBlock) = 0;
    // Ends a wait in processEvents; safe on any thread.
    virtual void wakeUp() = 0;
};

// The back end named by ZV_APPKIT_BACKEND, else zvDefaultAppKitBackendName.
// Null, with the reason on stderr, for an unknown name or one this build
// lacks (or, for GTK, a display it cannot open).
std::unique_ptr<ZVAppKitBackend> zvMakeAppKitBackend();
// "gtk" in a desktop session (DISPLAY or WAYLAND_DISPLAY set), where a
// program started by hand must show its windows; "headless" otherwise.
std::string zvDefaultAppKitBackendName();
std::unique_ptr<ZVAppKitBackend> zvMakeAppKitBackendNamed(std::string const& name);

// Defined by the GTK back end's files, or by a stand-in that returns null
// when the build has no GTK.
std::unique_ptr<ZVAppKitBackend> zvMakeGtkBackend();
