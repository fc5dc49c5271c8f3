#pragma once
// Points, sizes and rectangles in window coordinates: the origin is the
// bottom left corner of the content area and y grows upwards, as the
// prompt layouts expect. Back ends that place widgets from the top flip
// with zvFlippedRect.

using CGFloat = double;
using NSInteger = long;
using NSUInteger = unsigned long;

struct NSPoint
{
    CGFloat x = 0;
    CGFloat y = 0;
    bool operator==(NSPoint const&) const = default;
};

struct NSSize
{
    CGFloat width = 0;
    CGFloat height = 0;
    bool operator==(NSSize const&) const = default;
};

struct NSRect
{
    NSPoint origin;
    NSSize size;
    bool operator==(NSRect const&) const = default;
};

inline NSRect NSMakeRect(CGFloat x, CGFloat y, CGFloat w, CGFloat h)
{
    return NSRect{{x, y}, {w, h}};
}

inline NSSize NSMakeSize(CGFloat w, CGFloat h)
{
    return NSSize{w, h};
}

// The same rectangle measured from the top of a container of the given
// height (and back: the flip is its own inverse).
inline NSRect zvFlippedRect(NSRect r, CGFloat containerHeight)
{
    return NSMakeRect(r.origin.x, containerHeight - r.origin.y - r.size.height, r.size.width, r.size.height);
}
