#pragma once
// What the runs saw of a destination's settings, kept for the runs after
// cupsd restarts, in the backends' notes folder (root's alone:
// ZVRootNotes.h). As root.
//
// A queue keeps its printer-config-change-time across a restart, and cupsd
// moves it with every change made while it runs, but not for an edit of
// printers.conf while it was stopped; the file's own time cannot tell that
// edit from cupsd's own saves (a state change, cupsdisable, a queue another
// user made). So each run notes the change time and the policy cupsd named
// for its destination, with the start of the earliest cupsd under which a
// run saw that very pair. Under a later cupsd, a destination that shows the
// same change time with another policy was edited while cupsd was stopped;
// one that shows the noted pair was not, since the cupsd of that start ran,
// so a job accepted since then was accepted under the policy it shows now.
//
// What the note cannot see: an edit while cupsd was stopped, undone by
// another such edit before any run on the destination noted it. A
// destination that no run saw under the cupsd that accepted a job has no
// note that speaks for the job, until an administrator confirms its
// settings (the set-up helper's confirm-destination).
#include "ZVSchedulerQuestions.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct ZVDestinationSettings
{
    std::int64_t changed = 0; // printer-config-change-time
    std::string policy;       // printer-op-policy
};

// The start of the earliest cupsd under which a run saw the destination with
// exactly these settings, as the note stood before this run; nothing when
// no note holds them. Then notes them, as first seen under the cupsd that
// started at schedulerStarted, unless the note already holds them. A run
// calls it through ZVRootNoteStore, which makes room for a new note first.
std::optional<std::int64_t> zvSeeDestinationSettings(std::string const& folder, ZVDestinationKind kind,
                                                     std::string_view name, ZVDestinationSettings const& settings,
                                                     std::int64_t schedulerStarted);

// Notes, on an administrator's word that nobody edited the destination's
// settings while cupsd was stopped, that it has had these since they last
// changed: they then speak for every job accepted on it since. cupsd
// answers for a queue and for a class under either folder, and no queue
// shares its name with a class, so the note is kept for either kind. As
// root. False when it could not be noted.
bool zvConfirmDestinationSettings(std::string const& folder, std::string_view name,
                                  ZVDestinationSettings const& settings);

// How the names of the settings notes begin.
inline constexpr char kSettingsPrefix[] = "settings-";

// The note's name in the folder: "settings-printer-<name>" or
// "settings-class-<name>", the name in lower case (cupsd's names are the
// same in any case) with its other bytes escaped (zvNoteNamePart); empty
// when the name would be too long.
std::string zvDestinationSettingsFileName(ZVDestinationKind kind, std::string_view name);

// A note's text: the change time, the policy and the start, each on a line
// of its own; empty when a field cannot be written so.
std::string zvDestinationSettingsNoteText(ZVDestinationSettings const& settings, std::int64_t since);
// The settings and the start of a note's text; nothing for any text that
// zvDestinationSettingsNoteText would not write.
std::optional<std::pair<ZVDestinationSettings, std::int64_t>> zvParseDestinationSettingsNote(std::string const& text);
