#include "ZVBackendAttempt.h"

#include "ZVFdIO.h"
#include "ZVPathRoot.h"

#include <cctype>
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view kUUIDOption = "job-uuid=urn:uuid:";
constexpr std::size_t kUUIDLength = 36;
constexpr std::size_t kNoteLimit = 4096;
constexpr std::string_view kNoteInfix = "-attempt-";
// The longest file name the file systems take (NAME_MAX).
constexpr std::size_t kFileNameLimit = 255;
constexpr std::size_t kNoteLines = 6;
constexpr char kAttemptFolder[] = "/Library/Application Support/Zarvelin/attempts";
// An empty note this old is a finished job's: a run that cupsd killed
// leaves its note full, and one that ran to its end emptied it.
constexpr std::time_t kEmptyNoteAge = 24 * 60 * 60;
constexpr int kNoteFlags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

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

// A field of a note's line: some text, but no line end.
bool isLineField(std::string_view text)
{
    return !text.empty() && text.find('\n') == std::string_view::npos;
}

// A decimal number from 1 to 2^32 - 1 without leading zeros.
std::optional<unsigned> canonicalNumber(std::string_view text)
{
    if (text.empty() || text.size() > 10 || text[0] == '0')
        return std::nullopt;
    unsigned long long value = 0;
    for (char const c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 0xFFFFFFFFULL)
        return std::nullopt;
    return static_cast<unsigned>(value);
}

bool isNoteable(ZVBackendCupsJob const& job)
{
    return isLineField(job.queue) && canonicalNumber(job.id).has_value() && isLineField(job.user) && isUUID(job.uuid);
}

bool isPlainNameByte(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool isPlainProgramName(std::string_view program)
{
    if (program.empty())
        return false;
    for (char const c : program) {
        if (c == '.' || !isPlainNameByte(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

// Only root, and nobody else, may change what is in it.
bool isRootsOnly(struct stat const& info)
{
    return S_ISDIR(info.st_mode) && info.st_uid == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A folder of root's that nobody else may even look into.
bool isRootsAlone(struct stat const& info)
{
    return S_ISDIR(info.st_mode) && info.st_uid == 0 && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

struct DirCloser
{
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Emptied notes stay where only root could remove them: the next run that
// is root removes those older than a day, so that the folder holds the
// notes of a day's jobs and of jobs that are still to run again.
void removeOldEmptyNotes(int folder)
{
    ZVScopedFd listed(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::unique_ptr<DIR, DirCloser> const listing(listed ? ::fdopendir(listed.get()) : nullptr);
    if (!listing)
        return;
    listed.release(); // the listing closes it
    std::time_t const cutoff = std::time(nullptr) - kEmptyNoteAge;
    while (dirent const* entry = ::readdir(listing.get())) {
        struct stat info
        {
        };
        if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
            info.st_size == 0 && info.st_mtime < cutoff)
            ::unlinkat(folder, entry->d_name, 0);
    }
}

} // namespace

ZVScopedFd zvOpenBackendNotesFolder(std::string const& folder, std::string_view& why)
{
    std::filesystem::path const path(folder);
    ZVScopedFd const parent(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info
    {
    };
    if (!parent || ::fstat(parent.get(), &info) != 0 || !isRootsOnly(info)) {
        why = "the notes folder's parent is missing, not root's, or others may write it";
        return {};
    }
    std::string const name = path.filename().string();
    bool const made = ::mkdirat(parent.get(), name.c_str(), 0700) == 0;
    ZVScopedFd notes(::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // A umask may have taken the owner's rights from a new folder.
    if (!notes || (made && ::fchmod(notes.get(), 0700) != 0) || ::fstat(notes.get(), &info) != 0 ||
        !isRootsAlone(info)) {
        why = "the notes folder is a link, or not root's alone";
        return {};
    }
    return notes;
}

ZVScopedFd zvOpenBackendNoteFile(int folder, std::string const& name, ZVNoteOpening opening)
{
    bool const make = opening == ZVNoteOpening::kMakeWhenMissing;
    ZVScopedFd note(make ? ::openat(folder, name.c_str(), kNoteFlags | O_CREAT | O_EXCL, 0600) : -1);
    bool const made = note.valid();
    if (!made && (!make || errno == EEXIST))
        note.reset(::openat(folder, name.c_str(), kNoteFlags));
    struct stat info
    {
    };
    if (!note || (made && ::fchmod(note.get(), 0600) != 0) || ::fstat(note.get(), &info) != 0 ||
        !S_ISREG(info.st_mode) || info.st_uid != 0 || (info.st_mode & 07777) != 0600 || info.st_nlink != 1)
        return {};
    return note;
}

ZVBackendCupsJob zvBackendCupsJob(char const* id, char const* user, char const* options, char const* queue)
{
    auto const text = [](char const* value) { return std::string(value != nullptr ? value : ""); };
    return {text(queue), text(id), text(user), zvBackendJobUUID(options)};
}

std::string zvBackendAttemptFileName(std::string_view program, ZVBackendCupsJob const& job)
{
    if (!isNoteable(job) || !isPlainProgramName(program))
        return {};
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string name(program);
    name += kNoteInfix;
    for (char const c : job.queue) {
        auto const byte = static_cast<unsigned char>(c);
        if (isPlainNameByte(byte))
            name += c;
        else
            name.append({'%', kHex[byte >> 4], kHex[byte & 0x0F]});
    }
    name.append("-").append(job.id);
    return name.size() <= kFileNameLimit ? name : std::string();
}

std::string zvBackendAttemptNoteText(ZVBackendAttemptNote const& note)
{
    if (!isLineField(note.server) || note.serverJobId == 0 || !isNoteable(note.job))
        return {};
    std::string text;
    for (std::string const& field :
         {note.server, std::to_string(note.serverJobId), note.job.queue, note.job.id, note.job.user, note.job.uuid})
        text.append(field).append("\n");
    // A note too long to be read back would be no note.
    return text.size() <= kNoteLimit ? text : std::string();
}

std::optional<ZVBackendAttemptNote> zvParseBackendAttemptNote(std::string const& text)
{
    std::vector<std::string_view> const lines = splitLines(text);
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

ZVBackendAttempt::ZVBackendAttempt(std::string_view program, ZVBackendCupsJob job, std::string const& folder)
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
        openNote(folder, name);
}

// Once the folder is found root's alone, nothing in it can be another
// user's doing: the note is read and kept open while the process is root.
void ZVBackendAttempt::openNote(std::string const& folder, std::string const& name)
{
    ZVScopedFd const notes = zvOpenBackendNotesFolder(folder, m_unkept);
    if (!notes)
        return;
    removeOldEmptyNotes(notes.get());
    m_note = zvOpenBackendNoteFile(notes.get(), name);
    if (!m_note) {
        m_unkept = "the note is a link, has another name, or is not root's alone";
        return;
    }
    m_unkept = {};
    std::string text;
    // A note that does not parse, or that another job left under this name
    // (a CUPS job id given again after cupsd lost its job history), is no
    // earlier run of this job: this run's note replaces it.
    if (zvReadToEnd(m_note.get(), kNoteLimit, text))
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
    struct stat info
    {
    };
    // Written over the earlier note, then cut to length: a run killed in
    // between leaves a text that does not parse, which is no note.
    return m_note && !text.empty() && ::lseek(m_note.get(), 0, SEEK_SET) == 0 && zvWriteAll(m_note.get(), text) &&
           ::ftruncate(m_note.get(), static_cast<off_t>(text.size())) == 0 && ::fstat(m_note.get(), &info) == 0 &&
           info.st_nlink == 1;
}

bool ZVBackendAttempt::forget() const
{
    return m_note && ::ftruncate(m_note.get(), 0) == 0;
}
