#pragma once
// Alerts: a modal window (identifier "NSAlert") without a title of its
// own (the message would only repeat there), the icon of its style
// (identifier "icon"), the message text in bold (identifier "message"),
// the informative text under it ("informative"; both selectable, in a
// column that widens for a piece the back end never breaks, a command or
// a fingerprint, as far as the screen's work area allows) and its buttons
// in the order added. The first button
// answers Return; Escape answers a button titled "Cancel", else the second
// button unless the caller gave it a key of its own (Return, when Cancel
// is the default beside a destructive first button); an alert without an
// Escape button closes on Escape. Buttons added with addButtonWithTitle
// answer NSAlertFirstButtonReturn, +1, +2; an alert made by
// alertWithMessageText answers NSAlertDefaultReturn,
// NSAlertAlternateReturn, NSAlertOtherReturn. An alert runs modally, or
// shows without a modal run for a caller that must not wait for it
// (zvBeginNonModal). Main thread only.
#include "NSApplication.h"
#include "NSImage.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

enum NSAlertStyle : NSUInteger
{
    NSAlertStyleWarning = 0,
    NSAlertStyleInformational = 1,
    NSAlertStyleCritical = 2
};

inline constexpr NSModalResponse NSAlertFirstButtonReturn = 1000;
inline constexpr NSModalResponse NSAlertSecondButtonReturn = 1001;
inline constexpr NSModalResponse NSAlertThirdButtonReturn = 1002;
inline constexpr NSModalResponse NSAlertDefaultReturn = 1;
inline constexpr NSModalResponse NSAlertAlternateReturn = 0;
inline constexpr NSModalResponse NSAlertOtherReturn = -1;

class NSAlert : private NSWindowDelegate
{
public:
    NSAlert();
    // Empty button titles are left out, except the default, which is "OK".
    static std::unique_ptr<NSAlert> alertWithMessageText(std::string const& message, std::string const& defaultButton,
                                                         std::string const& alternateButton,
                                                         std::string const& otherButton,
                                                         std::string const& informativeText);

    void setMessageText(std::string text) { m_message = std::move(text); }
    std::string const& informativeText() const { return m_informative; }
    void setInformativeText(std::string text) { m_informative = std::move(text); }
    void setAlertStyle(NSAlertStyle style) { m_style = style; }
    // An icon of the caller's in place of its style's (a question's); null:
    // the style's.
    NSImage* icon() const { return m_icon.get(); }
    void setIcon(std::shared_ptr<NSImage> icon) { m_icon = std::move(icon); }

    NSButton& addButtonWithTitle(std::string const& title);
    std::vector<std::shared_ptr<NSButton>> const& buttons() const { return m_buttons; }

    // Builds the window and runs it modally: the pressed button's answer,
    // or NSModalResponseAbort when the application terminates meanwhile.
    NSModalResponse runModal();
    // Builds the window and shows it without a modal run, returning at once:
    // the user's button, or the window's close (NSModalResponseCancel),
    // hides it and hands the answer to completion, once. The alert lives
    // until then; completion is called from inside the button's action, so
    // it must not free the alert there (free it from a later turn of the
    // loop). Without an application, completion gets NSModalResponseAbort.
    void zvBeginNonModal(std::function<void(NSModalResponse)> completion);
    // The window of the current or last run.
    NSWindow* window() const { return m_window.get(); }

private:
    // answer: what a button does with its answer.
    void buildWindow(std::function<void(NSModalResponse)> const& answer);
    std::size_t cancelButtonIndex() const;
    void endNonModal(NSModalResponse answer);
    void windowWillClose(NSWindow&) override;

    std::string m_message;
    std::string m_informative;
    NSAlertStyle m_style = NSAlertStyleWarning;
    std::shared_ptr<NSImage> m_icon;
    std::vector<std::shared_ptr<NSButton>> m_buttons;
    std::vector<NSModalResponse> m_answers;
    bool m_legacyAnswers = false;
    std::shared_ptr<NSWindow> m_window;
    std::function<void(NSModalResponse)> m_completion;
};
