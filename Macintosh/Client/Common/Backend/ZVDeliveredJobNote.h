#pragma once
// That a job reached its peer whole, kept for a later run of that very job
// (its CUPS job id and cupsd's time-at-creation) in the backends' notes
// folder (root's alone: ZVRootNotes.h), as "delivered/<id>-<time>".
//
// cupsd that stops kills the job's run, and may do so after the peer took
// the last byte and before the run ended: started again, cupsd runs the job
// again as if nothing had printed. A run notes the delivery the moment its
// peer acknowledged the data, and a later run that finds the note ends the
// job as done without sending it again, unless cupsd records that the job
// completed since the delivery: a job that someone restarted on purpose
// (lp -H restart) keeps its time-at-completed while it runs again, and one
// that cupsd runs again after its restart has none.
//
// The note is opened (made empty) while the run is still root, so that it
// can be written once root is given up; a run that ends without a delivery
// leaves it empty, and it goes at the run's end (ZVNoteRemover). A note of
// a delivery stays while cupsd keeps the job (zvForgetGoneJobNotes).
#include "ZVRootNotes.h"
#include "ZVScopedFd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class ZVDeliveredJobNote
{
public:
    // Keeps no note: nothing was delivered before, and nothing is noted.
    ZVDeliveredJobNote() = default;
    // As root: the note of the job cupsJobId accepted at created in the
    // notes folder, made when missing (a run opens it through
    // ZVRootNoteStore, which makes room for it first), and what it says. No note is kept
    // (unkept() says why) for a job without its id or time, or a folder or
    // note that is not root's alone.
    ZVDeliveredJobNote(std::string const& folder, unsigned long cupsJobId, std::int64_t created);

    // When an earlier run delivered the job (seconds since the epoch).
    std::optional<std::int64_t> deliveredAt() const { return m_deliveredAt; }
    // Notes that the job was delivered now; false when it could not.
    bool noteDelivered() const;

    bool keeps() const { return m_note.valid(); }
    std::string_view unkept() const { return m_unkept; }

private:
    ZVScopedFd m_note;
    ZVNoteRemover m_remover;
    std::optional<std::int64_t> m_deliveredAt;
    std::string_view m_unkept = "no note is opened";
};

// Whether a run of a job delivered at deliveredAt is cupsd's run again of
// a job it never recorded done: true unless cupsd names a completion
// (completedAt, its time-at-completed) at or after the delivery, which
// only a restart on purpose runs again. Same-second times count as a
// restart on purpose: a reprint asked for is never lost.
bool zvRunsAgainAfterDelivery(std::optional<std::int64_t> deliveredAt, std::optional<std::int64_t> completedAt);

// The note's path in the notes folder: "delivered/<CUPS job id>-<time-at-creation>".
std::string zvDeliveredJobFileName(unsigned long cupsJobId, std::int64_t created);

// The status line of a run that ends its job so.
inline constexpr char kDeliveredBeforeLine[] = "The job was delivered before cupsd restarted: it is not sent again";

// The folder of the delivery notes, within the notes folder.
inline constexpr char kDeliveredFolder[] = "delivered";
