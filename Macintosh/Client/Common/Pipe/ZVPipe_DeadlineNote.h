#pragma once
// What a job that waited out the deadline for its user's login controller
// leaves for that user's next jobs. A queue runs one job at a time, so a
// user whose controller never answers (none runs, programs of the user take
// the connections and stay silent, or a controller takes the job and never
// answers) would delay every job behind each of that user's jobs by a
// whole deadline. Once one job of the user has waited it out, the user's
// jobs on every queue, of both backends, are held at once with that job's
// cause and reason, from its end for as long as that deadline: the user's
// own jobs pay for it, and the others wait behind one deadline at most.
//
// The note is one file per user in the backends' notes folder
// (ZVRootNotes.h), named by the job's user as cupsd named it
// (zvPipeDeadlineNoteName), opened while the backend is still root and
// read and written through the descriptor it keeps, under a lock, so that
// two jobs of the user that end at once leave one whole note. Its text
// names the user again: a note that is not the user's, or does not parse,
// holds no job. Only a job whose user cupsd authenticated keeps the note:
// anywhere else any submitter may name any user, and would hold that user's
// own jobs for as long as it liked. One backend thread uses it.
#include "ZVScopedFd.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

enum class ZVJobUserTrust;
enum class ZVPipe_HoldCause;

// A wait for the controller that ran out.
struct ZVPipe_DeadlineEnd
{
    ZVPipe_HoldCause cause; // kNotConnected or kNoAnswer
    std::string reason;     // the held line's reason; empty when none is known
    std::chrono::system_clock::time_point end;
    std::chrono::milliseconds limit; // the deadline that ran out, at least 1 ms

    bool operator==(ZVPipe_DeadlineEnd const&) const = default;
};

class ZVPipe_DeadlineNote
{
public:
    // Keeps no note: it holds no job and notes nothing.
    ZVPipe_DeadlineNote() = default;
    // Opens, as root, the note of `user` in the notes folder `folder`
    // (made when missing). None is kept for a user cupsd did not
    // authenticate (any trust but kAuthenticated, ZVJobUserRule.h), a name
    // that makes no note's name, a process that is not root, or a folder or
    // note that is not root's alone; unkept() says why.
    ZVPipe_DeadlineNote(std::string_view user, ZVJobUserTrust trust, std::string const& folder);

    // The end noted last, while the user's jobs are held for it at `now`:
    // from that end until its limit has passed. None for a note that a
    // clock set back would put in the future.
    std::optional<ZVPipe_DeadlineEnd> InForce(std::chrono::system_clock::time_point now) const;
    // Notes this job's end in place of the one before; false when it could
    // not be written.
    bool Note(ZVPipe_DeadlineEnd const& end) const;

    bool keeps() const { return m_note.valid(); }
    // Why no note is kept, for the trace; empty when one is.
    std::string_view unkept() const { return m_unkept; }

private:
    std::string m_user;
    ZVScopedFd m_note;
    std::string_view m_unkept = "no note is opened";
};

// The name of the user's note within the notes folder: "deadline-" and the
// user name as zvNoteNamePart writes it. Empty for an empty name, or one too
// long for a file name.
std::string zvPipeDeadlineNoteName(std::string_view user);

// A note's text: the user, the cause ("no-controller" or "no-answer"), the
// end and the limit in milliseconds (the end since the epoch), and the
// reason, control characters made blanks, each on a line of its own. Empty
// when it cannot be written so: a user name with a line end or a control
// character, another cause, an end before the epoch or a limit under 1 ms,
// or a text longer than a note is read (4 KiB).
std::string zvPipeDeadlineNoteText(std::string_view user, ZVPipe_DeadlineEnd const& end);
// The end of the user's note; none for any text that zvPipeDeadlineNoteText
// would not write for that user.
std::optional<ZVPipe_DeadlineEnd> zvParsePipeDeadlineNote(std::string_view user, std::string const& text);
