#pragma once
// Windows and window controllers. A window holds a content view of its
// content size; views are placed in it bottom-left based. Its identifier
// is the name of the resource it was built from, which scripts and dumps
// use. The application keeps a list of live windows, not owning them.
// Main thread only.
#include "NSControl.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class NSWindowDelegate
{
public:
    virtual ~NSWindowDelegate() = default;
    // Asked when the user closes the window from its title bar; false keeps
    // it open (the delegate then answers the close itself, as its Cancel).
    virtual bool windowShouldClose(NSWindow&) { return true; }
    virtual void windowWillClose(NSWindow&) {}
};

class NSWindow : public NSResponder
{
public:
    NSWindow(NSSize contentSize, std::string identifier);
    ~NSWindow() override;
    NSWindow(NSWindow const&) = delete;
    NSWindow& operator=(NSWindow const&) = delete;

    std::string const& identifier() const { return m_identifier; }
    std::string const& title() const { return m_title; }
    void setTitle(std::string title);

    NSView& contentView() const { return *m_contentView; }
    NSSize contentSize() const { return m_contentView->frame().size; }
    void setContentSize(NSSize size);
    // Top left corner on the screen, measured from the screen's top left.
    NSPoint zvScreenOrigin() const { return m_screenOrigin; }
    void setFrameTopLeftPoint(NSPoint point);
    // Centred in the back end's work area.
    void center();

    void makeKeyAndOrderFront();
    void orderFront();
    void orderOut();
    // Tells the delegate windowWillClose, then hides the window.
    void close();
    // The user's close from the title bar, which acts as the window's
    // Cancel: the delegate's windowShouldClose may answer it; else the
    // enabled Cancel button (Escape), if any, is clicked and the window
    // closes; a modal run that is still on it ends with
    // NSModalResponseCancel.
    void performClose();
    bool isVisible() const { return m_visible; }

    NSWindowDelegate* delegate() const { return m_delegate; }
    void setDelegate(NSWindowDelegate* delegate) { m_delegate = delegate; }

    // The first responder: the window itself, a view that accepts it, or
    // the field editor while a text field is edited. nil makes it the window.
    NSResponder* firstResponder() const { return m_firstResponder; }
    bool makeFirstResponder(NSResponder* responder);
    NSText& fieldEditor() { return *m_fieldEditor; }

    // Return or Escape: clicks the enabled, shown button whose key
    // equivalent it is. False when there is none.
    bool zvPressKey(std::string const& key);

    // Depth-first list of every view below the content view.
    std::vector<NSView*> zvAllViews() const;
    // The view a script names: "#<tag>", else the first view whose
    // identifier is the reference, else the first button, box or label
    // whose title or text is it. Null when none.
    NSView* zvFindView(std::string const& reference) const;

    // A window that is no dialog but that Escape closes as its close box
    // would: one the user only reads and puts away.
    bool zvClosesOnEscape() const { return m_closesOnEscape; }
    void zvSetClosesOnEscape(bool closes) { m_closesOnEscape = closes; }

    // Sheets: the window this one is attached to, null when free standing.
    NSWindow* zvSheetParent() const { return m_sheetParent; }
    void zvSetSheetParent(NSWindow* parent) { m_sheetParent = parent; }

    std::unique_ptr<ZVBackendData> zvBackendData;

    // For views: what they show has changed; a view is leaving the window
    // (editing in it ends).
    void zvViewDidChange(NSView& view);
    void zvViewWillLeave(NSView& view);

private:
    void zvTellBackend();

    std::string m_identifier;
    std::string m_title;
    std::shared_ptr<NSView> m_contentView;
    std::shared_ptr<NSText> m_fieldEditor;
    NSPoint m_screenOrigin;
    bool m_visible = false;
    NSWindowDelegate* m_delegate = nullptr;
    NSResponder* m_firstResponder;
    NSWindow* m_sheetParent = nullptr;
    bool m_closesOnEscape = false;
};

class NSWindowController;

// Windows are built in code; each resource name maps to a builder that
// makes the window and connects the controller's outlets.
using ZVWindowBuilder = std::function<std::shared_ptr<NSWindow>(NSWindowController& owner)>;
void zvRegisterWindowResource(std::string const& name, ZVWindowBuilder builder);

class NSWindowController
{
public:
    explicit NSWindowController(std::string windowNibName);
    virtual ~NSWindowController();
    NSWindowController(NSWindowController const&) = delete;
    NSWindowController& operator=(NSWindowController const&) = delete;

    std::string const& windowNibName() const { return m_nibName; }
    // Builds the window on first use (loadWindow, then windowDidLoad);
    // null when it cannot be built.
    NSWindow* window();
    bool isWindowLoaded() const { return m_window != nullptr; }
    void showWindow();
    void close();

protected:
    // By default the builder registered for the resource name.
    virtual void loadWindow();
    virtual void windowDidLoad() {}
    void setWindow(std::shared_ptr<NSWindow> window) { m_window = std::move(window); }

private:
    std::string m_nibName;
    std::shared_ptr<NSWindow> m_window;
    bool m_loadTried = false;
};
