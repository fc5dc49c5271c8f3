#pragma once
// A job that a backend held because cupsd did not vouch for its user is
// never believed later, on any destination. Nothing that cupsd alone
// writes shows where a job came in: its owner may rewrite the job's
// printer-uri (Set-Job-Attributes) and an administrator may move it
// (lpmove) onto a destination that authenticates, whose question then finds
// nothing wrong. So the run that holds it notes the job, by its CUPS job id
// and cupsd's time-at-creation, in the backends' notes folder (root's
// alone), and every later run reads that note as root before it judges the
// job's user.
#include <cstdint>
#include <optional>
#include <string>

// Notes, as root, that the job cupsJobId, accepted at created (nothing when
// cupsd did not say), was held as not believed; false when it could not be.
bool zvNoteUnbelievedJob(std::string const& folder, unsigned long cupsJobId, std::optional<std::int64_t> created);

// Whether a run before held this very job as not believed: a note of its id
// whose time is created, or where either time is not known (a CUPS job id
// is given again only after cupsd lost its whole job history). As root.
bool zvWasJobUnbelieved(std::string const& folder, unsigned long cupsJobId, std::optional<std::int64_t> created);

// The note's name in the folder: "unbelieved-<CUPS job id>".
std::string zvUnbelievedJobFileName(unsigned long cupsJobId);
