#pragma once
// How many of root's notes (ZVRootNotes.h) the notes folder keeps, whatever
// users do: each kind of note that a user's jobs or queues can multiply has
// a limit, and together they stay under kRootNotesBound. Once a kind holds
// more than its limit, its oldest notes go first, as the one store of
// root's notes (ZVRootNoteStore.h) makes room for a new note of the kind
// or, for held jobs' notes, sweeps them. A folder within its
// limits costs a listing of names; only the notes of a kind beyond its
// limit are ever looked at one by one.
//
// What the going of each kind costs:
// - a delivered job's note: should cupsd run that job again after a
//   restart, it is sent (and charged) again;
// - a destination's settings note: a job accepted before cupsd's last start
//   on that destination has nothing that speaks for it and is held until an
//   administrator confirms the settings, never let through;
// - the mark of a note that outlived its run, and that note: the server job
//   of that run stays open, with nobody to end it;
// - a held job's note is never dropped while cupsd keeps its job: without
//   it a later run of that job, moved onto a destination that authenticates,
//   would believe a user nobody vouched for. Beyond the limit, the oldest
//   are asked of cupsd and those it no longer keeps go.
#include <cstddef>
#include <string>
#include <vector>

enum class ZVRootNoteKind
{
    kHeldJob,             // "unbelieved/<id>-<time>" (ZVJobVerdictNotes.h)
    kDeliveredJob,        // "delivered/<id>-<time>" (ZVDeliveredJobNote.h)
    kDestinationSettings, // "settings-..." (ZVDestinationSettingsNotes.h)
    kOutlivedMark,        // "outlived/<note>" and its note (ZVRootNotes.h)
};

constexpr std::size_t kRootNotesBound = 1000;

// The most notes of the kind the folder keeps.
std::size_t zvRootNoteLimit(ZVRootNoteKind kind);

// Of names, the notes of one kind in folder, those beyond the kind's limit
// less room (notes about to be made), oldest first: for a job's note, by
// the time-at-creation its name holds; for the others, by their last change.
std::vector<std::string> zvNotesBeyondLimit(int folder, std::vector<std::string> names, ZVRootNoteKind kind,
                                            std::size_t room = 0);

// Removes the notes of folder whose names begin with prefix beyond the
// kind's limit less room (not for held jobs' notes, which only cupsd's word
// removes); the names of those removed.
std::vector<std::string> zvRemoveNotesBeyondLimit(int folder, std::string const& prefix, ZVRootNoteKind kind,
                                                  std::size_t room = 0);
