/*
 * Lays out and runs an alert window. The alert gathers its texts, style, icon and buttons.
 * buildWindow then sizes a text column from the measured texts, stacks the icon, bold message and
 * informative label, and lines the buttons up from the right along the bottom. Each button's
 * action hands its stored answer to a callback. runModal's callback stops the innermost modal run
 * of NSApp; zvBeginNonModal's goes to endNonModal, which the window's close also reaches through
 * the delegate. m_answers stays parallel to m_buttons, index for index, because addButtonWithTitle
 * is where both grow.
 */
#include "NSAlert.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr CGFloat kAlertWidth = 440;
constexpr CGFloat kMargin = 20;
constexpr CGFloat kIconSize = 48;
constexpr CGFloat kIconGap = 16;
// Worked out: the text column starts at 20 + 48 + 16 = 84, and its default width is 440 - 84 - 20
// = 336.
constexpr CGFloat kTextLeft = kMargin + kIconSize + kIconGap;
constexpr CGFloat kTextWidth = kAlertWidth - kTextLeft - kMargin;
constexpr CGFloat kGap = 8;
constexpr CGFloat kButtonHeight = 32;
constexpr CGFloat kButtonMinWidth = 80;
// A button's width is estimated from its title: 8 per character plus 24, at least 80. "Cancel"
// gives 6 * 8 + 24 = 72, so 80; a 17-character title gives 160.
constexpr CGFloat kButtonCharWidth = 8;

// The text column: wide enough for the widest piece of either text that a
// line never breaks (a command, a fingerprint), as the back end measures
// it, so that none runs past the alert's edge; never wider than leaves the
// alert a margin inside either side of the screen's work area, where such
// a piece breaks at its own spaces instead.
CGFloat textWidth(std::string const& message, std::string const& informative, NSFont const& bold)
{
    CGFloat width = kTextWidth;
    if (NSApp != nullptr) {
        CGFloat const screen = NSApp->zvBackend().zvWorkArea().size.width;
        // The outer max keeps the cap from falling below the default column. A 1920-wide work area
        // gives 1920 - 40 - 84 - 20 = 1776; a 400-wide one would give 256, so the cap stays 336.
        CGFloat const widest = std::max(kTextWidth, std::floor(screen - 2 * kMargin - kTextLeft - kMargin));
        width = std::max(width, NSApp->zvBackend().zvUnbrokenTextWidth(message, bold, widest));
        width = std::max(width, NSApp->zvBackend().zvUnbrokenTextWidth(informative, NSFont(), widest));
        width = std::min(width, widest);
    }
    // Without an application no measuring happens and the column is the default 336. The ceil
    // rounds a measured width up to a whole point.
    return std::ceil(width);
}

// The label wraps at words and is selectable but not editable, as wrappingLabelWithString sets it
// up; the identifier lets a back end or test find it.
std::shared_ptr<NSTextField> makeLabel(std::string const& identifier, std::string const& text, NSRect frame)
{
    auto label = NSTextField::wrappingLabelWithString(text);
    label->setIdentifier(identifier);
    label->setFrame(frame);
    return label;
}

// Warning, and any value outside the three styles, falls to the warning icon.
char const* iconName(NSAlertStyle style)
{
    switch (style) {
    case NSAlertStyleInformational:
        return "dialog-information";
    case NSAlertStyleCritical:
        return "dialog-error";
    default:
        return "dialog-warning";
    }
}

} // namespace

NSAlert::NSAlert() = default;

std::unique_ptr<NSAlert> NSAlert::alertWithMessageText(std::string const& message, std::string const& defaultButton,
                                                       std::string const& alternateButton,
                                                       std::string const& otherButton,
                                                       std::string const& informativeText)
{
    auto alert = std::make_unique<NSAlert>();
    // Set before any button is added, because addButtonWithTitle picks each button's answer when
    // the button is added.
    alert->m_legacyAnswers = true;
    alert->setMessageText(message);
    alert->setInformativeText(informativeText);
    // An empty default title becomes "OK", so such an alert always has a first button.
    alert->addButtonWithTitle(defaultButton.empty() ? "OK" : defaultButton);
    if (!alternateButton.empty())
        alert->addButtonWithTitle(alternateButton);
    if (!otherButton.empty())
        alert->addButtonWithTitle(otherButton);
    return alert;
}

NSButton& NSAlert::addButtonWithTitle(std::string const& title)
{
    static constexpr NSModalResponse kLegacyAnswers[] = {NSAlertDefaultReturn, NSAlertAlternateReturn,
                                                         NSAlertOtherReturn};
    // The new button's index is the count before it is pushed, so the first button gets index 0
    // and the Return key.
    std::size_t const index = m_buttons.size();
    auto button = std::make_shared<NSButton>();
    button->setTitle(title);
    if (index == 0)
        button->setKeyEquivalent(kZVKeyReturn);
    else if (title == "Cancel")
        button->setKeyEquivalent(kZVKeyEscape);
    // Legacy answers for indices 0, 1, 2 are 1, 0, -1; a fourth legacy button falls through to
    // 1000 + 3. Otherwise index 2 answers 1002.
    m_answers.push_back(m_legacyAnswers && index < 3 ? kLegacyAnswers[index]
                                                     : NSAlertFirstButtonReturn + static_cast<NSModalResponse>(index));
    m_buttons.push_back(button);
    // The button is held by m_buttons, so the returned reference stays usable for setting a key or
    // destructive flag before the alert runs.
    return *button;
}

// The Escape button: one titled "Cancel", else the only button (which
// answers the window's close), else the second, the alternative to the
// default.
std::size_t NSAlert::cancelButtonIndex() const
{
    for (std::size_t index = 0; index < m_buttons.size(); ++index)
        if (m_buttons[index]->keyEquivalent() == kZVKeyEscape)
            return index;
    // Zero buttons also give 0; both run paths add "OK" first, so buildWindow never sees an empty
    // list.
    return m_buttons.size() > 1 ? 1 : 0;
}

// The icon of the alert's kind beside the texts, the message in bold over
// the informative text, the buttons under both.
void NSAlert::buildWindow(std::function<void(NSModalResponse)> const& answer)
{
    NSFont const bold = NSFont::boldSystemFontOfSize(NSFont::kSystemFontSize);
    CGFloat const columnWidth = textWidth(m_message, m_informative, bold);
    CGFloat const alertWidth = kTextLeft + columnWidth + kMargin;
    CGFloat const messageHeight = zvWrappedLabelHeight(m_message, columnWidth, bold);
    CGFloat const informativeHeight = zvWrappedLabelHeight(m_informative, columnWidth, NSFont());
    // The gap is only kept when both texts take room; an empty text has height 0 and no gap
    // follows it.
    CGFloat const between = messageHeight > 0 && informativeHeight > 0 ? kGap : 0;
    CGFloat const textsHeight = std::max(kIconSize, messageHeight + between + informativeHeight);
    // Example: message 17 and informative 34 give 17 + 8 + 34 = 59 (above the icon's 48), so the
    // window is 20 + 59 + 20 + 32 + 20 = 151 tall.
    CGFloat const height = kMargin + textsHeight + kMargin + kButtonHeight + kMargin;
    m_window = std::make_shared<NSWindow>(NSMakeSize(alertWidth, height), "NSAlert");
    NSView& content = m_window->contentView();
    // Y counts up from the bottom, so the icon's top sits one margin below the window's top.
    auto icon = std::make_shared<NSImageView>(NSMakeRect(kMargin, height - kMargin - kIconSize, kIconSize, kIconSize));
    icon->setIdentifier("icon");
    icon->setImage(m_icon != nullptr ? m_icon
                                     : NSImage::zvDesktopIcon(iconName(m_style), static_cast<NSInteger>(kIconSize)));
    content.addSubview(icon);
    auto message = makeLabel("message", m_message,
                             NSMakeRect(kTextLeft, height - kMargin - messageHeight, columnWidth, messageHeight));
    message->setFont(bold);
    content.addSubview(message);
    // Message and informative tops line up with the icon's top.
    CGFloat const informativeTop = height - kMargin - messageHeight - between;
    content.addSubview(
        makeLabel("informative", m_informative,
                  NSMakeRect(kTextLeft, informativeTop - informativeHeight, columnWidth, informativeHeight)));
    std::size_t const cancel = cancelButtonIndex();
    // The first button sits rightmost, the others to its left in order.
    CGFloat right = alertWidth - kMargin;
    for (std::size_t index = 0; index < m_buttons.size(); ++index) {
        NSButton& button = *m_buttons[index];
        CGFloat const width =
            std::max(kButtonMinWidth, kButtonCharWidth * static_cast<CGFloat>(button.title().size()) + 24);
        button.setFrame(NSMakeRect(right - width, kMargin, width, kButtonHeight));
        // The first button is skipped because it already answers Return; a button the caller gave
        // a key of its own keeps it.
        if (index == cancel && index != 0 && button.keyEquivalent().empty())
            button.setKeyEquivalent(kZVKeyEscape);
        // The code is copied into the lambda, so the action does not read m_answers when pressed.
        button.setAction([answer, code = m_answers[index]](NSControl&) { answer(code); });
        content.addSubview(m_buttons[index]);
        // Moving left by the width plus gap puts later buttons to the left of earlier ones.
        right -= width + kGap;
    }
    m_window->center();
}

NSModalResponse NSAlert::runModal()
{
    // No window is built without an application.
    if (NSApp == nullptr)
        return NSModalResponseAbort;
    if (m_buttons.empty())
        addButtonWithTitle("OK");
    // The stop reaches this alert's run because runModalForWindow pushes its session last, making
    // it innermost.
    buildWindow([](NSModalResponse code) { NSApp->stopModalWithCode(code); });
    NSModalResponse const answer = NSApp->runModalForWindow(*m_window);
    // The window is hidden however the run ended, whether by answer, close or termination.
    m_window->orderOut();
    return answer;
}

void NSAlert::zvBeginNonModal(std::function<void(NSModalResponse)> completion)
{
    if (NSApp == nullptr) {
        // Called at once, before any button is added or window built.
        completion(NSModalResponseAbort);
        return;
    }
    if (m_buttons.empty())
        addButtonWithTitle("OK");
    // Stored before the window exists, because endNonModal does nothing while m_completion is
    // empty.
    m_completion = std::move(completion);
    buildWindow([this](NSModalResponse code) { endNonModal(code); });
    // With the alert as delegate, a close of the window reaches windowWillClose and answers
    // NSModalResponseCancel.
    m_window->setDelegate(this);
    m_window->makeKeyAndOrderFront();
}

// The completion goes with the first answer: a window closed after its
// button answered answers nothing more.
void NSAlert::endNonModal(NSModalResponse answer)
{
    if (!m_completion)
        return;
    // Moved out and cleared before the window is hidden, so an answer arriving meanwhile or later,
    // such as a close after a button, finds it empty and returns.
    std::function<void(NSModalResponse)> const completion = std::move(m_completion);
    m_completion = nullptr;
    m_window->orderOut();
    // Last step, since the completion may leave the alert to be freed and nothing here touches it
    // afterwards.
    completion(answer);
}

void NSAlert::windowWillClose(NSWindow&)
{
    endNonModal(NSModalResponseCancel);
}
