#pragma once
// The one store of root's notes (ZVRootNotes.h) that a job's road goes
// through. It knows each kind of note, where the kind lies in the notes
// folder and its limit (ZVRootNoteBound.h): before a note of a kind is
// made, the oldest beyond the kind's limit make room for it, and the sweep
// of the notes of jobs cupsd no longer keeps is its own. Behind it each kind
// keeps its own rules: what a run found of a job's user
// (ZVJobVerdictNotes.h), what the runs saw of a destination's settings
// (ZVDestinationSettingsNotes.h), a job's delivery (ZVDeliveredJobNote.h),
// a run's server job and the marks of those that outlived their runs
// (ZVBackendAttempt.h).
//
// A run keeps one store for its job: the store holds the name of the note
// of the job's belief once it made it, and gives it to the job's attempt,
// which removes it when the run ends the job for good. Every call but
// folder() acts as root; one thread.
#include "ZVBackendAttempt.h"
#include "ZVDeliveredJobNote.h"
#include "ZVDestinationSettingsNotes.h"
#include "ZVRootNotes.h"
#include "ZVSchedulerQuestions.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class ZVRootNoteStore
{
public:
    // The backends' notes folder (zvBackendAttemptFolder), as it is named
    // when each call is made.
    ZVRootNoteStore() = default;
    // The notes folder `folder`.
    explicit ZVRootNoteStore(std::string folder) : m_folder(std::move(folder)) {}

    std::string folder() const;

    // The start of the earliest cupsd under which a run saw the destination
    // with these settings, then notes them (zvSeeDestinationSettings).
    std::optional<std::int64_t> seeDestinationSettings(ZVDestinationKind kind, std::string_view name,
                                                       ZVDestinationSettings const& settings,
                                                       std::int64_t schedulerStarted) const;
    // On an administrator's word (zvConfirmDestinationSettings).
    bool confirmDestinationSettings(std::string_view name, ZVDestinationSettings const& settings) const;

    // Whether a run before held, or believed, this very job
    // (zvWasJobUnbelieved, zvWasJobBelieved).
    bool wasJobUnbelieved(unsigned long cupsJobId, std::int64_t created) const;
    bool wasJobBelieved(unsigned long cupsJobId, std::int64_t created) const;
    // Notes the job as not believed (zvNoteUnbelievedJob), or as believed
    // (zvNoteBelievedJob), the latter kept as the job's note for its
    // attempt; false when it could not be noted.
    bool noteUnbelievedJob(unsigned long cupsJobId, std::int64_t created) const;
    bool noteBelievedJob(unsigned long cupsJobId, std::int64_t created);

    // Removes a few notes of jobs that cupsd, asked by ask, no longer keeps
    // (zvForgetGoneJobNotes).
    void sweep(ZVJobStatusQuestion const& ask) const;

    // The note of the job's delivery (ZVDeliveredJobNote).
    ZVDeliveredJobNote openDelivered(unsigned long cupsJobId, std::int64_t created) const;

    // The note of the run's server job that `program` keeps of `job`, which
    // removes the job's belief note when the run ends the job for good
    // (ZVBackendAttempt).
    ZVBackendAttempt openAttempt(std::string_view program, ZVBackendCupsJob job, ZVNoteMarking marking) const;
    // The server jobs that the runs of other jobs of `program` left open
    // (zvOutlivedAttempts), once the marks beyond their limit have gone with
    // their notes.
    std::vector<ZVBackendAttempt> outlivedAttempts(std::string_view program, ZVBackendCupsJob const& ownJob,
                                                   ZVJobStatusQuestion const& ask) const;

private:
    std::string m_folder;       // empty: the backends' notes folder
    std::string m_believedNote; // the job's belief note, once made
};
