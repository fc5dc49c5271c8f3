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
// finds nothing wrong. These notes are kept while cupsd keeps the job: a
// run asks cupsd about a few of those not asked about for an hour, and
// removes each whose job cupsd no longer knows (cancelled and purged, or
// its id given to a later job). A job whose answer carried no time keeps
// no note, since a note without one could match a later job of that id.
//
// Believed: cupsd authenticated its submitter, which no later edit of the
// settings undoes, so a run after cupsd restarted need not hold it for
// the settings written meanwhile. These notes are empty, touched by every
// run that believes the job, and go with the run that ends the job for good
// (ZVBackendAttempt's jobNote); one that a cancel or cupsd's stop left
// goes with the folder's other empty notes a day after the last. A job
// restarted once done is then judged anew, as a job from before cupsd's
// start: held, should the settings have been written since it came in.
#include "ZVSchedulerQuestions.h"

#include <cstdint>
#include <string>

// Notes that the job cupsJobId, accepted at created, was held as not
// believed; false when it could not be.
bool zvNoteUnbelievedJob(std::string const& folder, unsigned long cupsJobId, std::int64_t created);

// Whether a run before held this very job (its id and time both) as not
// believed.
bool zvWasJobUnbelieved(std::string const& folder, unsigned long cupsJobId, std::int64_t created);

// Notes that the job cupsJobId accepted at created was believed.
bool zvNoteBelievedJob(std::string const& folder, unsigned long cupsJobId, std::int64_t created);

// Whether a run before believed this very job (its id and time both).
bool zvWasJobBelieved(std::string const& folder, unsigned long cupsJobId, std::int64_t created);

// Removes the notes of jobs held as not believed, and of jobs delivered
// (ZVDeliveredJobNote.h), that cupsd no longer keeps: of those not asked
// about for kJobNoteAskedAge, asks about kJobNotesAskedPerRun at most (of
// kOldNotesLookedAt looked at in turn in each folder), in one question, and
// touches each that cupsd still keeps or did not tell of. Keeps the held
// jobs' notes within their bound (ZVRootNoteBound.h): the oldest beyond
// their limit are asked about in the same question.
void zvForgetGoneJobNotes(std::string const& folder, ZVJobStatusQuestion const& ask);
constexpr std::size_t kJobNotesAskedPerRun = 4;
constexpr std::int64_t kJobNoteAskedAge = 60 * 60;

// The notes' paths in the folder: "unbelieved/<CUPS job id>-<time-at-creation>"
// (a folder of the held jobs' notes alone) and
// "believed-<CUPS job id>-<time-at-creation>".
std::string zvUnbelievedJobFileName(unsigned long cupsJobId, std::int64_t created);
std::string zvBelievedJobFileName(unsigned long cupsJobId, std::int64_t created);
// A job's note in a folder of job notes: "<CUPS job id>-<time-at-creation>".
std::string zvJobNoteName(unsigned long cupsJobId, std::int64_t created);
