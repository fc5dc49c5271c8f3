/*
 * Tests the headless AppKit controls. Each test gets a headless application and a 400×300 window,
 * adds views to the window's content view, and drives them through the zv user calls (edit,
 * choose, click, press a key). Delegates record each notification in call order, so a test checks
 * both the control's resulting state and the sequence of events it sent. The last two tests check
 * rectangle flipping and NSScanner's integer scan without a window.
 */
#include "AppKitTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Takes digits only, as a field for a port number would.
struct DigitsOnly : NSFormatter
{
    // Takes a partial string only when every character is a digit, so "12" is taken and "1a"
    // refused; an empty string also passes.
    bool isPartialStringValid(std::string const& partial, std::string*, std::string*) const override
    {
        return partial.find_first_not_of("0123456789") == std::string::npos;
    }
};

// Records each delegate callback as text in call order; change and selection carry the field's
// text or the selected index at the time of the call.
struct TextEvents : NSComboBoxDelegate
{
    std::vector<std::string> events;
    void controlTextDidBeginEditing(NSControl&) override { events.push_back("begin"); }
    void controlTextDidChange(NSControl& control) override { events.push_back("change:" + control.stringValue()); }
    void controlTextDidEndEditing(NSControl&) override { events.push_back("end"); }
    void comboBoxSelectionDidChange(NSComboBox& box) override
    {
        events.push_back("selected:" + std::to_string(box.indexOfSelectedItem()));
    }
};

class Controls : public ::testing::Test
{
protected:
    // Makes a T with the frame (by default 10,10 and 100×24) and gives the content view the same
    // shared pointer, so the test keeps a handle to the view it added.
    template <typename T>
    std::shared_ptr<T> add(NSRect frame = NSMakeRect(10, 10, 100, 24))
    {
        auto view = std::make_shared<T>(frame);
        window.contentView().addSubview(view);
        return view;
    }

    // Declared before the window, so the application is constructed before the window and
    // destroyed after it.
    zvtest::HeadlessApp headless;
    NSWindow window{NSMakeSize(400, 300), "test"};
};

TEST_F(Controls, AUserEditIsTakenOnlyWhereTheUserCouldMakeIt)
{
    struct Case
    {
        char const* name;
        bool enabled;
        bool editable;
        bool hidden;
        bool formatter;
        char const* typed;
        bool taken;
    };
    // Only "plain" and "formatter takes" are taken; a disabled, non-editable or hidden field, or a
    // refusing formatter, keeps "old" and sends no events.
    for (Case const& c : {
             Case{.name = "plain",
            .enabled = true,
            .editable = true,
            .hidden = false,
            .formatter = false,
            .typed = "a1",
            .taken = true},
             Case{.name = "formatter takes",
             .enabled = true,
             .editable = true,
             .hidden = false,
             .formatter = true,
             .typed = "12",
             .taken = true},
             Case{.name = "formatter refuses",
             .enabled = true,
             .editable = true,
             .hidden = false,
             .formatter = true,
             .typed = "1a",
             .taken = false},
             Case{.name = "disabled",
             .enabled = false,
             .editable = true,
             .hidden = false,
             .formatter = false,
             .typed = "a",
             .taken = false},
             Case{.name = "not editable",
             .enabled = true,
             .editable = false,
             .hidden = false,
             .formatter = false,
             .typed = "a",
             .taken = false},
             Case{.name = "hidden",
             .enabled = true,
             .editable = true,
             .hidden = true,
             .formatter = false,
             .typed = "a",
             .taken = false},
         }) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh field, so no state carries over from an earlier case; the earlier
        // fields stay in the window.
        auto field = add<NSTextField>();
        field->setStringValue("old");
        TextEvents events;
        field->setDelegate(&events);
        field->setEnabled(c.enabled);
        field->setEditable(c.editable);
        field->setHidden(c.hidden);
        if (c.formatter)
            field->setFormatter(std::make_shared<DigitsOnly>());
        EXPECT_EQ(field->zvUserEdit(c.typed), c.taken);
        EXPECT_EQ(field->stringValue(), c.taken ? c.typed : "old");
        std::vector<std::string> const expected =
            c.taken ? std::vector<std::string>{"begin", std::string("change:") + c.typed} : std::vector<std::string>{};
        EXPECT_EQ(events.events, expected);
        // Cleared before events goes out of scope at the end of the iteration, because the field
        // stays in the window.
        field->setDelegate(nullptr);
    }
}

TEST_F(Controls, TheFieldEditorIsTheFirstResponderWhileAFieldIsEdited)
{
    auto field = add<NSTextField>();
    auto other = add<NSTextField>(NSMakeRect(10, 50, 100, 24));
    TextEvents events;
    field->setDelegate(&events);

    // selectText makes the window's single field editor the first responder, with the edited field
    // as its delegate.
    field->selectText();
    EXPECT_EQ(window.firstResponder(), &window.fieldEditor());
    EXPECT_EQ(window.fieldEditor().delegate(), field.get());
    EXPECT_TRUE(field->zvIsBeingEdited());

    other->selectText();
    EXPECT_FALSE(field->zvIsBeingEdited());
    EXPECT_TRUE(other->zvIsBeingEdited());
    // Moving the editor to other ends field's editing, and "end" is the only event field's
    // delegate gets, since nothing was typed.
    EXPECT_EQ(events.events, std::vector<std::string>{"end"});

    other->removeFromSuperview();
    EXPECT_EQ(window.firstResponder(), &window) << "a field that leaves the window stops being edited";

    field->selectText();
    // Resigning to nullptr succeeds and leaves the window itself as first responder, which ends
    // the field's editing.
    EXPECT_TRUE(window.makeFirstResponder(nullptr));
    EXPECT_EQ(window.firstResponder(), &window);
    EXPECT_FALSE(field->zvIsBeingEdited());
    field->setDelegate(nullptr);
}

TEST_F(Controls, AFieldOfAnotherWindowOrALabelCannotBecomeFirstResponder)
{
    NSWindow elsewhere(NSMakeSize(100, 100), "elsewhere");
    auto foreign = std::make_shared<NSTextField>();
    elsewhere.contentView().addSubview(foreign);
    auto label = add<NSTextField>();
    label->setEditable(false);
    label->setSelectable(false);
    // Neither a field in another window nor a non-editable, non-selectable label may take the
    // responder; the window keeps it.
    EXPECT_FALSE(window.makeFirstResponder(foreign.get()));
    EXPECT_FALSE(window.makeFirstResponder(label.get()));
    EXPECT_EQ(window.firstResponder(), &window);
}

TEST_F(Controls, AComboBoxChoiceSetsTheTextAndTypingDropsTheSelection)
{
    auto combo = add<NSComboBox>();
    combo->addItemsWithObjectValues({"alpha", "beta"});
    TextEvents events;
    combo->setDelegate(&events);

    // Choosing item 1 sets the text and the selection; index 2 is past the two items and is
    // refused.
    EXPECT_TRUE(combo->zvUserChooseItem(1));
    EXPECT_EQ(combo->stringValue(), "beta");
    EXPECT_EQ(combo->indexOfSelectedItem(), 1);
    EXPECT_FALSE(combo->zvUserChooseItem(2));
    EXPECT_TRUE(combo->zvUserEdit("bet"));
    EXPECT_EQ(combo->indexOfSelectedItem(), -1);
    // Typing clears the selection to -1 without a selection event, and choosing an item sent
    // neither begin nor change.
    EXPECT_EQ(events.events, (std::vector<std::string>{"selected:1", "begin", "change:bet"}));
    combo->setDelegate(nullptr);
}

TEST_F(Controls, AClickActsByButtonType)
{
    struct Case
    {
        char const* name;
        NSButtonType type;
        bool enabled;
        NSControlStateValue before;
        NSControlStateValue after;
        bool actionRuns;
    };
    for (Case const& c : {
             // A push button stays off, a check box toggles either way, a radio that is on stays
             // on, and a disabled check box keeps its state without running its action.
             Case{"push", NSButtonTypeMomentaryPushIn, true, NSControlStateValueOff, NSControlStateValueOff, true},
             Case{"check box on", NSButtonTypeSwitch, true, NSControlStateValueOff, NSControlStateValueOn, true},
             Case{"check box off", NSButtonTypeSwitch, true, NSControlStateValueOn, NSControlStateValueOff, true},
             Case{"radio stays on", NSButtonTypeRadio, true, NSControlStateValueOn, NSControlStateValueOn, true},
             Case{"disabled check box", NSButtonTypeSwitch, false, NSControlStateValueOff, NSControlStateValueOff,
                  false},
         }) {
        SCOPED_TRACE(c.name);
        auto button = add<NSButton>();
        button->setButtonType(c.type);
        button->setState(c.before);
        button->setEnabled(c.enabled);
        int actions = 0;
        button->setAction([&](NSControl&) { ++actions; });
        button->performClick();
        EXPECT_EQ(button->state(), c.after);
        // A button's string value is its state's integer as text.
        EXPECT_EQ(button->stringValue(), std::to_string(static_cast<int>(c.after)));
        EXPECT_EQ(actions, c.actionRuns ? 1 : 0);
    }
}

TEST_F(Controls, ReturnAndEscapeClickTheEnabledButtonOfThatKey)
{
    auto ok = add<NSButton>();
    ok->setKeyEquivalent(kZVKeyReturn);
    auto cancel = add<NSButton>();
    cancel->setKeyEquivalent(kZVKeyEscape);
    std::vector<std::string> pressed;
    ok->setAction([&](NSControl&) { pressed.push_back("ok"); });
    cancel->setAction([&](NSControl&) { pressed.push_back("cancel"); });

    // Return clicks ok and Escape clicks cancel; once ok is disabled or cancel is hidden, that key
    // clicks nothing and returns false, so pressed holds only the first two.
    EXPECT_TRUE(window.zvPressKey(kZVKeyReturn));
    EXPECT_TRUE(window.zvPressKey(kZVKeyEscape));
    ok->setEnabled(false);
    EXPECT_FALSE(window.zvPressKey(kZVKeyReturn));
    cancel->setHidden(true);
    EXPECT_FALSE(window.zvPressKey(kZVKeyEscape));
    EXPECT_EQ(pressed, (std::vector<std::string>{"ok", "cancel"}));
}

TEST_F(Controls, ARadioMatrixChoosesOnlyEnabledCellsByTag)
{
    auto matrix = std::make_shared<NSMatrix>(NSMakeRect(0, 0, 100, 40),
                                             std::vector<NSButtonCell>{{"anywhere", 1}, {"begins", 2}});
    window.contentView().addSubview(matrix);
    int actions = 0;
    matrix->setAction([&](NSControl&) { ++actions; });
    // The first cell, tag 1, starts selected; zvUserChooseCell takes a tag, and tag 3 matches no
    // cell, so it is refused without running the action and actions stays 1.
    EXPECT_EQ(matrix->selectedCell()->tag, 1);
    EXPECT_TRUE(matrix->zvUserChooseCell(2));
    EXPECT_EQ(matrix->selectedCell()->tag, 2);
    EXPECT_FALSE(matrix->zvUserChooseCell(3));
    EXPECT_EQ(actions, 1);
    // The two cells split the 40-high frame into 20-high rows; with y growing upward, the first
    // cell lies at y 20.
    EXPECT_EQ(matrix->zvCellFrame(0), NSMakeRect(0, 20, 100, 20)) << "the first cell is the top one";
}

// Serves the rows as "identifier=value" text and counts the selection changes the table reports.
struct Rows : NSTableViewDataSource, NSTableViewDelegate
{
    std::vector<std::string> rows;
    int selectionChanges = 0;
    NSInteger numberOfRowsInTableView(NSTableView&) override { return static_cast<NSInteger>(rows.size()); }
    std::string objectValueForTableColumn(NSTableView&, NSTableColumn const& column, NSInteger row) override
    {
        return column.identifier + "=" + rows[static_cast<std::size_t>(row)];
    }
    void tableViewSelectionDidChange(NSTableView&) override { ++selectionChanges; }
};

TEST_F(Controls, ATableClicksSelectsAndDoubleClicksThroughItsSource)
{
    Rows rows;
    rows.rows = {"a", "b", "c"};
    auto table = add<NSTableView>();
    table->addTableColumn({"name", "Name"});
    table->setDataSource(&rows);
    table->setDelegate(&rows);
    // Set to -2, a value clickedRow never gives, so the check shows that the double action ran.
    NSInteger doubleClicked = -2;
    table->setDoubleAction([&](NSControl& sender) { doubleClicked = static_cast<NSTableView&>(sender).clickedRow(); });
    table->reloadData();

    // zvCellText takes the column first and then the row; row 3 of three gives an empty string.
    EXPECT_EQ(table->zvCellText(0, 1), "name=b");
    EXPECT_EQ(table->zvCellText(0, 3), "");
    EXPECT_TRUE(table->zvUserClickRow(1));
    EXPECT_EQ(table->selectedRow(), 1);
    EXPECT_TRUE(table->zvUserDoubleClickRow(2));
    EXPECT_EQ(doubleClicked, 2);
    // A click below the three rows is still taken, but it clears both the selection and
    // clickedRow.
    EXPECT_TRUE(table->zvUserClickRow(9));
    EXPECT_EQ(table->selectedRow(), -1) << "a click below the rows clears the selection";
    EXPECT_EQ(table->clickedRow(), -1);

    EXPECT_TRUE(table->zvUserClickRow(2));
    rows.rows = {"a"};
    table->reloadData();
    EXPECT_EQ(table->selectedRow(), -1) << "a selection past the new end goes";
    // The five changes are: the click on 1, the double click on 2, the click on 9 clearing the
    // selection, the click on 2, and the reload dropping row 2.
    EXPECT_EQ(rows.selectionChanges, 5);

    table->setEnabled(false);
    // A disabled table refuses both kinds of click and leaves the selection as it was.
    EXPECT_FALSE(table->zvUserClickRow(0));
    EXPECT_FALSE(table->zvUserDoubleClickRow(0));
    EXPECT_EQ(table->selectedRow(), -1);
}

TEST_F(Controls, ViewsAreFoundByTagIdentifierOrVisibleName)
{
    auto box = add<NSBox>(NSMakeRect(20, 30, 200, 100));
    box->setTitle("Search");
    auto ok = std::make_shared<NSButton>(NSMakeRect(5, 6, 80, 32));
    ok->setTitle("OK");
    ok->setTag(4);
    box->addSubview(ok);
    auto field = add<NSSecureTextField>();
    field->setIdentifier("feature_logon.secondaryID");
    field->setStringValue("OK");
    struct Case
    {
        char const* reference;
        NSView* expected;
    };
    // The button is found by "#4" (its tag) and by its title "OK", not as the secure field whose
    // value is also "OK"; "#4x" is no tag, so it finds nothing.
    for (Case const& c :
         {Case{"#4", ok.get()}, Case{"OK", ok.get()}, Case{"Search", box.get()},
          Case{"feature_logon.secondaryID", field.get()}, Case{"#4x", nullptr}, Case{"Missing", nullptr}}) {
        SCOPED_TRACE(c.reference);
        EXPECT_EQ(window.zvFindView(c.reference), c.expected);
    }
    // The frame in the window adds the box's origin: x is 20+5=25 and y is 30+6=36.
    EXPECT_EQ(ok->zvFrameInWindow(), NSMakeRect(25, 36, 80, 32));
}

TEST(Geometry, FlippingMeasuresFromTheOtherEdge)
{
    struct Case
    {
        NSRect from;
        CGFloat height;
        NSRect to;
    };
    // The flipped y is height − y − rect height, for example 200−20−30=150; a full-height rect is
    // unchanged, and 200−190−10=0; flipping twice restores the original.
    for (Case const& c : {Case{NSMakeRect(10, 20, 100, 30), 200, NSMakeRect(10, 150, 100, 30)},
                          Case{NSMakeRect(0, 0, 50, 200), 200, NSMakeRect(0, 0, 50, 200)},
                          Case{NSMakeRect(5, 190, 10, 10), 200, NSMakeRect(5, 0, 10, 10)}}) {
        EXPECT_EQ(zvFlippedRect(c.from, c.height), c.to);
        EXPECT_EQ(zvFlippedRect(zvFlippedRect(c.from, c.height), c.height), c.from);
    }
}

TEST(Scanner, ReadsOneIntFromTheFront)
{
    struct Case
    {
        char const* text;
        bool scanned;
        int value;
        bool atEnd;
    };
    // Surrounding whitespace is skipped (" 7 " ends at end); "1a" and "1.5" stop after the 1; "-"
    // alone fails without being consumed; out-of-range values clamp to the int limits; a failed
    // scan leaves value at 0.
    for (Case const& c :
         {Case{"", false, 0, true}, Case{"12", true, 12, true}, Case{"-3", true, -3, true}, Case{"+4", true, 4, true},
          Case{" 7 ", true, 7, true}, Case{"1a", true, 1, false}, Case{"1.5", true, 1, false},
          Case{"-", false, 0, false}, Case{"a1", false, 0, false}, Case{"99999999999", true, 2147483647, true},
          Case{"-99999999999", true, -2147483647 - 1, true}}) {
        SCOPED_TRACE(c.text);
        NSScanner scanner(c.text);
        int value = 0;
        EXPECT_EQ(scanner.scanInt(&value), c.scanned);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(scanner.isAtEnd(), c.atEnd);
    }
}

} // namespace
