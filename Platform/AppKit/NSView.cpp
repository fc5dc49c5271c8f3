/*
 * Maintains the view tree. Each view owns its subviews through shared pointers and keeps raw
 * pointers to its superview and window. addSubview and removeFromSuperview move whole subtrees and
 * pass the window pointer down through zvSetWindow, so every view in a tree refers to the window
 * of its root. Setters that change what a view shows call zvDidChange, which reaches the back end
 * only while the view is in a window; identifier and tag changes do not notify.
 */
#include "NSView.h"

#include "NSWindow.h"

#include <algorithm>

NSView::NSView(NSRect frame) : m_frame(frame) {}

NSView::~NSView() = default;

void NSView::zvDidChange()
{
    if (m_window != nullptr)
        m_window->zvViewDidChange(*this);
}

void NSView::setFrame(NSRect frame)
{
    m_frame = frame;
    zvDidChange();
}

void NSView::setIdentifier(std::string identifier)
{
    m_identifier = std::move(identifier);
}

void NSView::setTag(NSInteger tag)
{
    m_tag = tag;
}

void NSView::setHidden(bool hidden)
{
    m_hidden = hidden;
    zvDidChange();
}

// The call recurses, so the whole subtree takes the new window or null.
void NSView::zvSetWindow(NSWindow* window)
{
    m_window = window;
    for (auto const& view : m_subviews)
        view->zvSetWindow(window);
}

void NSView::addSubview(std::shared_ptr<NSView> view)
{
    if (!view || view.get() == this)
        return;
    // Detaching first keeps each view under at most one superview when it moves.
    view->removeFromSuperview();
    view->m_superview = this;
    view->zvSetWindow(m_window);
    m_subviews.push_back(std::move(view));
    zvDidChange();
}

void NSView::removeFromSuperview()
{
    NSView* const parent = m_superview;
    if (parent == nullptr)
        return;
    // The parent's reference may be the last one: keep this view alive until done.
    std::shared_ptr<NSView> const self = shared_from_this();
    // The window is told before detaching so that a first responder inside this subtree gives way
    // and editing there ends.
    if (m_window != nullptr)
        m_window->zvViewWillLeave(*this);
    auto& siblings = parent->m_subviews;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
    m_superview = nullptr;
    zvSetWindow(nullptr);
    parent->zvDidChange();
}

// The search is depth first and checks this view before its subviews; since tags default to 0,
// viewWithTag(0) returns an untagged receiver itself.
NSView* NSView::viewWithTag(NSInteger tag)
{
    if (m_tag == tag)
        return this;
    for (auto const& view : m_subviews)
        if (NSView* found = view->viewWithTag(tag))
            return found;
    return nullptr;
}

// For example, a button at (10,10) inside a box at (20,30) in the content view gets (30,40).
NSRect NSView::zvFrameInWindow() const
{
    NSRect frame = m_frame;
    // The content view sits at the origin; every other ancestor shifts its children.
    for (NSView const* parent = m_superview; parent != nullptr && parent->m_superview != nullptr;
         parent = parent->m_superview) {
        frame.origin.x += parent->m_frame.origin.x;
        frame.origin.y += parent->m_frame.origin.y;
    }
    return frame;
}

void NSBox::setTitle(std::string title)
{
    m_title = std::move(title);
    zvDidChange();
}

void NSBox::setTitlePosition(NSTitlePosition position)
{
    m_titlePosition = position;
    zvDidChange();
}

// The page's height is the tab view's height minus kZVTabRowHeight, clamped at 0, taken from the
// frame at the time of the call: a 300x200 tab view gives a 300x170 page.
NSView& NSTabView::zvAddPage(std::string label)
{
    NSSize const size = frame().size;
    auto page =
        std::make_shared<NSView>(NSMakeRect(0, 0, size.width, std::max<CGFloat>(size.height - kZVTabRowHeight, 0)));
    // The reference is taken before the pointer is moved; the tab view then owns the page as a
    // subview.
    NSView& added = *page;
    m_labels.push_back(std::move(label));
    addSubview(std::move(page));
    return added;
}

void NSTabView::selectTabViewItemAtIndex(NSInteger index)
{
    // Selecting the page that is already selected does not notify.
    if (index < 0 || index >= static_cast<NSInteger>(m_labels.size()) || index == m_selected)
        return;
    m_selected = index;
    zvDidChange();
}

void NSImageView::setImage(std::shared_ptr<NSImage> image)
{
    m_image = std::move(image);
    zvDidChange();
}

void NSImageView::setImageScaling(NSImageScaling scaling)
{
    m_scaling = scaling;
    zvDidChange();
}

void NSImageView::setImageAlignment(NSImageAlignment alignment)
{
    m_alignment = alignment;
    zvDidChange();
}

// The walk starts at the view itself and follows superviews up to the root.
bool NSView::isHiddenOrHasHiddenAncestor() const
{
    for (NSView const* view = this; view != nullptr; view = view->m_superview)
        if (view->m_hidden)
            return true;
    return false;
}
