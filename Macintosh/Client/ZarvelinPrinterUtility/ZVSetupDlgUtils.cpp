/*
 * Gives the set-up dialogs their shared controls and alerts. A failure to add a queue, or a
 * missing security environment, first goes through the table of privileged ends (zvPrivilegedEnd,
 * zvPrivilegedStepAlert). That table tells the causes that kept the helper from running; only the
 * other failures get this file's own texts. Notes and failures split one text at its first newline
 * into the bold message and the text under it. The zvAdd functions create each view through
 * zvAddView, which adds it to its parent under an identifier, and lay out rows on fixed frames.
 */
#include "ZVSetupDlgUtils.h"

#include "ZVGroups.h"
#include "ZVNSUtils.h"
#include "ZVPrivilegedStepFailure.h"
#include "ZVStringUtil.h"
#include "zvCFRef.h"
#include "zvCFStringUtils.h"
#include "zvCFunctionTracer.h"

void zvSelectPPDIntoField(NSWindow& window, std::shared_ptr<NSTextField> const& field)
{
    // One printer description file, plain or gzip-compressed, never a folder; aliases are
    // resolved, so the field gets the file they point to.
    auto panel = NSOpenPanel::openPanel();
    panel->setCanChooseFiles(true);
    panel->setResolvesAliases(true);
    panel->setAllowsMultipleSelection(false);
    panel->setCanChooseDirectories(false);
    panel->setAllowedFileTypes({"ppd", "ppd.gz"});
    // The panel keeps itself until it ends; the field may outlive it.
    std::weak_ptr<NSOpenPanel> const weakPanel = panel;
    panel->beginSheetModalForWindow(window, [weakPanel, field](NSModalResponse response) {
        auto const chosen = weakPanel.lock();
        // The field changes only on OK, with a panel still alive that has a URL; it takes the
        // first URL, since multiple selection is off.
        if (response == NSModalResponseOK && chosen != nullptr && !chosen->URLs().empty())
            field->setStringValue(chosen->URLs().front());
    });
}

// The first line is the note's message, the rest what it explains.
void zvSetupNote(std::string const& text)
{
    // With no newline, find gives npos: substr(0, npos) is the whole text and the part under it is
    // empty. "Printer added\nDone" gives "Printer added" over "Done".
    std::size_t const end = text.find('\n');
    zvNSNote(text.substr(0, end), end == std::string::npos ? std::string() : text.substr(end + 1));
}

void zvSetupFailure(std::string const& shown, std::string const& traced, long code)
{
    zvCFunctionTracer tracer("zvSetupFailure", nullptr, zvCFunctionTracer::eZVRetNone);
    // The developer's text and code reach the trace only; the user sees shown.
    tracer.TracePrintf("%s Error: %ld", traced.c_str(), code);
    std::size_t const end = shown.find('\n');
    zvNSFailure(shown.substr(0, end), end == std::string::npos ? std::string() : shown.substr(end + 1));
}

namespace {

// Why the add failed, in the user's words, with the printing system's or
// the helper's own line where it gave one.
std::string installFailureCause(ZVPrinterSetup const& setup, int status)
{
    // Computed once from the last error; only the refused and failed causes quote it.
    std::string const said = zvToolCause(setup.zvGetLastError());
    if (status == kZVPrinterSetupNoDescription)
        return zvSetupText("InstallFailed_NoDescription", "The printer description file can't be read. Check that it "
                                                          "exists and that you may read it, then try again.");
    // A refusal is told before the reachability check: the helper changed nothing, whatever state
    // the printing system is in.
    if (status == kZVSetupHelperRefused)
        return zvFilledIn(zvSetupText("InstallFailed_HelperRefused", "The set-up helper refused the printer's details "
                                                                     "and changed nothing. It gave this reason: “%@”"),
                          said);
    // An unreachable printing system outranks the later causes, so a queue not shown as asked, or
    // a quoted reason, is told only while the system still answers.
    if (!setup.zvSystemReachable())
        return zvSetupText("InstallFailed_Unreachable", "The printing system could not be reached. Check that the "
                                                        "printing service is running, then try again.");
    if (status == kZVSetupHelperQueueNotAsAsked)
        return zvSetupText("InstallFailed_NotAsAsked",
                           "The printing system said it added the printer, but does not show it with the address "
                           "and access policy it was given. Try again; if it happens again, contact your "
                           "administrator.");
    // A failure without words falls through to the generic try-again text.
    if (status == kZVSetupHelperFailed && !said.empty())
        return zvFilledIn(zvSetupText("InstallFailed_Said",
                                      "The printing system did not accept the printer. It gave this reason: “%@”"),
                          said);
    return zvSetupText("InstallFailed_TryAgain",
                       "The printer was not added. Try again; if it fails again, contact your administrator.");
}

} // namespace

// The ends before the helper ran are told by the table of every
// privileged step; the others by their own cause.
void zvAlertInstallFailed(ZVPrinterSetup const& setup, int status)
{
    // Only a negative status goes through the table; zero or positive is the step's own failure. A
    // negative status the table does not name also ends as kStepFailed, through the table's
    // default.
    ZVPrivilegedEnd const end = status < 0 ? zvPrivilegedEnd(status) : ZVPrivilegedEnd::kStepFailed;
    zvCFunctionTracer tracer("zvAlertInstallFailed", nullptr, zvCFunctionTracer::eZVRetNone);
    // Traced before the dismissed check, so even a closed prompt leaves its status in the trace.
    tracer.TracePrintf("Can't install printer. %s Error: %d", setup.zvGetLastError(), status);
    if (end == ZVPrivilegedEnd::kDismissed)
        return;
    ZVAlertText const failed{ZVAlertKind::kFailure, zvSetupText("InstallFailed", "Can't install printer"),
                             end == ZVPrivilegedEnd::kStepFailed ? installFailureCause(setup, status) : std::string()};
    // No note and an empty mount; the last error is the words that pkexecFailed quotes.
    ZVAlertText const alert = zvPrivilegedStepAlert(end, failed, {}, {}, setup.zvGetLastError());
    zvNSShowAlert(alert.kind, alert.message, alert.informative);
}

// Only an administrator can enrol the client, so the alert names the
// command and the client this program reads, whole on one line.
void zvAlertNoSecurityEnvironment(int productFolderEnd)
{
    // The default argument 0 maps to kDone. Like kStepFailed and the file-system ends, it falls
    // through to the hint below.
    switch (ZVPrivilegedEnd const end = zvPrivilegedEnd(productFolderEnd)) {
    case ZVPrivilegedEnd::kDismissed:
        return;
    case ZVPrivilegedEnd::kNotAllowed:
    case ZVPrivilegedEnd::kNoAgent:
    case ZVPrivilegedEnd::kNoPkexec:
    case ZVPrivilegedEnd::kNoPolkit:
    // These ends mean the helper never ran, so the table's cause and remedy replace the hint.
    case ZVPrivilegedEnd::kNotStarted: {
        ZVAlertText const alert = zvPrivilegedStepAlert(end, {}, {}, {}, {});
        zvNSShowAlert(alert.kind, alert.message, alert.informative);
        return;
    }
    default:
        break;
    }
    // This program's users are the administrators: their group may read the client.
    std::string const admins = zvShellWord(zvLocalGroupName("admin"));
    // The group name is shell-quoted, so the command pastes as typed. The unbroken form is built
    // from the same words as the text's command, plus that name.
    std::string const hint = zvWithUnbrokenCommand(
        zvFilledIn(zvSetupText("SecEnvHint", "Enrol this computer's set-up client first: sudo VNT.SecClientConfig "
                                             "enroll-client -nn zvprintadmin -groups %@"),
                   admins),
        zvShellCommand({"sudo", "VNT.SecClientConfig", "enroll-client", "-nn", "zvprintadmin", "-groups"}) + " " +
            admins);
    // The "\n" makes the missing-environment line the bold message and the hint the text under it;
    // the trace gets code 0.
    zvSetupFailure(zvSetupText("SecEnvMissing", "Security environment is not configured") + "\n" + hint,
                   "No client security environment.", 0);
}

void zvConfirmQueue(std::string const& name)
{
    zvNSNote(zvSetupText("QueueCreated_Title", "Printer added"),
             zvFilledIn(zvSetupText("QueueCreated", "The print queue “%@” was created."), name));
}

std::shared_ptr<NSTextField> zvAddLabel(NSView& parent, char const* identifier, NSRect frame, std::string const& text)
{
    // A text field made inert: not editable, not selectable, borderless and without a background,
    // so it reads as a label.
    auto label = zvAddView<NSTextField>(parent, identifier, frame);
    label->setEditable(false);
    label->setSelectable(false);
    label->setBordered(false);
    label->setDrawsBackground(false);
    label->setStringValue(text);
    return label;
}

std::shared_ptr<NSButton> zvAddButton(NSView& parent, char const* identifier, NSRect frame, std::string const& title)
{
    auto button = zvAddView<NSButton>(parent, identifier, frame);
    button->setTitle(title);
    return button;
}

std::shared_ptr<NSButton> zvAddCheckBox(NSView& parent, char const* identifier, NSRect frame, std::string const& title)
{
    auto box = zvAddButton(parent, identifier, frame, title);
    // The switch type makes the button a check box.
    box->setButtonType(NSButtonTypeSwitch);
    return box;
}

void zvAddCancelAndOK(NSView& parent, CGFloat right, std::shared_ptr<NSButton>& cancel, std::shared_ptr<NSButton>& ok,
                      std::string const& okTitle)
{
    // Both buttons are 95 wide at y 15, ten apart, with OK ending at right. For right 440, Cancel
    // spans 240–335 and OK 345–440.
    cancel = zvAddButton(parent, "cancel", NSMakeRect(right - 200, 15, 95, 32), zvSetupText("Cancel", "Cancel"));
    cancel->setKeyEquivalent(kZVKeyEscape);
    ok = zvAddButton(parent, "ok", NSMakeRect(right - 95, 15, 95, 32), okTitle);
    ok->setKeyEquivalent(kZVKeyReturn);
}

void zvAddPPDRow(NSView& parent, CGFloat y, std::shared_ptr<NSTextField>& path, std::shared_ptr<NSButton>& select)
{
    // The offsets centre the row's three views on y+12: the label 20 tall at y+2, the field 24
    // tall at y, the button 32 tall at y−4.
    zvAddLabel(parent, "ppdLabel", NSMakeRect(20, y + 2, 120, 20), zvSetupText("PPDFile", "PPD file:"));
    path = zvAddView<NSTextField>(parent, "ppdPath", NSMakeRect(145, y, 180, 24));
    select = zvAddButton(parent, "selectPPD", NSMakeRect(335, y - 4, 105, 32), zvSetupText("SelectPPD", "Select…"));
}
