/*
 * Keeps a note per CUPS job of the second it was last delivered, so a later run can tell whether
 * to send it again. The constructor opens the notes folder, its delivered subfolder and the note
 * as root, reads any earlier delivery, and hands the note to a remover. noteDelivered rewrites the
 * note through the kept descriptor. zvRunsAgainAfterDelivery weighs the delivery against cupsd's
 * completion time.
 */
#include "ZVDeliveredJobNote.h"

#include "ZVJobVerdictNotes.h"

#include <ctime>

namespace {

// What a delivery note holds: the second of the delivery.
std::string deliveredText(std::int64_t at)
{
    // A delivery at second 42 is written as "42\n".
    return std::to_string(at) + "\n";
}

// The delivery a note's text names; nothing for an empty note, or any
// text deliveredText would not write.
std::optional<std::int64_t> deliveryOf(std::string const& text)
{
    // An empty note, as a run without a delivery leaves it, has no newline and so reads as no
    // delivery.
    if (!text.ends_with('\n'))
        return std::nullopt;
    std::optional<unsigned long long> const at =
        zvNoteNumber(std::string_view(text).substr(0, text.size() - 1), kLargestNoteTime);
    return at ? std::optional(static_cast<std::int64_t>(*at)) : std::nullopt;
}

} // namespace

std::string zvDeliveredJobFileName(unsigned long cupsJobId, std::int64_t created)
{
    return std::string(kDeliveredFolder) + "/" + zvJobNoteName(cupsJobId, created);
}

ZVDeliveredJobNote::ZVDeliveredJobNote(std::string const& folder, unsigned long cupsJobId, std::int64_t created)
{
    // With no id or no positive time, no note name can be formed, so nothing is opened.
    if (cupsJobId == 0 || created <= 0) {
        m_unkept = "cupsd did not name the job's id and time-at-creation";
        return;
    }
    ZVScopedFd const notes = zvOpenNotesFolderAsRoot(folder);
    ZVScopedFd const delivered =
        notes ? zvOpenNotesSubfolder(notes.get(), kDeliveredFolder, ZVNoteOpening::kMakeWhenMissing) : ZVScopedFd();
    std::string const name = zvJobNoteName(cupsJobId, created);
    // Each step runs only when the one before it gave a descriptor; any failure leads to the same
    // unkept reason below.
    ZVScopedFd note = delivered ? zvOpenNote(delivered.get(), name) : ZVScopedFd();
    std::string text;
    if (!note || !zvReadNote(note.get(), text)) {
        m_unkept = "the notes folder, its delivered folder or the job's note there is not root's alone";
        return;
    }
    m_deliveredAt = deliveryOf(text);
    m_remover = ZVNoteRemover(delivered.get(), name, note.get(), {});
    m_note = std::move(note);
    m_unkept = {};
}

bool ZVDeliveredJobNote::noteDelivered() const
{
    return m_note && zvRewriteNote(m_note.get(), deliveredText(std::time(nullptr)));
}

bool zvRunsAgainAfterDelivery(std::optional<std::int64_t> deliveredAt, std::optional<std::int64_t> completedAt)
{
    // If delivered at 100, a completion at 100 gives false (a restart on purpose), while one at 99
    // or none gives true. Without a delivery the result is always false.
    return deliveredAt && !(completedAt && *completedAt >= *deliveredAt);
}
