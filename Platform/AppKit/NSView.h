#pragma once
// The view tree. Views are shared objects (std::shared_ptr): a superview
// owns its subviews, and controllers may keep further references to the
// controls they work with, as outlets. A view knows its superview and
// window without owning them. Every view is touched on the main thread
// only. A setter that changes what the user sees tells the back end
// (zvDidChange), so a shown window follows its model.
#include "NSColor.h"
#include "NSGeometry.h"
#include "NSImage.h"

#include <memory>
#include <string>
#include <vector>

class NSWindow;

// Storage a back end attaches to a view or window (its native widget);
// freed with the object.
class ZVBackendData
{
public:
    virtual ~ZVBackendData() = default;
};

class NSResponder
{
public:
    virtual ~NSResponder() = default;
    virtual bool acceptsFirstResponder() const { return false; }
};

class NSView : public NSResponder, public std::enable_shared_from_this<NSView>
{
public:
    explicit NSView(NSRect frame = {});
    ~NSView() override;

    // The class name used in dumps ("NSView", "NSButton", ...).
    virtual char const* zvClassName() const { return "NSView"; }

    NSRect frame() const { return m_frame; }
    void setFrame(NSRect frame);

    // A name scripts and dumps use to find the view; empty when unset.
    std::string const& identifier() const { return m_identifier; }
    void setIdentifier(std::string identifier);

    NSInteger tag() const { return m_tag; }
    void setTag(NSInteger tag);

    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden);
    bool isHiddenOrHasHiddenAncestor() const;

    void addSubview(std::shared_ptr<NSView> view);
    void removeFromSuperview();
    std::vector<std::shared_ptr<NSView>> const& subviews() const { return m_subviews; }
    NSView* superview() const { return m_superview; }
    NSWindow* window() const { return m_window; }

    // The first view of this tree (itself included, depth first) with that tag.
    NSView* viewWithTag(NSInteger tag);

    // This view's frame in the coordinates of its window's content area.
    NSRect zvFrameInWindow() const;

    std::unique_ptr<ZVBackendData> zvBackendData;

protected:
    // Tells the back end that what this view shows has changed.
    void zvDidChange();

private:
    friend class NSWindow;
    void zvSetWindow(NSWindow* window);

    NSRect m_frame;
    std::string m_identifier;
    NSInteger m_tag = 0;
    bool m_hidden = false;
    NSView* m_superview = nullptr;
    NSWindow* m_window = nullptr;
    std::vector<std::shared_ptr<NSView>> m_subviews;
};

enum NSTitlePosition : NSUInteger
{
    NSNoTitle = 0,
    NSAboveTop = 1,
    NSAtTop = 2,
    NSBelowTop = 3,
    NSAboveBottom = 4,
    NSAtBottom = 5,
    NSBelowBottom = 6
};

// A framed group; its subviews are placed in its own coordinates.
class NSBox : public NSView
{
public:
    using NSView::NSView;
    char const* zvClassName() const override { return "NSBox"; }

    std::string const& title() const { return m_title; }
    void setTitle(std::string title);
    NSTitlePosition titlePosition() const { return m_titlePosition; }
    void setTitlePosition(NSTitlePosition position);

private:
    std::string m_title;
    NSTitlePosition m_titlePosition = NSAtTop;
};

// Pages of controls one at a time under a row of tabs. Each page is a
// subview, laid out in its own coordinates below the tabs, so that finding
// and acting on its controls works as for any other view; which page shows
// is the back end's part (headless acts on every page).
class NSTabView : public NSView
{
public:
    using NSView::NSView;
    char const* zvClassName() const override { return "NSTabView"; }

    // The height the row of tabs takes at the top, in the model's units.
    static constexpr CGFloat kZVTabRowHeight = 30;

    // A new page labelled label, filling the area below the tabs.
    NSView& zvAddPage(std::string label);
    std::vector<std::string> const& zvPageLabels() const { return m_labels; }
    NSInteger indexOfSelectedTabViewItem() const { return m_selected; }
    // Out-of-range indices are ignored.
    void selectTabViewItemAtIndex(NSInteger index);

private:
    std::vector<std::string> m_labels;
    NSInteger m_selected = 0;
};

enum NSImageScaling : NSUInteger
{
    NSImageScaleProportionallyDown = 0,
    NSImageScaleAxesIndependently = 1,
    NSImageScaleNone = 2,
    NSImageScaleProportionallyUpOrDown = 3
};

enum NSImageAlignment : NSUInteger
{
    NSImageAlignCenter = 0,
    NSImageAlignTop = 1,
    NSImageAlignTopLeft = 2,
    NSImageAlignTopRight = 3,
    NSImageAlignLeft = 4,
    NSImageAlignBottom = 5,
    NSImageAlignBottomLeft = 6,
    NSImageAlignBottomRight = 7,
    NSImageAlignRight = 8
};

class NSImageView : public NSView
{
public:
    using NSView::NSView;
    char const* zvClassName() const override { return "NSImageView"; }

    std::shared_ptr<NSImage> image() const { return m_image; }
    void setImage(std::shared_ptr<NSImage> image);
    void setImageScaling(NSImageScaling scaling);
    NSImageAlignment imageAlignment() const { return m_alignment; }
    void setImageAlignment(NSImageAlignment alignment);

private:
    std::shared_ptr<NSImage> m_image;
    NSImageScaling m_scaling = NSImageScaleProportionallyDown;
    NSImageAlignment m_alignment = NSImageAlignCenter;
};
