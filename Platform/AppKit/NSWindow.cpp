/*
 * Implements windows and the controllers that build them. A window owns its content view and a
 * shared field editor, registers with NSApp on construction and unregisters on destruction, and
 * sends changes to the back end only while visible. Its first responder is the window itself, a
 * view, or the field editor standing in for an edited text field, whose end of editing is reported
 * to the field's delegate. Scripts reach views through zvAllViews, zvFindView and zvPressKey.
 * Builders registered by resource name make windows for NSWindowController, which loads its window
 * lazily, at most once.
 */
#include "NSWindow.h"

#include "NSApplication.h"

#include <cstdlib>
#include <map>

// The window starts as its own first responder; the content view's origin is (0,0).
NSWindow::NSWindow(NSSize contentSize, std::string identifier)
    : m_identifier(std::move(identifier)), m_contentView(std::make_shared<NSView>(NSRect{{0, 0}, contentSize})),
      m_fieldEditor(std::make_shared<NSText>()), m_firstResponder(this)
{
    // Only the content view needs the pointer here; subviews added later inherit it through
    // addSubview.
    m_contentView->zvSetWindow(this);
    if (NSApp != nullptr)
        NSApp->zvAddWindow(this);
}

NSWindow::~NSWindow()
{
    if (NSApp != nullptr) {
        // The back end is told to hide the window only if it was shown.
        if (m_visible)
            NSApp->zvBackend().windowDidHide(*this);
        NSApp->zvRemoveWindow(this);
    }
    // Controllers may keep views beyond the window.
    m_contentView->zvSetWindow(nullptr);
}

void NSWindow::zvTellBackend()
{
    // Changes made while the window is hidden are not sent to the back end.
    if (m_visible && NSApp != nullptr)
        NSApp->zvBackend().windowDidChange(*this);
}

void NSWindow::zvViewDidChange(NSView& view)
{
    if (m_visible && NSApp != nullptr)
        NSApp->zvBackend().viewDidChange(view);
}

void NSWindow::setTitle(std::string title)
{
    m_title = std::move(title);
    zvTellBackend();
}

void NSWindow::setContentSize(NSSize size)
{
    m_contentView->setFrame(NSRect{{0, 0}, size});
    zvTellBackend();
}

void NSWindow::setFrameTopLeftPoint(NSPoint point)
{
    m_screenOrigin = point;
    zvTellBackend();
}

void NSWindow::center()
{
    // Without an application a fixed area is used: a 480x120 window is placed at (400,340).
    NSRect const area = NSApp != nullptr ? NSApp->zvBackend().zvWorkArea() : NSMakeRect(0, 0, 1280, 800);
    NSSize const size = contentSize();
    setFrameTopLeftPoint(NSPoint{area.origin.x + (area.size.width - size.width) / 2,
                                 area.origin.y + (area.size.height - size.height) / 2});
}

void NSWindow::makeKeyAndOrderFront()
{
    orderFront();
}

void NSWindow::orderFront()
{
    m_visible = true;
    if (NSApp != nullptr)
        NSApp->zvWindowDidShow(this);
}

void NSWindow::orderOut()
{
    // The early return keeps windowDidHide from being sent twice for one window.
    if (!m_visible)
        return;
    m_visible = false;
    if (NSApp != nullptr)
        NSApp->zvBackend().windowDidHide(*this);
}

void NSWindow::close()
{
    // The delegate hears windowWillClose only when a visible window closes, so a second close does
    // not repeat it.
    if (m_visible && m_delegate != nullptr)
        m_delegate->windowWillClose(*this);
    orderOut();
}

void NSWindow::performClose()
{
    if (!m_visible)
        return;
    if (m_delegate != nullptr && !m_delegate->windowShouldClose(*this))
        return;
    // A Cancel button that leaves the window open still must not keep it:
    // the user asked for it to go.
    zvPressKey(kZVKeyEscape);
    close();
}

namespace {

// The check walks up from view through its superviews and is true when root is view itself or one
// of its ancestors; a null view gives false.
bool isWithin(NSView const* view, NSView const& root)
{
    for (; view != nullptr; view = view->superview())
        if (view == &root)
            return true;
    return false;
}

} // namespace

bool NSWindow::makeFirstResponder(NSResponder* responder)
{
    // The field editor cannot be chosen directly; the call reports true only if it is already the
    // first responder.
    if (responder == m_fieldEditor.get())
        return m_firstResponder == responder;
    auto* const view = dynamic_cast<NSView*>(responder);
    // A responder that is not a view, null included, passes this check and leaves the window
    // itself as first responder.
    if (view != nullptr && (view->window() != this || !view->acceptsFirstResponder()))
        return false;
    // Editing ends only when a different responder takes over; choosing the edited field again
    // keeps the edit going without notifying.
    NSTextField* const editedBefore = m_firstResponder == m_fieldEditor.get() ? m_fieldEditor->delegate() : nullptr;
    if (editedBefore != nullptr && editedBefore != responder) {
        // The editor's delegate is cleared before the field's delegate is told.
        m_fieldEditor->setDelegate(nullptr);
        if (editedBefore->delegate() != nullptr)
            editedBefore->delegate()->controlTextDidEndEditing(*editedBefore);
    }
    if (auto* const field = dynamic_cast<NSTextField*>(view)) {
        m_fieldEditor->setDelegate(field);
        m_firstResponder = m_fieldEditor.get();
    } else {
        m_firstResponder = view != nullptr ? static_cast<NSResponder*>(view) : this;
    }
    zvTellBackend();
    return true;
}

void NSWindow::zvViewWillLeave(NSView& view)
{
    // While a field is being edited, the responder to test is that field, not the field editor.
    NSView const* const responder =
        m_firstResponder == m_fieldEditor.get() ? m_fieldEditor->delegate() : dynamic_cast<NSView*>(m_firstResponder);
    // Removing a subtree that holds the first responder hands first responder back to the window
    // and ends any edit in it.
    if (isWithin(responder, view))
        makeFirstResponder(nullptr);
}

bool NSWindow::zvPressKey(std::string const& key)
{
    // The order is depth first, so the first matching button in the tree is clicked.
    for (NSView* view : zvAllViews()) {
        auto* const button = dynamic_cast<NSButton*>(view);
        if (button != nullptr && button->keyEquivalent() == key && button->isEnabled() &&
            !button->isHiddenOrHasHiddenAncestor()) {
            button->performClick();
            return true;
        }
    }
    return false;
}

namespace {

// Each view is added before its own subviews, a preorder walk.
void collect(NSView const& parent, std::vector<NSView*>& out)
{
    for (auto const& view : parent.subviews()) {
        out.push_back(view.get());
        collect(*view, out);
    }
}

// What a script may call a view by besides its identifier: the title of a
// button or box, the text of a label.
std::string visibleName(NSView const& view)
{
    if (auto const* button = dynamic_cast<NSButton const*>(&view))
        return button->title();
    if (auto const* box = dynamic_cast<NSBox const*>(&view))
        return box->title();
    // Only labels, which are fields that are neither editable nor secure, are named by their text,
    // so typed input and secure text never name a view.
    auto const* field = dynamic_cast<NSTextField const*>(&view);
    if (field != nullptr && !field->isEditable() && !field->zvIsSecure())
        return field->stringValue();
    return {};
}

} // namespace

std::vector<NSView*> NSWindow::zvAllViews() const
{
    std::vector<NSView*> views;
    collect(*m_contentView, views);
    return views;
}

NSView* NSWindow::zvFindView(std::string const& reference) const
{
    std::vector<NSView*> const views = zvAllViews();
    // A lone "#" falls through to the name search. For example, "#12" finds tag 12, "#-3" finds
    // tag -3, and "#12a" finds nothing.
    if (reference.size() > 1 && reference[0] == '#') {
        char* end = nullptr;
        long const tag = std::strtol(reference.c_str() + 1, &end, 10);
        if (*end != '\0')
            return nullptr;
        for (NSView* view : views)
            if (view->tag() == tag)
                return view;
        return nullptr;
    }
    for (NSView* view : views)
        if (view->identifier() == reference)
            return view;
    // Identifiers are tried before visible names, so an identifier wins over a matching title.
    for (NSView* view : views)
        if (!reference.empty() && visibleName(*view) == reference)
            return view;
    return nullptr;
}

namespace {

std::map<std::string, ZVWindowBuilder>& windowResources()
{
    // A function-local static is built on first use, so registrations made during static
    // initialisation in other files still find the map.
    static std::map<std::string, ZVWindowBuilder> resources;
    return resources;
}

} // namespace

void zvRegisterWindowResource(std::string const& name, ZVWindowBuilder builder)
{
    // Registering a name again replaces its builder.
    windowResources()[name] = std::move(builder);
}

NSWindowController::NSWindowController(std::string windowNibName) : m_nibName(std::move(windowNibName)) {}

NSWindowController::~NSWindowController() = default;

NSWindow* NSWindowController::window()
{
    // m_loadTried keeps a failed build from being retried; windowDidLoad runs only when a window
    // was built.
    if (!m_window && !m_loadTried) {
        m_loadTried = true;
        loadWindow();
        if (m_window)
            windowDidLoad();
    }
    return m_window.get();
}

void NSWindowController::showWindow()
{
    if (NSWindow* shown = window())
        shown->makeKeyAndOrderFront();
}

void NSWindowController::close()
{
    if (m_window)
        m_window->close();
}

void NSWindowController::loadWindow()
{
    auto const found = windowResources().find(m_nibName);
    // A missing name or an empty builder leaves the controller without a window.
    if (found != windowResources().end() && found->second)
        setWindow(found->second(*this));
}
