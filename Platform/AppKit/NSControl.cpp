/*
 * Keeps control state and models user input. Each setter stores its value and calls zvDidChange.
 * The zvUser methods act like a user: they refuse disabled or hidden controls, change state, then
 * tell the delegate or send the action. zvWrappedLabelHeight asks the back end for a drawn height
 * and otherwise estimates one from per-character widths. Buttons expose their state as an integer
 * string, and matrices, combo boxes and pop-ups keep a selected index, -1 for none.
 */
#include "NSControl.h"

#include "NSApplication.h"
#include "NSWindow.h"

#include <cmath>
#include <cstdlib>

namespace {

// The estimate's line height, used for each counted line.
constexpr CGFloat kLineHeight = 17;
// Wide enough for the widest letters of the interface font on average (bold
// ones for a message), and for the ideographs of East Asian text, so that
// the lines a window makes room for are never fewer than the lines drawn.
constexpr CGFloat kNarrowCharWidth = 7.5;
constexpr CGFloat kBoldCharWidth = 8.2;
constexpr CGFloat kWideCharWidth = 14;

// UTF-8 lead bytes of U+1100 and above: East Asian scripts and the full-width
// forms, drawn about twice as wide as Latin letters.
bool isWide(unsigned char lead)
{
    // Only lead bytes reach here; every lead from 0xE1 up, including those of four-byte sequences,
    // counts as wide.
    return lead >= 0xE1;
}

// The lines one paragraph takes when wrapped at spaces and between
// ideographs, and inside a word longer than the line.
int wrappedLines(std::string const& paragraph, CGFloat width, CGFloat charWidth)
{
    // An empty paragraph still takes one line, so a blank line between two newlines gets room.
    int lines = 1;
    CGFloat line = 0;
    auto const place = [&](CGFloat piece) {
        // A piece moves to a new line only when something is already on the current one.
        if (line > 0 && line + piece > width) {
            ++lines;
            line = 0;
        }
        // A piece wider than the line fills whole lines and ends on the next.
        if (piece > width) {
            // Example, width 100: a 250-wide piece adds ceil(2.5) - 1 = 2 full lines and leaves 50
            // on the line after.
            int const fullLines = static_cast<int>(std::ceil(piece / width)) - 1;
            lines += fullLines;
            piece -= fullLines * width;
        }
        line += piece;
    };
    CGFloat word = 0;
    for (unsigned char const c : paragraph) {
        // Continuation bytes are skipped, so a multibyte character counts once, by its lead byte.
        if ((c & 0xC0) == 0x80)
            continue;
        if (c == ' ' || isWide(c)) {
            place(word);
            word = 0;
        }
        if (c == ' ')
            line += charWidth;
        else if (isWide(c))
            place(kWideCharWidth);
        else
            word += charWidth;
    }
    // Places the last word, which no space or wide character ended.
    place(word);
    return lines;
}

} // namespace

// No room at all for no text; as much as the back end draws it in, where
// it can tell, so that no blank band is left under it.
CGFloat zvWrappedLabelHeight(std::string const& text, CGFloat width, NSFont const& font)
{
    if (text.empty())
        return 0;
    // A negative result means the back end cannot measure, and the estimate below is used.
    CGFloat const drawn = NSApp != nullptr ? NSApp->zvBackend().zvWrappedTextHeight(text, width, font) : -1;
    if (drawn >= 0)
        return drawn;
    CGFloat const charWidth = font.bold ? kBoldCharWidth : kNarrowCharWidth;
    int lines = 0;
    std::size_t start = 0;
    std::size_t end = 0;
    do {
        end = text.find('\n', start);
        // Each newline-separated paragraph wraps on its own: "a\nb" gives 2 lines, 34 high; a
        // trailing newline adds an empty paragraph and one more line.
        lines += wrappedLines(text.substr(start, end == std::string::npos ? end : end - start), width, charWidth);
        start = end + 1;
    } while (end != std::string::npos);
    return kLineHeight * static_cast<CGFloat>(lines);
}

void NSControl::setEnabled(bool enabled)
{
    m_enabled = enabled;
    zvDidChange();
}

void NSControl::setStringValue(std::string value)
{
    m_stringValue = std::move(value);
    zvDidChange();
}

NSInteger NSControl::integerValue() const
{
    // Parses leading decimal digits; text that does not start with a number gives 0.
    return std::strtol(stringValue().c_str(), nullptr, 10);
}

void NSControl::setIntegerValue(NSInteger value)
{
    setStringValue(std::to_string(value));
}

void NSControl::sendAction()
{
    // A disabled control, or one with no action, ignores the send.
    if (!m_enabled || !m_action)
        return;
    // The action may replace itself or free this control's owner's state.
    NSAction const action = m_action;
    action(*this);
}

void NSButton::setTitle(std::string title)
{
    m_title = std::move(title);
    zvDidChange();
}

void NSButton::setButtonType(NSButtonType type)
{
    m_type = type;
    zvDidChange();
}

void NSButton::setBezelStyle(NSBezelStyle style)
{
    m_bezel = style;
    zvDidChange();
}

void NSButton::setKeyEquivalent(std::string key)
{
    m_keyEquivalent = std::move(key);
    zvDidChange();
}

void NSButton::setHasDestructiveAction(bool destructive)
{
    m_destructive = destructive;
    zvDidChange();
}

void NSButton::setImage(std::shared_ptr<NSImage> image)
{
    m_image = std::move(image);
    zvDidChange();
}

void NSButton::setState(NSControlStateValue state)
{
    m_state = state;
    zvDidChange();
}

std::string NSButton::stringValue() const
{
    // Off, On and Mixed are written as their integer values; setStringValue parses them back.
    return std::to_string(static_cast<NSInteger>(m_state));
}

void NSButton::setStringValue(std::string value)
{
    setIntegerValue(std::strtol(value.c_str(), nullptr, 10));
}

void NSButton::setIntegerValue(NSInteger value)
{
    // Example: "-1" gives Mixed, "0" Off, "2" On.
    setState(value == 0 ? NSControlStateValueOff : value < 0 ? NSControlStateValueMixed : NSControlStateValueOn);
}

void NSButton::performClick()
{
    if (!isEnabled() || isHiddenOrHasHiddenAncestor())
        return;
    switch (m_type) {
    case NSButtonTypeSwitch:
    case NSButtonTypePushOnPushOff:
    case NSButtonTypeToggle:
    case NSButtonTypeOnOff:
        // A Mixed state is not On, so a click turns it On.
        setState(m_state == NSControlStateValueOn ? NSControlStateValueOff : NSControlStateValueOn);
        break;
    case NSButtonTypeRadio:
        // A radio click only turns the button on; turning the others off is left to whoever groups
        // them.
        setState(NSControlStateValueOn);
        break;
    default:
        break;
    }
    sendAction();
}

// The first cell starts selected; an empty matrix selects nothing (-1).
NSMatrix::NSMatrix(NSRect frame, std::vector<NSButtonCell> cells)
    : NSControl(frame), m_cells(std::move(cells)), m_selected(m_cells.empty() ? -1 : 0)
{
}

NSButtonCell const* NSMatrix::selectedCell() const
{
    return m_selected < 0 ? nullptr : &m_cells[static_cast<std::size_t>(m_selected)];
}

bool NSMatrix::selectCellAtRow(NSInteger row)
{
    if (row < 0 || row >= static_cast<NSInteger>(m_cells.size()))
        return false;
    m_selected = row;
    zvDidChange();
    return true;
}

bool NSMatrix::selectCellWithTag(NSInteger tag)
{
    for (std::size_t row = 0; row < m_cells.size(); ++row)
        if (m_cells[row].tag == tag)
            return selectCellAtRow(static_cast<NSInteger>(row));
    return false;
}

NSRect NSMatrix::zvCellFrame(NSInteger row) const
{
    // Rows share the height equally, and row 0 is at the top because y counts up: height 60 with 3
    // cells puts row 0 at y 40 and row 2 at y 0, in the matrix's own coordinates.
    CGFloat const height = m_cells.empty() ? 0 : frame().size.height / static_cast<CGFloat>(m_cells.size());
    return NSMakeRect(0, frame().size.height - static_cast<CGFloat>(row + 1) * height, frame().size.width, height);
}

bool NSMatrix::zvUserChooseCell(NSInteger tag)
{
    if (!isEnabled() || isHiddenOrHasHiddenAncestor())
        return false;
    for (std::size_t row = 0; row < m_cells.size(); ++row) {
        if (m_cells[row].tag != tag)
            continue;
        // A disabled cell refuses the choice without changing the selection.
        if (!m_cells[row].enabled)
            return false;
        selectCellAtRow(static_cast<NSInteger>(row));
        sendAction();
        return true;
    }
    return false;
}

std::string NSMatrix::stringValue() const
{
    NSButtonCell const* cell = selectedCell();
    return cell != nullptr ? cell->title : std::string();
}

std::shared_ptr<NSTextField> NSTextField::wrappingLabelWithString(std::string text)
{
    auto label = std::make_shared<NSTextField>();
    label->setStringValue(std::move(text));
    label->setEditable(false);
    label->setSelectable(true);
    label->setBordered(false);
    label->setDrawsBackground(false);
    label->setLineBreakMode(NSLineBreakByWordWrapping);
    return label;
}

void NSTextField::setEditable(bool editable)
{
    m_editable = editable;
    zvDidChange();
}

void NSTextField::setSelectable(bool selectable)
{
    m_selectable = selectable;
    zvDidChange();
}

void NSTextField::setBordered(bool bordered)
{
    m_bordered = bordered;
    zvDidChange();
}

void NSTextField::setDrawsBackground(bool draws)
{
    m_drawsBackground = draws;
    zvDidChange();
}

void NSTextField::setLineBreakMode(NSLineBreakMode mode)
{
    m_lineBreakMode = mode;
    zvDidChange();
}

void NSTextField::setFont(NSFont font)
{
    m_font = font;
    zvDidChange();
}

void NSTextField::zvSetErrorText(std::string text)
{
    // The same text again causes no change notice.
    if (text == m_errorText)
        return;
    m_errorText = std::move(text);
    zvDidChange();
}

void NSTextField::setTextColor(std::shared_ptr<NSColor> color)
{
    m_textColor = std::move(color);
    zvDidChange();
}

void NSTextField::setStringValue(std::string value)
{
    // A programmatic change does not tell the delegate; only zvUserEdit does.
    NSControl::setStringValue(std::move(value));
}

void NSTextField::selectText()
{
    if (window() != nullptr)
        window()->makeFirstResponder(this);
}

bool NSTextField::zvIsBeingEdited() const
{
    NSWindow* const owner = window();
    // A field counts as edited while its window's field editor is first responder and works for
    // this field.
    return owner != nullptr && owner->firstResponder() == &owner->fieldEditor() &&
           owner->fieldEditor().delegate() == this;
}

bool NSTextField::zvUserEdit(std::string const& newText)
{
    if (!isEnabled() || !m_editable || isHiddenOrHasHiddenAncestor())
        return false;
    std::string taken = newText;
    // The formatter rejects only when it also left taken unchanged; if it wrote a different string
    // into taken, that string is used instead.
    if (m_formatter && !m_formatter->isPartialStringValid(newText, &taken, nullptr) && taken == newText)
        return false;
    // Decided before makeFirstResponder, so the delegate hears controlTextDidBeginEditing once per
    // editing session, not on each edit.
    bool const starting = !zvIsBeingEdited();
    if (starting && window() != nullptr)
        window()->makeFirstResponder(this);
    if (starting && m_delegate != nullptr)
        m_delegate->controlTextDidBeginEditing(*this);
    NSControl::setStringValue(std::move(taken));
    // A virtual call, so a combo box first forgets its chosen item.
    zvNotifyTextChange();
    return true;
}

void NSTextField::zvNotifyTextChange()
{
    if (m_delegate != nullptr)
        m_delegate->controlTextDidChange(*this);
}

void NSComboBox::addItemsWithObjectValues(std::vector<std::string> items)
{
    for (std::string& item : items)
        m_items.push_back(std::move(item));
    zvDidChange();
}

void NSComboBox::removeAllItems()
{
    m_items.clear();
    // Clearing the items also clears the selection, so no index points past the list.
    m_selected = -1;
    zvDidChange();
}

void NSComboBox::selectItemAtIndex(NSInteger index)
{
    if (index < 0 || index >= numberOfItems())
        return;
    m_selected = index;
    // The qualified call skips zvNotifyTextChange, so the selection just made is not reset by its
    // own text.
    NSTextField::setStringValue(m_items[static_cast<std::size_t>(index)]);
}

bool NSComboBox::zvUserChooseItem(NSInteger index)
{
    if (!isEnabled() || isHiddenOrHasHiddenAncestor() || index < 0 || index >= numberOfItems())
        return false;
    selectItemAtIndex(index);
    // Only a delegate that is also an NSComboBoxDelegate is told of the choice.
    if (auto* listener = dynamic_cast<NSComboBoxDelegate*>(delegate()))
        listener->comboBoxSelectionDidChange(*this);
    return true;
}

void NSComboBox::zvNotifyTextChange()
{
    // Typed text no longer stands for a chosen item.
    m_selected = -1;
    NSTextField::zvNotifyTextChange();
}

void NSPopUpButton::addItemWithTitle(std::string title)
{
    m_items.push_back(std::move(title));
    // The first item added becomes selected; later additions leave the selection alone.
    if (m_selected < 0)
        m_selected = 0;
    zvDidChange();
}

void NSPopUpButton::addItemsWithTitles(std::vector<std::string> titles)
{
    for (std::string& title : titles)
        addItemWithTitle(std::move(title));
}

void NSPopUpButton::removeAllItems()
{
    m_items.clear();
    m_selected = -1;
    zvDidChange();
}

void NSPopUpButton::selectItemAtIndex(NSInteger index)
{
    // -1 is accepted here and means no selection.
    if (index < -1 || index >= numberOfItems())
        return;
    m_selected = index;
    zvDidChange();
}

std::string NSPopUpButton::titleOfSelectedItem() const
{
    return m_selected < 0 ? std::string() : m_items[static_cast<std::size_t>(m_selected)];
}

bool NSPopUpButton::zvUserChooseItem(NSInteger index)
{
    if (!isEnabled() || isHiddenOrHasHiddenAncestor() || index < 0 || index >= numberOfItems())
        return false;
    selectItemAtIndex(index);
    // Unlike a combo box, a pop-up reports the choice through its action, not a delegate.
    sendAction();
    return true;
}
