#pragma once
// What a run found of a job's user, kept for the later runs of that very
// job (cupsd runs a job again after a restart, a release or a move), by its
// CUPS job id and cupsd's time-at-creation, in the backends' notes folder
// (root's alone: ZVRootNotes.h). As root.
//
// Held as not believed: never believed again, on any destination. Nothing
// that cupsd alone writes shows where a job came in: its owner may rewrite
// the job's printer-uri (Set-Job-Attributes) and an administrator may move
// it (lpmove) onto a destination that authenticates, whose question then
// finds nothing wrong. These notes are kept.
//
// Believed: cupsd authenticated its submitter, which no later edit of the
// settings undoes, so a run after cupsd restarted need not hold it for
// the settings written meanwhile. These notes are empty, touched by every
// run that believes the job, and go with the run that ends the job for good
// (ZVBackendAttempt's jobNote); one that a cancel or cupsd's stop left
// goes with the folder's other empty notes a day after the last. A job
// restarted once done is then judged anew, as a job from before cupsd's
// start: held, should the settings have been written since it came in.
#include <cstdint>
#include <optional>
#include <string>

// Notes that the job cupsJobId, accepted at created (nothing when cupsd did
// not say), was held as not believed; false when it could not be.
bool zvNoteUnbelievedJob(std::string const& folder, unsigned long cupsJobId, std::optional<std::int64_t> created);

// Whether a run before held this very job as not believed: a note of its id
// whose time is created, or where either time is not known (a CUPS job id
// is given again only after cupsd lost its whole job history).
bool zvWasJobUnbelieved(std::string const& folder, unsigned long cupsJobId, std::optional<std::int64_t> created);

// Notes that the job cupsJobId accepted at created was believed.
bool zvNoteBelievedJob(std::string const& folder, unsigned long cupsJobId, std::int64_t created);

// Whether a run before believed this very job (its id and time both).
bool zvWasJobBelieved(std::string const& folder, unsigned long cupsJobId, std::int64_t created);

// The notes' names in the folder: "unbelieved-<CUPS job id>" and
// "believed-<CUPS job id>-<time-at-creation>".
std::string zvUnbelievedJobFileName(unsigned long cupsJobId);
std::string zvBelievedJobFileName(unsigned long cupsJobId, std::int64_t created);
