#pragma once
// Room for texts whose length the language decides: a layout made with
// fixed frames grows where a label, a button, a check box or a radio
// button's title is drawn wider than its frame, so that no text is cut or
// runs over its neighbour. Main thread only, on views not yet shown or
// being laid out again.
//
// A view grows to its text's width; the views that start at or right of
// its right edge move right by as much, all rows alike, so that the
// columns of a form stay aligned; a view that straddles the edge widens,
// except a button whose middle lies right of it, which moves. A tab
// view's pages are laid out the same, and the tab view grows with its
// widest page. Frames stay as they are where the back end cannot measure
// text (the headless back end).
#include "AppKit.h"

// Lays out the container's subviews so; the extra width their content now
// takes beyond the container's frame (0 when nothing grew), which the
// caller adds to the container or the window.
CGFloat zvMakeRoomForTexts(NSView& container);
// The same for the window's content view; the window widens by as much.
void zvFitWindowToTexts(NSWindow& window);
