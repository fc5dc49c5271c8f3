#pragma once
// The one table from how a step of the setup helper ended to what the user
// reads: every caller of the helper tells its failure through it. The end
// is the helper's exit status (ZVSetupHelperClient.h), or pkexec's own end
// when the helper did not run. The alert says the cause and its remedy in
// the user's language; the helper's and pkexec's words go to the trace.
#include "ZVMounts.h"
#include "ZVNSUtils.h"

#include <string>

enum class ZVPrivilegedEnd
{
    kDone,            // the step was done
    kDismissed,       // the password prompt was closed: nothing to tell
    kNotAllowed,      // a wrong password, or polkit refused the rights
    kNoAgent,         // no authentication agent could ask for the password
    kNoPkexec,        // pkexec is not installed
    kNoPolkit,        // polkit's service, which pkexec asks, does not run
    kPkexecFailed,    // pkexec failed otherwise: its own words say how
    kNotStarted,      // the helper could not start: the installation is broken
    kNotWritable,     // the file system refuses even root: read-only, a locked file
    kNoSpace,         // the file system is full
    kNoProductFolder, // the product folder is missing and cannot be made
    kStepFailed       // the step itself failed: the step's own alert
};

// The end of what zvRunSetupHelper gave.
ZVPrivilegedEnd zvPrivilegedEnd(int helperStatus);

struct ZVAlertText
{
    ZVAlertKind kind = ZVAlertKind::kFailure;
    std::string message;
    std::string informative;
};

// The alert of an end other than kDone and kDismissed: what went wrong,
// short, over who or what can mend it. stepFailed is the step's own alert,
// for kStepFailed; note (the step's reminder of what is kept, may be empty)
// ends the alerts of the causes that did not let the helper run;
// fileSystem is the mount of a full or read-only file system; words is
// what the run printed, whose last line kPkexecFailed quotes.
ZVAlertText zvPrivilegedStepAlert(ZVPrivilegedEnd end, ZVAlertText const& stepFailed, std::string const& note,
                                  ZVMount const& fileSystem, std::string const& words);

// The alert of the Preferences' save that ended with helperStatus (not
// kDone, not kDismissed) and printed words: the changes stay in the window.
ZVAlertText zvPrefsSaveAlert(int helperStatus, ZVMount const& fileSystem, std::string const& words);

// A step's end as a terminal command tells it, the title and the text on
// one line and each command on the line it has in the alert: the cause's
// alert when the helper did not run or met a known cause, else the
// helper's or pkexec's own words (a failed step, a closed prompt).
std::string zvPrivilegedStepLine(int helperStatus, std::string const& words);

// The mount that holds path (or would hold it: that of its nearest existing
// folder); the whole file system at "/" when nothing can be looked up.
ZVMount zvFileSystemOf(std::string const& path);
