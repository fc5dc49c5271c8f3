#include "ZVRoomForTexts.h"

#include <algorithm>
#include <map>
#include <memory>

namespace {

// Room beside a push button's title, so that it reads as a button and not
// as a title in a box.
constexpr CGFloat kZVButtonTitleRoom = 16;

bool isPushButton(NSView& view)
{
    auto* button = dynamic_cast<NSButton*>(&view);
    return button != nullptr && button->buttonType() != NSButtonTypeSwitch && button->buttonType() != NSButtonTypeRadio;
}

// A label that wraps, or holds its own line breaks, takes its frame's
// width: its height is its layout's business.
bool wrapsInItsFrame(NSView& view)
{
    auto* field = dynamic_cast<NSTextField*>(&view);
    return field != nullptr && (field->lineBreakMode() == NSLineBreakByWordWrapping ||
                                field->stringValue().find('\n') != std::string::npos);
}

// How much wider than its frame the view must be; 0 when it fits.
CGFloat missingWidth(NSView& view)
{
    if (dynamic_cast<NSTabView*>(&view) != nullptr) {
        CGFloat widest = 0;
        for (auto const& page : view.subviews())
            widest = std::max(widest, zvMakeRoomForTexts(*page));
        return widest;
    }
    if (NSApp == nullptr || wrapsInItsFrame(view))
        return 0;
    CGFloat const fitting = NSApp->zvBackend().zvFittingWidth(view);
    if (fitting < 0)
        return 0;
    CGFloat const needed = fitting + (isPushButton(view) ? kZVButtonTitleRoom : 0);
    return std::max<CGFloat>(needed - view.frame().size.width, 0);
}

void widen(NSView& view, CGFloat extra)
{
    NSRect frame = view.frame();
    frame.size.width += extra;
    view.setFrame(frame);
    if (dynamic_cast<NSTabView*>(&view) != nullptr)
        for (auto const& page : view.subviews())
            widen(*page, extra);
}

void moveRight(NSView& view, CGFloat extra)
{
    NSRect frame = view.frame();
    frame.origin.x += extra;
    view.setFrame(frame);
}

// Makes room for extra at the edge: the views at or right of it move, the
// ones that end on it or straddle it widen (or move, for a button mostly
// right of it: a wider button would not say more).
void openColumn(NSView& container, CGFloat edge, CGFloat extra)
{
    for (auto const& view : container.subviews()) {
        NSRect const frame = view->frame();
        bool const button = dynamic_cast<NSButton*>(view.get()) != nullptr;
        if (frame.origin.x >= edge || (button && frame.origin.x + frame.size.width / 2 > edge))
            moveRight(*view, extra);
        else if (frame.origin.x + frame.size.width >= edge)
            widen(*view, extra);
    }
}

} // namespace

CGFloat zvMakeRoomForTexts(NSView& container)
{
    // The views that need more width, by the right edge they share; a
    // column takes the width of its widest text.
    std::map<CGFloat, CGFloat> columns;
    for (auto const& view : container.subviews()) {
        if (CGFloat const missing = missingWidth(*view); missing > 0) {
            CGFloat const edge = view->frame().origin.x + view->frame().size.width;
            columns[edge] = std::max(columns[edge], missing);
        }
    }
    // Right to left, so that an edge further left is still where it was
    // when its turn comes.
    CGFloat total = 0;
    for (auto column = columns.rbegin(); column != columns.rend(); ++column) {
        openColumn(container, column->first, column->second);
        total += column->second;
    }
    return total;
}

void zvFitWindowToTexts(NSWindow& window)
{
    if (CGFloat const extra = zvMakeRoomForTexts(window.contentView()); extra > 0) {
        NSSize size = window.contentSize();
        size.width += extra;
        window.setContentSize(size);
    }
}
