/*
 * Tests zvFitWindowToTexts by widening text views to the widths a fixed-rate measuring back end
 * reports. Each growth is added to a column edge: views right of the edge move, views straddling
 * it widen, and the window grows by the sum.
 */
#include "ZVRoomForTexts.h"

#include "ZVHeadlessBackend.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// A back end that measures text as a font of 7 units a byte would take, a
// mark of 20 units before a check box's title.
class MeasuringBackend : public ZVHeadlessBackend
{
public:
    MeasuringBackend() : ZVHeadlessBackend(ZVHeadlessOptions{}) {}

    // A switch button measures 20 plus 7 per title byte, so kSeventy gives 90. Any other button
    // measures 7 per byte, so an empty title gives 0. A non-editable field measures 7 per byte of
    // its value. Any other view returns -1.
    CGFloat zvFittingWidth(NSView& view) const override
    {
        if (auto* button = dynamic_cast<NSButton*>(&view))
            return (button->buttonType() == NSButtonTypeSwitch ? 20 : 0) + 7 * button->title().size();
        if (auto* field = dynamic_cast<NSTextField*>(&view); field != nullptr && !field->isEditable())
            return 7 * field->stringValue().size();
        return -1;
    }
};

class ZVRoomForTexts : public ::testing::Test
{
protected:
    // A label is a borderless field that cannot be edited, so the back end above measures it.
    std::shared_ptr<NSTextField> label(NSView& parent, NSRect frame, std::string const& text)
    {
        auto view = add<NSTextField>(parent, frame);
        view->setEditable(false);
        view->setBordered(false);
        view->setStringValue(text);
        return view;
    }

    template <typename View>
    std::shared_ptr<View> add(NSView& parent, NSRect frame)
    {
        auto view = std::make_shared<View>(frame);
        parent.addSubview(view);
        return view;
    }

    // Built before each test body runs, so every window the test makes uses the measuring back
    // end.
    NSApplication m_application{std::make_unique<MeasuringBackend>()};
};

// 10 characters take 70 units: a label of 50 needs 20 more.
constexpr char kSeventy[] = "0123456789";

// The longer label measures 70 against its 50, which puts 20 onto the column edge at x = 70. The
// window goes from 300 to 320, both labels become 70 wide, and the fields move from 75 to 95. The
// heading spans 20 to 220 across x = 70, so it widens to 220 and stays at x = 20.
TEST_F(ZVRoomForTexts, AColumnOfLabelsGrowsToItsLongestAndWhatIsRightOfItMovesOnEveryRow)
{
    NSWindow window(NSMakeSize(300, 100), "form");
    NSView& content = window.contentView();
    auto const longer = label(content, NSMakeRect(20, 60, 50, 20), kSeventy);
    auto const shorter = label(content, NSMakeRect(20, 30, 50, 20), "ab");
    auto const field = add<NSTextField>(content, NSMakeRect(75, 58, 150, 24));
    auto const below = add<NSTextField>(content, NSMakeRect(75, 28, 150, 24));
    auto const heading = label(content, NSMakeRect(20, 90, 200, 20), "Options");
    zvFitWindowToTexts(window);
    EXPECT_EQ(window.contentSize().width, 320);
    EXPECT_EQ(longer->frame().size.width, 70);
    EXPECT_EQ(shorter->frame().size.width, 70); // the column stays aligned
    EXPECT_EQ(field->frame().origin.x, 95);
    EXPECT_EQ(below->frame().origin.x, 95);
    EXPECT_EQ(heading->frame().size.width, 220); // it straddles the column's edge
    EXPECT_EQ(heading->frame().origin.x, 20);
}

// The label's edge at 60 grows by 20. The check box needs 30 more, becomes 90 wide and moves from
// 100 to 120, so the window grows by 50 to 450. The box spans both edges and grows to 440. The
// button spans 40 to 140 with 80 of its width right of 60, so it moves by 20 instead of widening.
// "OK" measures 14, within its 80, and that button moves by 50 to 350.
TEST_F(ZVRoomForTexts, ColumnsAddUpAndWhatStraddlesAnEdgeWidensUnlessItIsAButtonMostlyRightOfIt)
{
    NSWindow window(NSMakeSize(400, 100), "columns");
    NSView& content = window.contentView();
    label(content, NSMakeRect(10, 60, 50, 20), kSeventy);
    auto const check = add<NSButton>(content, NSMakeRect(100, 60, 60, 20));
    check->setButtonType(NSButtonTypeSwitch);
    check->setTitle(kSeventy); // 90 units: 30 more
    auto const box = add<NSBox>(content, NSMakeRect(5, 5, 390, 90));
    auto const button = add<NSButton>(content, NSMakeRect(40, 10, 100, 30));
    auto const fits = add<NSButton>(content, NSMakeRect(300, 10, 80, 30));
    fits->setTitle("OK");
    zvFitWindowToTexts(window);
    EXPECT_EQ(window.contentSize().width, 450);
    EXPECT_EQ(check->frame().origin.x, 120);
    EXPECT_EQ(check->frame().size.width, 90);
    EXPECT_EQ(box->frame().size.width, 440);
    EXPECT_EQ(button->frame().origin.x, 60); // mostly right of the first edge
    EXPECT_EQ(button->frame().size.width, 100);
    EXPECT_EQ(fits->frame().origin.x, 350);
    EXPECT_EQ(fits->frame().size.width, 80);
}

// The check box needs 160 against 100. Its page, every other page and the tab view all gain 60,
// and so does the window, to 360.
TEST_F(ZVRoomForTexts, AGrownPageWidensItsTabViewAndEveryPage)
{
    NSWindow window(NSMakeSize(300, 200), "pages");
    auto const tabs = add<NSTabView>(window.contentView(), NSMakeRect(10, 40, 280, 150));
    NSView& first = tabs->zvAddPage("First");
    NSView& second = tabs->zvAddPage("Second");
    auto const check = add<NSButton>(second, NSMakeRect(150, 20, 100, 20));
    check->setButtonType(NSButtonTypeSwitch);
    check->setTitle(std::string(kSeventy) + kSeventy); // 160 units: 60 more
    label(first, NSMakeRect(10, 20, 100, 20), "fits");
    zvFitWindowToTexts(window);
    EXPECT_EQ(window.contentSize().width, 360);
    EXPECT_EQ(tabs->frame().size.width, 340);
    EXPECT_EQ(first.frame().size.width, 340);
    EXPECT_EQ(second.frame().size.width, 340);
    EXPECT_EQ(check->frame().size.width, 160);
}

// Nothing grows here, although the wrapping label measures 70 and the two-line label 77 against
// their 50. The untitled button measures 0 and fits. The editable field measures -1.
TEST_F(ZVRoomForTexts, WrappingLabelsAndViewsTheBackEndCannotMeasureKeepTheirFrames)
{
    NSWindow window(NSMakeSize(300, 100), "kept");
    NSView& content = window.contentView();
    auto const wrapping = label(content, NSMakeRect(10, 10, 50, 40), kSeventy);
    wrapping->setLineBreakMode(NSLineBreakByWordWrapping);
    auto const lines = label(content, NSMakeRect(10, 60, 50, 40), "01234\n56789");
    auto const image = add<NSButton>(content, NSMakeRect(100, 10, 30, 30)); // no title
    auto const field = add<NSTextField>(content, NSMakeRect(140, 10, 30, 24));
    field->setStringValue(kSeventy);
    zvFitWindowToTexts(window);
    EXPECT_EQ(window.contentSize().width, 300);
    EXPECT_EQ(wrapping->frame().size.width, 50);
    EXPECT_EQ(lines->frame().size.width, 50);
    EXPECT_EQ(image->frame().size.width, 30);
    EXPECT_EQ(field->frame().size.width, 30);
}

} // namespace
