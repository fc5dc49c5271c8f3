#include "ZVBackendAttempt.h"

#include "ZVPathRoot.h"

#include <cctype>
#include <sys/file.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view kUUIDOption = "job-uuid=urn:uuid:";
constexpr std::size_t kUUIDLength = 36;
constexpr std::string_view kNoteInfix = "-attempt-";
constexpr std::size_t kNoteLines = 6;
constexpr char kAttemptFolder[] = "/Library/Application Support/Zarvelin/attempts";

bool isUUID(std::string_view text)
{
    if (text.size() != kUUIDLength)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool const hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        char const c = text[i];
        if (hyphen ? c != '-' : !(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// A decimal number from 1 to 2^32 - 1 without leading zeros.
std::optional<unsigned> canonicalNumber(std::string_view text)
{
    std::optional<unsigned long long> const value = zvNoteNumber(text, 0xFFFFFFFFULL);
    return value ? std::optional(static_cast<unsigned>(*value)) : std::nullopt;
}

bool isNoteable(ZVBackendCupsJob const& job)
{
    return zvIsNoteField(job.queue) && canonicalNumber(job.id).has_value() && zvIsNoteField(job.user) &&
           isUUID(job.uuid);
}

// Letters, digits, "_" and "-": a name that stays one part of a note's name.
bool isPlainProgramName(std::string_view program)
{
    return !program.empty() && program.find('.') == std::string_view::npos && zvNoteNamePart(program) == program;
}

} // namespace

ZVBackendCupsJob zvBackendCupsJob(char const* id, char const* user, char const* options, char const* queue)
{
    auto const text = [](char const* value) { return std::string(value != nullptr ? value : ""); };
    return {text(queue), text(id), text(user), zvBackendJobUUID(options)};
}

std::string zvBackendAttemptFileName(std::string_view program, ZVBackendCupsJob const& job)
{
    if (!isNoteable(job) || !isPlainProgramName(program))
        return {};
    std::string name(program);
    name.append(kNoteInfix).append(zvNoteNamePart(job.queue)).append("-").append(job.id);
    return name.size() <= kNoteNameLimit ? name : std::string();
}

std::string zvBackendAttemptNoteText(ZVBackendAttemptNote const& note)
{
    if (!zvIsNoteField(note.server) || note.serverJobId == 0 || !isNoteable(note.job))
        return {};
    std::string text;
    for (std::string const& field :
         {note.server, std::to_string(note.serverJobId), note.job.queue, note.job.id, note.job.user, note.job.uuid})
        text.append(field).append("\n");
    // A note too long to be read back would be no note.
    return text.size() <= kNoteTextLimit ? text : std::string();
}

std::optional<ZVBackendAttemptNote> zvParseBackendAttemptNote(std::string const& text)
{
    std::vector<std::string_view> const lines = zvNoteLines(text);
    if (lines.size() != kNoteLines)
        return std::nullopt;
    std::optional<unsigned> const serverJobId = canonicalNumber(lines[1]);
    if (!serverJobId)
        return std::nullopt;
    ZVBackendAttemptNote note{
        std::string(lines[0]),
        *serverJobId,
        {std::string(lines[2]), std::string(lines[3]), std::string(lines[4]), std::string(lines[5])}};
    // Only what a run could have written: every field checked as it was
    // when written, and nothing after the last line.
    if (zvBackendAttemptNoteText(note) != text)
        return std::nullopt;
    return note;
}

std::string zvBackendJobUUID(char const* options)
{
    if (options == nullptr)
        return {};
    std::string_view const text(options);
    for (std::size_t at = text.find(kUUIDOption); at != std::string_view::npos; at = text.find(kUUIDOption, at + 1)) {
        if (at != 0 && text[at - 1] != ' ')
            continue;
        std::string_view const value = text.substr(at + kUUIDOption.size(), kUUIDLength);
        std::size_t const end = at + kUUIDOption.size() + kUUIDLength;
        if (isUUID(value) && (end == text.size() || text[end] == ' '))
            return std::string(value);
    }
    return {};
}

std::string zvBackendAttemptFolder()
{
    return zvRootedPath(kAttemptFolder);
}

ZVBackendAttempt::ZVBackendAttempt(std::string_view program, ZVBackendCupsJob job, std::string const& folder,
                                   std::string const& jobNote, ZVNoteMarking marking)
    : m_job(std::move(job))
{
    std::string const name = zvBackendAttemptFileName(program, m_job);
    if (name.empty()) {
        m_unkept = "the job has no name a note can have";
        return;
    }
    m_path = folder + "/" + name;
    if (::geteuid() != 0)
        m_unkept = "the backend did not start as root";
    else
        openNote(folder, name, jobNote, marking);
}

// Once the folder is found root's alone, nothing in it can be another
// user's doing: the note is read and kept open while the process is root.
void ZVBackendAttempt::openNote(std::string const& folder, std::string const& name, std::string const& jobNote,
                                ZVNoteMarking marking)
{
    ZVScopedFd const notes = zvOpenNotesFolder(folder, m_unkept);
    if (!notes)
        return;
    zvRemoveOldEmptyNotes(notes.get());
    m_note = zvOpenNote(notes.get(), name);
    if (!m_note) {
        m_unkept = "the note is a link, has another name, or is not root's alone";
        return;
    }
    m_unkept = {};
    // An emptied note is a finished run's: it goes with the run, while one
    // that cupsd killed leaves its note, full or not, for the next.
    m_remover = ZVNoteRemover(notes.get(), name, m_note.get(), jobNote, marking);
    std::string text;
    // A note that does not parse, or that another job left under this name
    // (a CUPS job id given again after cupsd lost its job history), is no
    // earlier run of this job: this run's note replaces it.
    if (zvReadNote(m_note.get(), text))
        m_earlier = zvParseBackendAttemptNote(text);
}

std::optional<unsigned> ZVBackendAttempt::earlier(std::string const& server) const
{
    if (!m_earlier || m_earlier->job != m_job || m_earlier->server != server)
        return std::nullopt;
    return m_earlier->serverJobId;
}

bool ZVBackendAttempt::note(std::string const& server, unsigned jobId) const
{
    std::string const text = zvBackendAttemptNoteText({server, jobId, m_job});
    return m_note && !text.empty() && zvRewriteNote(m_note.get(), text);
}

bool ZVBackendAttempt::forget() const
{
    return m_note && ::ftruncate(m_note.get(), 0) == 0;
}

namespace {

// A note marked as outliving its run, with the CUPS job its name gives and
// the server job it names, when it is one that a run of that job wrote.
struct OutlivedRun
{
    ZVOutlivedNote mark;
    unsigned long cupsJobId = 0;
    std::optional<ZVBackendAttemptNote> written;
    ZVScopedFd claim; // the note, locked for this run alone
};

// The CUPS job id that ends a name of one of program's notes.
std::optional<unsigned> noteJobId(std::string_view program, std::string_view name)
{
    std::string const start = std::string(program) + std::string(kNoteInfix);
    std::size_t const hyphen = name.rfind('-');
    if (!name.starts_with(start) || hyphen == std::string_view::npos || hyphen <= start.size())
        return std::nullopt;
    return canonicalNumber(name.substr(hyphen + 1));
}

// What the note holds, when it is what a run of the job it is named for
// wrote: all of its fields the job's own.
std::optional<ZVBackendAttemptNote> writtenByItsJob(std::string_view program, std::string const& name, int note)
{
    std::string text;
    std::optional<ZVBackendAttemptNote> written =
        zvReadNote(note, text) ? zvParseBackendAttemptNote(text) : std::nullopt;
    if (written && zvBackendAttemptFileName(program, written->job) != name)
        return std::nullopt;
    return written;
}

// The marked notes of other jobs that no other run has claimed, each
// claimed (locked) with its CUPS job; a mark whose note is gone, or names
// no job, goes. Runs that start together each end another note, or none.
std::vector<OutlivedRun> outlivedRuns(std::string_view program, ZVBackendCupsJob const& ownJob, int notes)
{
    std::string const own = zvBackendAttemptFileName(program, ownJob);
    std::vector<OutlivedRun> runs;
    for (ZVOutlivedNote& mark :
         zvOutlivedNotes(notes, std::string(program) + std::string(kNoteInfix), kOutlivedMarksLookedAt)) {
        if (mark.note == own)
            continue;
        std::optional<unsigned> const id = noteJobId(program, mark.note);
        ZVScopedFd note = id ? zvOpenNote(notes, mark.note, ZVNoteOpening::kExistingOnly) : ZVScopedFd();
        if (!id || !note) {
            zvUnmarkNote(notes, mark.note);
            continue;
        }
        if (::flock(note.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        std::optional<ZVBackendAttemptNote> written = writtenByItsJob(program, mark.note, note.get());
        runs.push_back({std::move(mark), *id, std::move(written), std::move(note)});
    }
    return runs;
}

// A note of a job that runs no more and names nothing to end.
void removeOutlived(int notes, ZVOutlivedNote const& mark)
{
    ::unlinkat(notes, mark.note.c_str(), 0);
    if (!mark.jobNote.empty())
        zvRemoveEmptyNote(notes, mark.jobNote);
    zvUnmarkNote(notes, mark.note);
}

} // namespace

std::vector<ZVBackendAttempt> zvOutlivedAttempts(std::string_view program, ZVBackendCupsJob const& ownJob,
                                                 std::string const& folder, ZVJobStatusQuestion const& askJobs)
{
    std::vector<ZVBackendAttempt> attempts;
    ZVScopedFd const notes = zvOpenNotesFolderAsRoot(folder);
    std::vector<OutlivedRun> runs = notes ? outlivedRuns(program, ownJob, notes.get()) : std::vector<OutlivedRun>();
    if (runs.empty())
        return attempts;
    std::vector<unsigned long> ids;
    ids.reserve(runs.size());
    for (OutlivedRun const& run : runs)
        ids.push_back(run.cupsJobId);
    std::vector<ZVJobStatus> const told = askJobs(ids);
    for (std::size_t i = 0; i < runs.size() && i < told.size(); ++i) {
        OutlivedRun& run = runs[i];
        if (told[i].RunsAgain() != ZVJobRunsAgain::kNoMore)
            continue;
        if (std::optional<ZVBackendAttemptNote> const& written = run.written) {
            attempts.emplace_back(program, written->job, folder, run.mark.jobNote, ZVNoteMarking::kMarkOutlived);
            attempts.back().keepClaim(std::move(run.claim));
        } else
            removeOutlived(notes.get(), run.mark);
    }
    return attempts;
}
