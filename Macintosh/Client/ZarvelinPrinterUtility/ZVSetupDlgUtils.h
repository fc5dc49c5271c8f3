#pragma once
// What the set-up utility's dialogs share: choosing a printer description
// file and the alert for a missing security environment. Main thread only.
#include "AppKit.h"
#include "ZVPrinterSetup.h"
#include "ZVStringUtil.h"
#include "zvCFStringUtils.h"

#include <memory>
#include <string>
#include <utility>

// An open panel for one file, attached to the dialog's window; the chosen
// path goes into the field.
void zvSelectPPDIntoField(NSWindow& window, std::shared_ptr<NSTextField> const& field);

// Tells the user that server requests need the security configuration; or,
// when the product folder's privileged step is why there is none, that
// step's end (productFolderEnd as ZVPrinterUtilityAppIf gives it; nothing
// when its password prompt was closed).
void zvAlertNoSecurityEnvironment(int productFolderEnd = 0);

// A note: the text's first line in bold over the rest.
void zvSetupNote(std::string const& text);
// A failure told in the user's words, what failed on the first line in
// bold over what to do; the developer's text with its code goes to the
// trace only.
void zvSetupFailure(std::string const& shown, std::string const& traced, long code);
// Tells why a queue was not made (status: AddQueue's end): the privileged
// step's end that kept the helper from running (nothing for a dismissed
// prompt), a description file that can't be read, the printing system that
// did not answer, or the cause that the printing system or the helper gave,
// in its own line; the whole text and the status go to the trace.
void zvAlertInstallFailed(ZVPrinterSetup const& setup, int status);
// Tells the administrator that the queue of that name now exists.
void zvConfirmQueue(std::string const& name);

// Window building: a view of the class with its identifier, added to parent.
template <typename View, typename... Args>
std::shared_ptr<View> zvAddView(NSView& parent, char const* identifier, NSRect frame, Args&&... args)
{
    auto view = std::make_shared<View>(frame, std::forward<Args>(args)...);
    view->setIdentifier(identifier);
    parent.addSubview(view);
    return view;
}
std::shared_ptr<NSTextField> zvAddLabel(NSView& parent, char const* identifier, NSRect frame, std::string const& text);
std::shared_ptr<NSButton> zvAddButton(NSView& parent, char const* identifier, NSRect frame, std::string const& title);
std::shared_ptr<NSButton> zvAddCheckBox(NSView& parent, char const* identifier, NSRect frame, std::string const& title);
// The Cancel and default buttons at the foot of a dialog whose content ends
// at right; they answer Escape and Return. The default button names its
// action (okTitle: "Add", "Save"), as the desktop's dialogs do.
void zvAddCancelAndOK(NSView& parent, CGFloat right, std::shared_ptr<NSButton>& cancel, std::shared_ptr<NSButton>& ok,
                      std::string const& okTitle);
// The printer-description row with its field at height y: its label, the
// path field and the button that opens the chooser.
void zvAddPPDRow(NSView& parent, CGFloat y, std::shared_ptr<NSTextField>& path, std::shared_ptr<NSButton>& select);
