#pragma once
// Window helpers that both applications share: alert boxes in the call
// shapes the windows use, enabling text fields and labels, setting a field
// from text in a given encoding, and measuring an image. Main thread only.
// Every alert shown here is modal, of the kind its caller chooses: a failure
// shows the error icon, a note the information icon, a question the
// question icon; the message short and in bold over the plain detail.
// Codes never show (the user can do nothing with them): they go to the log
// with the texts, so callers never pass secrets.
#include "AppKit.h"
#include "CoreFoundation.h"

#include <memory>
#include <string>

enum class ZVAlertKind
{
    kFailure,
    kNotice,
    kQuestion
};

// The alert of the kind, built but not shown: the message in bold over the
// informative text, with the kind's icon; OK, or Yes and No for a question.
std::unique_ptr<NSAlert> zvNSMakeAlert(ZVAlertKind kind, std::string const& message, std::string const& informative);
// That alert, run modally. True for OK or Yes.
bool zvNSShowAlert(ZVAlertKind kind, std::string const& message, std::string const& informative);

// a in bold over b, as a failure; the alert's answer.
NSModalResponse zvNSAlert(CFStringRef a, CFStringRef b);
// The text's first line in bold over the rest; the code is logged.
void zvNSAlert(CFStringRef text, int code);
// As above with text in encoding (a CFStringEncoding); nothing is shown
// when the text does not convert.
void zvNSAlert(std::string const& text, int code, unsigned encoding);
// The UTF-8 title over the text; the code is logged. Nothing is shown when
// the title is not UTF-8.
void zvNSAlert(std::string const& title, std::string const& text, int code);
// The title over the text; nothing for a null argument.
void zvNSAlert(char const* title, char const* text);
// A failure: what happened (message) over what to do (informative).
void zvNSFailure(std::string const& message, std::string const& informative);
// A note (no error: an informational alert with OK): the message in bold
// over the informative text.
void zvNSNote(std::string const& message, std::string const& informative);
// A Yes/No question, with the question icon: 1 for Yes, 0 otherwise (also
// for null or unconvertible texts, nothing shown then).
int zvNSAlertConfirm(char const* title, char const* text);

// Text colour of a label by its state.
void zvEnableTextLable(NSTextField* label, bool enabled);
// Editable and selectable as enabled, coloured as a label; disabling a
// field that is being edited ends the editing.
void zvEnableTextField(NSTextField* field, bool enabled);
// The text, read in encoding, becomes the field's value; nothing for a
// null field or text or when the text does not convert.
void zvSetTextFieldText(NSTextField* field, char const* text, unsigned encoding);
void zvSetTextFieldText(NSTextField* field, std::string const& text, unsigned encoding);

// The largest pixel height and width over the image's representations,
// never below what height and width held; false for a null image or one
// without representations.
bool zvGetImageSize(NSImage const* image, float& height, float& width);
