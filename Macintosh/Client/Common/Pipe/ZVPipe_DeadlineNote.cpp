#include "ZVPipe_DeadlineNote.h"

#include "ZVJobUserRule.h"
#include "ZVPipe_LoginDialogue.h"
#include "ZVRootNotes.h"

#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::string_view kDeadlineNotePrefix = "deadline-";
constexpr std::size_t kDeadlineNoteLines = 5;
constexpr std::string_view kNoControllerWord = "no-controller";
constexpr std::string_view kNoAnswerWord = "no-answer";
// Ends and limits the clock can hold.
constexpr auto kLargestMilliseconds = static_cast<unsigned long long>(
    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::duration::max()).count());

// Only the two ends that a wait running out gives.
std::string_view causeWord(ZVPipe_HoldCause cause)
{
    switch (cause) {
    case ZVPipe_HoldCause::kNotConnected:
        return kNoControllerWord;
    case ZVPipe_HoldCause::kNoAnswer:
        return kNoAnswerWord;
    case ZVPipe_HoldCause::kConnectionLost:
    case ZVPipe_HoldCause::kHeldByController:
        break;
    }
    return {};
}

std::optional<ZVPipe_HoldCause> causeOf(std::string_view word)
{
    if (word == kNoControllerWord)
        return ZVPipe_HoldCause::kNotConnected;
    if (word == kNoAnswerWord)
        return ZVPipe_HoldCause::kNoAnswer;
    return std::nullopt;
}

// flock(2) held for the scope: two jobs of the user that end at once
// write one after the other, and a reader never sees half a note.
class NoteLock
{
public:
    NoteLock(int note, int how) : m_note(note), m_locked(::flock(note, how) == 0) {}
    ~NoteLock()
    {
        if (m_locked)
            ::flock(m_note, LOCK_UN);
    }
    NoteLock(NoteLock const&) = delete;
    NoteLock& operator=(NoteLock const&) = delete;

    explicit operator bool() const { return m_locked; }

private:
    int m_note;
    bool m_locked;
};

} // namespace

// A user believed only because root's preferences trust every destination
// may be whoever the submitter named: a note would let anyone hold that
// user's jobs on the authenticating queues, and another's note would hold
// the submitter's own.
ZVPipe_DeadlineNote::ZVPipe_DeadlineNote(std::string_view user, ZVJobUserTrust trust, std::string const& folder)
    : m_user(user)
{
    if (trust != ZVJobUserTrust::kAuthenticated) {
        m_unkept = "cupsd did not authenticate the job's user";
        return;
    }
    std::string const name = zvPipeDeadlineNoteName(user);
    if (name.empty()) {
        m_unkept = "the user's name makes no note's name";
        return;
    }
    if (::geteuid() != 0) {
        m_unkept = "the backend did not start as root";
        return;
    }
    ZVScopedFd const notes = zvOpenNotesFolder(folder, m_unkept);
    if (!notes)
        return;
    m_note = zvOpenNote(notes.get(), name);
    m_unkept = m_note ? "" : "the note is a link, has another name, or is not root's alone";
}

// Read as the job asks, not when the note was opened: another job of the
// user may have ended meanwhile.
std::optional<ZVPipe_DeadlineEnd> ZVPipe_DeadlineNote::InForce(std::chrono::system_clock::time_point now) const
{
    if (!m_note)
        return std::nullopt;
    std::string text;
    {
        NoteLock const lock(m_note.get(), LOCK_SH);
        if (!lock || !zvReadNote(m_note.get(), text))
            return std::nullopt;
    }
    std::optional<ZVPipe_DeadlineEnd> noted = zvParsePipeDeadlineNote(m_user, text);
    if (!noted || noted->end > now || now - noted->end >= noted->limit)
        return std::nullopt;
    return noted;
}

bool ZVPipe_DeadlineNote::Note(ZVPipe_DeadlineEnd const& end) const
{
    std::string const text = zvPipeDeadlineNoteText(m_user, end);
    if (!m_note || text.empty())
        return false;
    NoteLock const lock(m_note.get(), LOCK_EX);
    return lock && zvRewriteNote(m_note.get(), text);
}

std::string zvPipeDeadlineNoteName(std::string_view user)
{
    if (!zvIsNoteField(user))
        return {};
    std::string name(kDeadlineNotePrefix);
    name += zvNoteNamePart(user);
    return name.size() <= kNoteNameLimit ? name : std::string();
}

std::string zvPipeDeadlineNoteText(std::string_view user, ZVPipe_DeadlineEnd const& end)
{
    std::string_view const cause = causeWord(end.cause);
    auto const since = std::chrono::duration_cast<std::chrono::milliseconds>(end.end.time_since_epoch()).count();
    if (!zvIsNoteField(user) || cause.empty() || since < 1 || end.limit.count() < 1)
        return {};
    std::string text;
    for (std::string const& field : {std::string(user), std::string(cause), std::to_string(since),
                                     std::to_string(end.limit.count()), zvPipeWithoutControls(end.reason)})
        text.append(field).append("\n");
    return text.size() <= kNoteTextLimit ? text : std::string();
}

std::optional<ZVPipe_DeadlineEnd> zvParsePipeDeadlineNote(std::string_view user, std::string const& text)
{
    std::vector<std::string_view> const lines = zvNoteLines(text);
    if (lines.size() != kDeadlineNoteLines || lines[0] != user)
        return std::nullopt;
    std::optional<ZVPipe_HoldCause> const cause = causeOf(lines[1]);
    std::optional<unsigned long long> const since = zvNoteNumber(lines[2], kLargestMilliseconds);
    std::optional<unsigned long long> const limit = zvNoteNumber(lines[3], kLargestMilliseconds);
    if (!cause || !since || !limit)
        return std::nullopt;
    ZVPipe_DeadlineEnd end{*cause, std::string(lines[4]),
                           std::chrono::system_clock::time_point(std::chrono::milliseconds(*since)),
                           std::chrono::milliseconds(*limit)};
    // Only what a run could have written for this user, and nothing after.
    if (zvPipeDeadlineNoteText(user, end) != text)
        return std::nullopt;
    return end;
}
