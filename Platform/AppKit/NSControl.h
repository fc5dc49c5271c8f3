#pragma once
// Controls: buttons, text fields, secure fields, combo boxes, pop-up
// buttons and radio matrices. A control calls its action (a callable set
// by its owner) when the user operates it; text controls tell their
// delegate as the text changes. Delegates are not owned and must outlive
// the control or be cleared. Main thread only.
#include "NSFormatter.h"
#include "NSView.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class NSControl;
class NSComboBox;

using NSAction = std::function<void(NSControl& sender)>;

enum NSControlStateValue : NSInteger
{
    NSControlStateValueMixed = -1,
    NSControlStateValueOff = 0,
    NSControlStateValueOn = 1
};

class NSControl : public NSView
{
public:
    using NSView::NSView;
    char const* zvClassName() const override { return "NSControl"; }

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    // The control's value as text; buttons give their state ("1"/"0").
    virtual std::string stringValue() const { return m_stringValue; }
    virtual void setStringValue(std::string value);
    NSInteger integerValue() const;
    virtual void setIntegerValue(NSInteger value);

    void setAction(NSAction action) { m_action = std::move(action); }
    // Runs the action as a user's operation would (nothing when disabled).
    void sendAction();

private:
    bool m_enabled = true;
    std::string m_stringValue;
    NSAction m_action;
};

enum NSButtonType : NSUInteger
{
    NSButtonTypeMomentaryLight = 0,
    NSButtonTypePushOnPushOff = 1,
    NSButtonTypeToggle = 2,
    NSButtonTypeSwitch = 3,
    NSButtonTypeRadio = 4,
    NSButtonTypeMomentaryChange = 5,
    NSButtonTypeOnOff = 6,
    NSButtonTypeMomentaryPushIn = 7
};

enum NSBezelStyle : NSUInteger
{
    NSBezelStyleRounded = 1,
    NSBezelStyleRegularSquare = 2
};

// Key equivalents that the window matches against Return and Escape.
inline constexpr char const* kZVKeyReturn = "\r";
inline constexpr char const* kZVKeyEscape = "\x1b";

// A push button, a check box (NSButtonTypeSwitch) or a radio button.
class NSButton : public NSControl
{
public:
    using NSControl::NSControl;
    char const* zvClassName() const override { return "NSButton"; }

    std::string const& title() const { return m_title; }
    void setTitle(std::string title);
    NSButtonType buttonType() const { return m_type; }
    void setButtonType(NSButtonType type);
    void setBezelStyle(NSBezelStyle style);
    std::string const& keyEquivalent() const { return m_keyEquivalent; }
    void setKeyEquivalent(std::string key);
    // A button whose action cannot be undone (deleting, clearing) looks it.
    bool hasDestructiveAction() const { return m_destructive; }
    void setHasDestructiveAction(bool destructive);
    std::shared_ptr<NSImage> image() const { return m_image; }
    void setImage(std::shared_ptr<NSImage> image);

    NSControlStateValue state() const { return m_state; }
    void setState(NSControlStateValue state);
    std::string stringValue() const override;
    void setStringValue(std::string value) override;
    void setIntegerValue(NSInteger value) override;

    // What a click does: a check box toggles, then the action runs.
    // Nothing when disabled or hidden.
    void performClick();

private:
    std::string m_title;
    NSButtonType m_type = NSButtonTypeMomentaryPushIn;
    NSBezelStyle m_bezel = NSBezelStyleRounded;
    std::string m_keyEquivalent;
    bool m_destructive = false;
    std::shared_ptr<NSImage> m_image;
    NSControlStateValue m_state = NSControlStateValueOff;
};

// One radio choice of a matrix.
struct NSButtonCell
{
    std::string title;
    NSInteger tag = 0;
    bool enabled = true;
};

// A column of radio choices, exactly one selected (the first at start).
// Cell i sits at the top of the matrix minus i cell heights.
class NSMatrix : public NSControl
{
public:
    NSMatrix(NSRect frame, std::vector<NSButtonCell> cells);
    char const* zvClassName() const override { return "NSMatrix"; }

    std::vector<NSButtonCell> const& cells() const { return m_cells; }
    NSButtonCell const* selectedCell() const;
    NSInteger selectedRow() const { return m_selected; }
    // False (selection unchanged) when no cell has that tag.
    bool selectCellWithTag(NSInteger tag);
    bool selectCellAtRow(NSInteger row);
    NSRect zvCellFrame(NSInteger row) const;

    // The user's pick of the cell with that tag: selects it, then runs the
    // action. False when the matrix or the cell is disabled or no cell has it.
    bool zvUserChooseCell(NSInteger tag);

    std::string stringValue() const override;

private:
    std::vector<NSButtonCell> m_cells;
    NSInteger m_selected = 0;
};

class NSControlTextEditingDelegate
{
public:
    virtual ~NSControlTextEditingDelegate() = default;
    virtual void controlTextDidBeginEditing(NSControl&) {}
    virtual void controlTextDidChange(NSControl&) {}
    virtual void controlTextDidEndEditing(NSControl&) {}
};

class NSComboBoxDelegate : public NSControlTextEditingDelegate
{
public:
    virtual void comboBoxSelectionDidChange(NSComboBox&) {}
};

// How a text that does not fit its field's width is shown: wrapped at
// word (or, for text without spaces, character) boundaries onto further
// lines within the frame, or cut at the end with "…".
enum NSLineBreakMode : NSUInteger
{
    NSLineBreakByWordWrapping = 0,
    NSLineBreakByTruncatingTail = 4
};

// The font a text field asks for: the desktop's font at a size in points
// (13 being the desktop's own size, which larger or smaller sizes are
// drawn in proportion to), plain or bold.
struct NSFont
{
    CGFloat pointSize = kSystemFontSize;
    bool bold = false;

    static constexpr CGFloat kSystemFontSize = 13;
    static NSFont boldSystemFontOfSize(CGFloat size) { return NSFont{size, true}; }
    bool operator==(NSFont const&) const = default;
};

// The height a label that wraps the text at width takes in the font: as
// the back end draws it where it can tell, else an estimate never below the
// lines drawn (its own line breaks counted); 0 for no text.
CGFloat zvWrappedLabelHeight(std::string const& text, CGFloat width, NSFont const& font);

// A label or an editable field. Labels are text fields that are neither
// editable nor bordered nor drawing a background.
class NSTextField : public NSControl
{
public:
    using NSControl::NSControl;
    char const* zvClassName() const override { return "NSTextField"; }
    bool acceptsFirstResponder() const override { return m_editable || m_selectable; }

    // A label that wraps its text at its frame's width, selectable so that
    // a path or a command in it can be copied.
    static std::shared_ptr<NSTextField> wrappingLabelWithString(std::string text);

    bool isEditable() const { return m_editable; }
    void setEditable(bool editable);
    bool isSelectable() const { return m_selectable; }
    void setSelectable(bool selectable);
    bool isBordered() const { return m_bordered; }
    void setBordered(bool bordered);
    void setDrawsBackground(bool draws);
    std::shared_ptr<NSColor> textColor() const { return m_textColor; }
    void setTextColor(std::shared_ptr<NSColor> color);
    // Labels only; fields show one line.
    NSLineBreakMode lineBreakMode() const { return m_lineBreakMode; }
    void setLineBreakMode(NSLineBreakMode mode);
    NSFont const& font() const { return m_font; }
    void setFont(NSFont font);
    // Why the field's value cannot be taken, shown at the field as an error
    // mark whose tooltip is this text; empty: no mark. Editable fields only.
    std::string const& zvErrorText() const { return m_errorText; }
    void zvSetErrorText(std::string text);

    void setStringValue(std::string value) override;

    NSControlTextEditingDelegate* delegate() const { return m_delegate; }
    void setDelegate(NSControlTextEditingDelegate* delegate) { m_delegate = delegate; }
    std::shared_ptr<NSFormatter> formatter() const { return m_formatter; }
    void setFormatter(std::shared_ptr<NSFormatter> formatter) { m_formatter = std::move(formatter); }

    // Makes this field the window's first responder with its whole text
    // selected (the window's field editor edits it).
    void selectText();
    // True while the field editor works on this field.
    bool zvIsBeingEdited() const;

    // Secure fields never show their text in dumps, traces or logs.
    virtual bool zvIsSecure() const { return false; }

    // The user's typing: the formatter vets the new text first; a taken
    // change is stored and the delegate told. False when refused or when
    // the field is not editable, enabled and shown.
    bool zvUserEdit(std::string const& newText);

protected:
    virtual void zvNotifyTextChange();

private:
    bool m_editable = true;
    bool m_selectable = true;
    bool m_bordered = true;
    bool m_drawsBackground = true;
    std::shared_ptr<NSColor> m_textColor = NSColor::controlTextColor();
    NSLineBreakMode m_lineBreakMode = NSLineBreakByTruncatingTail;
    NSFont m_font;
    std::string m_errorText;
    NSControlTextEditingDelegate* m_delegate = nullptr;
    std::shared_ptr<NSFormatter> m_formatter;
};

class NSSecureTextField : public NSTextField
{
public:
    using NSTextField::NSTextField;
    char const* zvClassName() const override { return "NSSecureTextField"; }
    bool zvIsSecure() const override { return true; }
};

// An editable field with a list of choices. Choosing an item sets the
// text to it and tells the delegate comboBoxSelectionDidChange; typing
// clears the selection.
class NSComboBox : public NSTextField
{
public:
    using NSTextField::NSTextField;
    char const* zvClassName() const override { return "NSComboBox"; }

    std::vector<std::string> const& objectValues() const { return m_items; }
    NSInteger numberOfItems() const { return static_cast<NSInteger>(m_items.size()); }
    void addItemsWithObjectValues(std::vector<std::string> items);
    void removeAllItems();
    // -1 when none is selected.
    NSInteger indexOfSelectedItem() const { return m_selected; }
    void selectItemAtIndex(NSInteger index);

    // The user's choice from the list: selects and tells the delegate.
    bool zvUserChooseItem(NSInteger index);

protected:
    void zvNotifyTextChange() override;

private:
    std::vector<std::string> m_items;
    NSInteger m_selected = -1;
};

// A pop-up list of titles; the action runs when the user picks an item.
class NSPopUpButton : public NSControl
{
public:
    using NSControl::NSControl;
    char const* zvClassName() const override { return "NSPopUpButton"; }

    std::vector<std::string> const& itemTitles() const { return m_items; }
    NSInteger numberOfItems() const { return static_cast<NSInteger>(m_items.size()); }
    void addItemWithTitle(std::string title);
    void addItemsWithTitles(std::vector<std::string> titles);
    void removeAllItems();
    NSInteger indexOfSelectedItem() const { return m_selected; }
    void selectItemAtIndex(NSInteger index);
    std::string titleOfSelectedItem() const;
    std::string stringValue() const override { return titleOfSelectedItem(); }

    // The user's pick: selects, then runs the action.
    bool zvUserChooseItem(NSInteger index);

private:
    std::vector<std::string> m_items;
    NSInteger m_selected = -1;
};

// The window's field editor: the first responder while a text field is
// being edited; its delegate is that field.
class NSText : public NSView
{
public:
    char const* zvClassName() const override { return "NSText"; }
    bool acceptsFirstResponder() const override { return true; }
    NSTextField* delegate() const { return m_field; }
    void setDelegate(NSTextField* field) { m_field = field; }

private:
    NSTextField* m_field = nullptr;
};
