#pragma once
// How the GTK back end shows the view tree: each view gets one GTK widget,
// placed in its superview's GtkFixed at its frame measured from the top.
// The model is the truth: a sync writes the model into the widgets (with
// the widgets' own signals muted), and a user's input on a widget is turned
// into the model's user operation, after which the widget shows the model
// again. Main thread only.
#include "NSControl.h"
#include "NSView.h"

#include <gtk/gtk.h>

#include <string>
#include <vector>

class ZVGtkViewData : public ZVBackendData
{
public:
    // Takes a reference to outer; a container is where subviews go.
    ZVGtkViewData(NSView& view, GtkWidget* outer, GtkWidget* inner, GtkWidget* container);
    ~ZVGtkViewData() override;
    ZVGtkViewData(ZVGtkViewData const&) = delete;
    ZVGtkViewData& operator=(ZVGtkViewData const&) = delete;

    NSView& view;
    // Placed in the superview; gets the frame's size.
    GtkWidget* const outer;
    // Shows the text or state and sends the user's signals.
    GtkWidget* const inner;
    GtkWidget* const container;
    // Widgets inside container that are this view's own, not subviews'.
    std::vector<GtkWidget*> parts;
    // What the widgets show now, so that a sync rewrites only what changed.
    std::vector<std::string> items;
    std::string imagePath;
    std::string colourRule;
    GtkCssProvider* colour = nullptr;
    // True while a sync writes into the widgets.
    bool syncing = false;

    // Connects a handler of this view; it is cut when the data goes.
    void connect(gpointer instance, char const* signal, GCallback handler, bool after = false);

private:
    std::vector<GObject*> m_connected;
};

// How many pixels on screen one unit of the model's frames takes: the
// desktop's text size (its font, text scaling and resolution) over the
// size the frames are laid out for, never less than 1, so that larger text
// still fits the frames.
double zvGtkTextScale();
// A length of the model in pixels on screen at that scale.
int zvGtkScaled(CGFloat length);

// The height in pixels of a wrapping label of the text, the width (in the
// model's units) and the font, as the label of such a view is drawn.
int zvGtkWrappedLabelHeight(std::string const& text, CGFloat width, NSFont const& font);
// The width in pixels of the widest piece of the text that such a label,
// its lines at most within pixels wide, never breaks.
int zvGtkUnbrokenTextWidth(std::string const& text, NSFont const& font, int within);
// The natural width in pixels of the widget that would show the view's
// content (see ZVAppKitBackend::zvFittingWidth); -1 for a view without one.
int zvGtkFittingWidth(NSView& view);

// The view's data, null before the view was first shown.
ZVGtkViewData* zvGtkViewData(NSView& view);

// Makes the widgets of the view and its subviews where missing, writes the
// model into them and places each in its superview's container.
void zvGtkSyncTree(NSView& view);
// The same for the view alone (and its direct subviews' places).
void zvGtkSyncView(NSView& view);
