#pragma once
// A window as JSON, for tests and for comparing back ends:
//   {"window": identifier, "title": ..., "visible": bool,
//    "size": [w, h], "views": [view...]}
// with each view
//   {"class": "NSButton", "id": identifier, "tag": n,
//    "frame": [x, y, w, h] (in the window's content area, bottom-left based),
//    "hidden": bool, and by kind: "enabled", "text", "title", "editable",
//    "secure", "state", "items", "selected", "textColor", "keyEquivalent",
//    "image", "rows" (table cells), "views" (subviews)}.
// A secure field's text is never written: "text" is "" for an empty
// field and "********" otherwise.
#include <string>

class NSWindow;

std::string zvDumpWindowJSON(NSWindow const& window);
// Every visible window of NSApp, oldest first, as a JSON array.
std::string zvDumpWindowsJSON();
inline constexpr char const* kZVMaskedText = "********";
