#pragma once
// The window layer: a toolkit-neutral widget model with a headless and a
// GTK back end (chosen by ZV_APPKIT_BACKEND, else by the session).
#include "NSAlert.h"
#include "NSApplication.h"
#include "NSColor.h"
#include "NSControl.h"
#include "NSFormatter.h"
#include "NSGeometry.h"
#include "NSImage.h"
#include "NSMenu.h"
#include "NSOpenPanel.h"
#include "NSTableView.h"
#include "NSView.h"
#include "NSWindow.h"
#include "NSWorkspace.h"
