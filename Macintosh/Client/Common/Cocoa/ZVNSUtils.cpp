/*
 * Alert and text-field helpers for the windows. Every alert goes through zvNSMakeAlert, which
 * chooses buttons, style and icon by kind; the zvNSAlert overloads turn their inputs into UTF-8
 * text, log it and show a failure through runFailure. convert, built on CFStringCreateWithCString,
 * decides whether text can be used, and its failure is what makes several entry points show
 * nothing.
 */
#include "ZVNSUtils.h"

#include "zvCFRef.h"
#include "zvCFStringUtils.h"

#include <algorithm>

namespace {

constexpr NSInteger kQuestionIconSize = 48;

NSModalResponse runFailure(std::string const& message, std::string const& informative)
{
    // The modal response is returned unchanged so zvNSAlert(CFStringRef, CFStringRef) can pass it
    // on.
    return zvNSMakeAlert(ZVAlertKind::kFailure, message, informative)->runModal();
}

// The text read in encoding; false when it does not convert.
bool convert(char const* text, CFStringEncoding encoding, std::string& utf8)
{
    zvCFRef<CFStringRef> const string(zvCFAssume, CFStringCreateWithCString(nullptr, text, encoding));
    // The creation fails when the bytes are not valid in the encoding; utf8 is then left as it
    // was.
    if (!string) {
        return false;
    }
    utf8 = zvUTF8Text(string.get());
    return true;
}

} // namespace

NSModalResponse zvNSAlert(CFStringRef a, CFStringRef b)
{
    std::string const first = zvUTF8Text(a);
    std::string const second = zvUTF8Text(b);
    NSLog("zvNSAlert: '%s' '%s'", first.c_str(), second.c_str());
    return runFailure(first, second);
}

void zvNSAlert(CFStringRef text, int code)
{
    std::string const message = zvUTF8Text(text);
    NSLog("zvNSAlert: '%s' ' Error: %d'", message.c_str(), code);
    // Example: "Failed\nTry again" shows "Failed" over "Try again"; text with no newline shows
    // whole, with an empty detail.
    std::size_t const end = message.find('\n');
    runFailure(message.substr(0, end), end == std::string::npos ? std::string() : message.substr(end + 1));
}

void zvNSAlert(std::string const& text, int code, unsigned encoding)
{
    // The unsigned encoding is passed as the CFStringEncoding; a failed conversion only logs.
    zvCFRef<CFStringRef> const string(zvCFAssume, CFStringCreateWithCString(nullptr, text.c_str(), encoding));
    if (!string) {
        NSLog("zvNSAlert: can't create CFString. msg='%s' iErr = %d", text.c_str(), code);
        return;
    }
    zvNSAlert(string.get(), code);
}

void zvNSAlert(std::string const& title, std::string const& text, int code)
{
    NSLog("zvNSAlert: '%s' '%s' iErr=%d", title.c_str(), text.c_str(), code);
    std::string message;
    if (!convert(title.c_str(), kCFStringEncodingUTF8, message)) {
        NSLog("zvNSAlert: can't create NSString.");
        return;
    }
    std::string body;
    // A body that does not convert is ignored: body stays empty and the title still shows.
    convert(text.c_str(), kCFStringEncodingUTF8, body);
    runFailure(message, body);
}

void zvNSAlert(char const* title, char const* text)
{
    if (title == nullptr || text == nullptr) {
        return;
    }
    NSLog("zvNSAlert: '%s' '%s'", title, text);
    std::string message;
    if (!convert(title, kCFStringEncodingUTF8, message)) {
        NSLog("zvNSAlert: can't create Title NSString.");
        return;
    }
    // Only the title is converted; the detail text is passed on as given.
    runFailure(message, text);
}

std::unique_ptr<NSAlert> zvNSMakeAlert(ZVAlertKind kind, std::string const& message, std::string const& informative)
{
    bool const question = kind == ZVAlertKind::kQuestion;
    auto alert =
        NSAlert::alertWithMessageText(message, question ? zvLoginCtrlText("Yes", "Yes") : zvLoginCtrlText("OK", "OK"),
                                      question ? zvLoginCtrlText("No", "No") : std::string(), "", informative);
    // Failure maps to critical, notice to informational, and question to warning.
    alert->setAlertStyle(kind == ZVAlertKind::kFailure  ? NSAlertStyleCritical
                         : kind == ZVAlertKind::kNotice ? NSAlertStyleInformational
                                                        : NSAlertStyleWarning);
    if (question)
        alert->setIcon(NSImage::zvDesktopIcon("dialog-question", kQuestionIconSize));
    return alert;
}

bool zvNSShowAlert(ZVAlertKind kind, std::string const& message, std::string const& informative)
{
    // Both texts are logged before the alert runs.
    NSLog("zvNSShowAlert: '%s' '%s'", message.c_str(), informative.c_str());
    // A run ended by termination is no Yes.
    return zvNSMakeAlert(kind, message, informative)->runModal() == NSAlertDefaultReturn;
}

void zvNSFailure(std::string const& message, std::string const& informative)
{
    zvNSShowAlert(ZVAlertKind::kFailure, message, informative);
}

void zvNSNote(std::string const& message, std::string const& informative)
{
    zvNSShowAlert(ZVAlertKind::kNotice, message, informative);
}

int zvNSAlertConfirm(char const* title, char const* text)
{
    std::string message;
    std::string body;
    // Short-circuiting skips conversion for null arguments; the log prints an empty string in
    // their place.
    if (title == nullptr || text == nullptr || !convert(title, kCFStringEncodingUTF8, message) ||
        !convert(text, kCFStringEncodingUTF8, body)) {
        NSLog("zvNSAlertConfirm: can't create CFString(s). szTitle='%s' szMsg='%s'", title ? title : "",
              text ? text : "");
        return 0;
    }
    return zvNSShowAlert(ZVAlertKind::kQuestion, message, body) ? 1 : 0;
}

void zvEnableTextLable(NSTextField* label, bool enabled)
{
    if (label != nullptr) {
        label->setTextColor(enabled ? NSColor::controlTextColor() : NSColor::disabledControlTextColor());
    }
}

void zvEnableTextField(NSTextField* field, bool enabled)
{
    if (field == nullptr) {
        return;
    }
    // Editing is ended before the field becomes uneditable, so its field editor does not stay
    // active on a disabled field.
    if (!enabled && field->zvIsBeingEdited()) {
        field->window()->makeFirstResponder(nullptr);
    }
    field->setSelectable(enabled);
    field->setEditable(enabled);
    // The field takes the same enabled or disabled text colour as a label.
    zvEnableTextLable(field, enabled);
}

void zvSetTextFieldText(NSTextField* field, char const* text, unsigned encoding)
{
    std::string value;
    if (field != nullptr && text != nullptr && convert(text, encoding, value)) {
        field->setStringValue(value);
    }
}

void zvSetTextFieldText(NSTextField* field, std::string const& text, unsigned encoding)
{
    zvSetTextFieldText(field, text.c_str(), encoding);
}

bool zvGetImageSize(NSImage const* image, float& height, float& width)
{
    // On false, height and width keep what they held.
    if (image == nullptr || image->representations().empty()) {
        return false;
    }
    for (NSImageRep const& rep : image->representations()) {
        // The values only grow: with representations 32 and 64 pixels high and height starting at
        // 0, the result is 64; a starting 100 stays 100.
        height = std::max(height, static_cast<float>(rep.pixelsHigh()));
        width = std::max(width, static_cast<float>(rep.pixelsWide()));
    }
    return true;
}
