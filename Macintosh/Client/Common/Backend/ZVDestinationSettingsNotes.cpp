/*
 * Writes, reads and updates the notes that record which destination settings a run saw, each in
 * root's notes folder. A note's text is three lines: the change time, the policy and the start of
 * the cupsd under which the pair was first seen. zvParseDestinationSettingsNote accepts only the
 * exact text that zvDestinationSettingsNoteText would write. zvSeeDestinationSettings returns a
 * note's start only when the note holds the current pair, and otherwise overwrites it.
 * zvConfirmDestinationSettings writes both the printer and the class note, with the change time as
 * their start.
 */
#include "ZVDestinationSettingsNotes.h"

#include "ZVRootNotes.h"
#include "ZVStringConv.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

namespace {

// The change time, the policy and the start; the parser rejects a text with any other count of
// lines.
constexpr std::size_t kSettingsNoteLines = 3;

ZVScopedFd openSettingsNote(std::string const& folder, std::string const& name)
{
    // An empty name is how zvDestinationSettingsFileName marks a name that is empty or too long,
    // so no note is opened for it.
    if (name.empty())
        return {};
    ZVScopedFd const notes = zvOpenNotesFolderAsRoot(folder);
    return notes ? zvOpenNote(notes.get(), name) : ZVScopedFd();
}

} // namespace

std::string zvDestinationSettingsFileName(ZVDestinationKind kind, std::string_view name)
{
    if (name.empty())
        return {};
    std::string lower(name);
    std::string file = std::string(kSettingsPrefix) + (kind == ZVDestinationKind::kClass ? "class-" : "printer-") +
                       zvNoteNamePart(ToLower(lower));
    // Over kNoteNameLimit gives an empty name, which makes zvSeeDestinationSettings return nothing
    // and makes zvConfirmDestinationSettings fail.
    return file.size() <= kNoteNameLimit ? file : std::string();
}

std::string zvDestinationSettingsNoteText(ZVDestinationSettings const& settings, std::int64_t since)
{
    // A time of zero or less, or an empty or unwritable policy, gives an empty text, which no
    // caller writes. For example, changed 120, policy "default" and since 100 give
    // "120\ndefault\n100\n".
    if (settings.changed <= 0 || since <= 0 || settings.policy.empty() || !zvIsNoteField(settings.policy))
        return {};
    return std::to_string(settings.changed) + "\n" + settings.policy + "\n" + std::to_string(since) + "\n";
}

std::optional<std::pair<ZVDestinationSettings, std::int64_t>> zvParseDestinationSettingsNote(std::string const& text)
{
    std::vector<std::string_view> const lines = zvNoteLines(text);
    if (lines.size() != kSettingsNoteLines)
        return std::nullopt;
    // A line that zvNoteNumber refuses, or one above kLargestNoteTime, makes the whole text no
    // note.
    std::optional<unsigned long long> const changed = zvNoteNumber(lines[0], kLargestNoteTime);
    std::optional<unsigned long long> const since = zvNoteNumber(lines[2], kLargestNoteTime);
    if (!changed || !since)
        return std::nullopt;
    ZVDestinationSettings settings{static_cast<std::int64_t>(*changed), std::string(lines[1])};
    auto const since64 = static_cast<std::int64_t>(*since);
    // Read back whole: a text with anything more or less is no note.
    if (zvDestinationSettingsNoteText(settings, since64) != text)
        return std::nullopt;
    return std::pair{std::move(settings), since64};
}

std::optional<std::int64_t> zvSeeDestinationSettings(std::string const& folder, ZVDestinationKind kind,
                                                     std::string_view name, ZVDestinationSettings const& settings,
                                                     std::int64_t schedulerStarted)
{
    std::string const file = zvDestinationSettingsFileName(kind, name);
    // Without a file name the folder is not opened, so the read below fails and nothing is
    // returned or written.
    ZVScopedFd const notes = file.empty() ? ZVScopedFd() : zvOpenNotesFolderAsRoot(folder);
    ZVScopedFd const note = notes ? zvOpenNote(notes.get(), file) : ZVScopedFd();
    std::string text;
    if (!note || !zvReadNote(note.get(), text))
        return std::nullopt;
    if (auto const noted = zvParseDestinationSettingsNote(text)) {
        auto const& [seen, since] = *noted;
        // When the note holds the same pair, it is left untouched, so it keeps the earliest start
        // under which that pair was seen.
        if (seen.changed == settings.changed && seen.policy == settings.policy)
            return since;
    }
    // Any other note, or text that does not parse, is replaced by the current pair, noted as first
    // seen at schedulerStarted; the result stays empty because the note held nothing for this
    // pair.
    std::string const fresh = zvDestinationSettingsNoteText(settings, schedulerStarted);
    if (!fresh.empty())
        zvRewriteNote(note.get(), fresh);
    return std::nullopt;
}

bool zvConfirmDestinationSettings(std::string const& folder, std::string_view name,
                                  ZVDestinationSettings const& settings)
{
    // The start is the change time itself, so the note speaks for every job accepted since the
    // settings last changed.
    std::string const text = zvDestinationSettingsNoteText(settings, settings.changed);
    // all_of stops at the first failure: if the printer note cannot be written, the class note is
    // not tried.
    return !text.empty() &&
           std::ranges::all_of(
               std::array{ZVDestinationKind::kPrinter, ZVDestinationKind::kClass}, [&](ZVDestinationKind kind) {
                   ZVScopedFd const note = openSettingsNote(folder, zvDestinationSettingsFileName(kind, name));
                   return note && zvRewriteNote(note.get(), text);
               });
}
