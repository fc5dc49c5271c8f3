#include "ZVRootNotes.h"

#include "ZVFdIO.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kNoteFlags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
// An empty note this old has nothing left to tell: a run that still had
// something to remember would have written it.
constexpr std::time_t kEmptyNoteAge = 24 * 60 * 60;

bool isPlainNameByte(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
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
using Listing = std::unique_ptr<DIR, DirCloser>;

// The folder's entries, read from a descriptor of its own.
Listing listingOf(int folder)
{
    ZVScopedFd listed(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Listing listing(listed ? ::fdopendir(listed.get()) : nullptr);
    if (listing)
        listed.release(); // the listing closes it
    return listing;
}

} // namespace

ZVScopedFd zvOpenNotesFolder(std::string const& folder, std::string_view& why)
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
    ZVScopedFd notes = zvOpenNotesSubfolder(parent.get(), path.filename().c_str(), ZVNoteOpening::kMakeWhenMissing);
    if (!notes)
        why = "the notes folder is a link, or not root's alone";
    return notes;
}

ZVScopedFd zvOpenNotesFolderAsRoot(std::string const& folder)
{
    std::string_view why;
    return ::geteuid() == 0 ? zvOpenNotesFolder(folder, why) : ZVScopedFd();
}

ZVScopedFd zvOpenNotesSubfolder(int parent, char const* name, ZVNoteOpening opening)
{
    bool const made = opening == ZVNoteOpening::kMakeWhenMissing && ::mkdirat(parent, name, 0700) == 0;
    ZVScopedFd folder(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info
    {
    };
    // A umask may have taken the owner's rights from a new folder.
    if (!folder || (made && ::fchmod(folder.get(), 0700) != 0) || ::fstat(folder.get(), &info) != 0 ||
        !isRootsAlone(info))
        return {};
    return folder;
}

ZVScopedFd zvOpenNote(int folder, std::string const& name, ZVNoteOpening opening)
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

void zvEachNoteName(int folder, std::function<bool(char const* name)> const& visit)
{
    Listing const listing = listingOf(folder);
    if (!listing)
        return;
    dirent const* entry = nullptr;
    while ((entry = ::readdir(listing.get())) != nullptr) {
        if ((entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN) && !visit(entry->d_name))
            return;
    }
}

// Emptied notes that a run could not remove stay where only root could:
// a later run that is still root removes those older than a day, looking at
// no more than a few files, so that every start pays the same.
void zvRemoveOldEmptyNotes(int folder)
{
    std::time_t const cutoff = std::time(nullptr) - kEmptyNoteAge;
    int looked = 0;
    zvEachNoteName(folder, [&](char const* name) {
        struct stat info
        {
        };
        if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) && info.st_size == 0 &&
            info.st_mtime < cutoff)
            ::unlinkat(folder, name, 0);
        return ++looked < kOldNotesLookedAt;
    });
}

namespace {

// Closes every descriptor of the process but the two.
void closeAllBut(int one, int other)
{
    auto const [low, high] = std::minmax(one, other);
    if (low > 0)
        ::close_range(0, static_cast<unsigned>(low) - 1, 0);
    if (high > low + 1)
        ::close_range(static_cast<unsigned>(low) + 1, static_cast<unsigned>(high) - 1, 0);
    ::close_range(static_cast<unsigned>(high) + 1, ~0U, 0);
}

// What the run tells its remover when it ends.
constexpr char kRunEnded = 1;
constexpr char kJobEnded = 2;

bool isEmptyFile(struct stat const& info)
{
    return S_ISREG(info.st_mode) && info.st_size == 0;
}

// What the forked remover acts on, all of it made before the fork.
struct RemoverWork
{
    int folder;
    int end; // the run's end of it writes how the run ended
    std::string const& name;
    struct stat note;
    std::string const& jobNote;
    std::optional<std::string> mark; // the note's mark, when it is marked
};

// Safe after a fork.
void markNote(int folder, std::string const& name, std::string_view mark)
{
    ZVScopedFd const marks = zvOpenNotesSubfolder(folder, kOutlivedFolder, ZVNoteOpening::kMakeWhenMissing);
    ZVScopedFd const written = marks ? zvOpenNote(marks.get(), name) : ZVScopedFd();
    if (written)
        zvRewriteNote(written.get(), mark);
}

// The forked remover: only calls that are safe after a fork, and nothing
// of the run held open (cupsd's pipes above all, whose end tells cupsd the
// job's processes ended). A signal that stops the job is the run's to act
// on; the remover waits for the run all the same.
[[noreturn]] void removeAtRunsEnd(RemoverWork const& work)
{
    closeAllBut(work.folder, work.end);
    ::setpgid(0, 0);
    struct sigaction ignore
    {
    };
    ignore.sa_handler = SIG_IGN;
    for (int const signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
        ::sigaction(signal, &ignore, nullptr);
    char told = 0;
    while (::read(work.end, &told, 1) < 0 && errno == EINTR) {
    }
    struct stat info
    {
    };
    bool const ours = ::fstatat(work.folder, work.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISREG(info.st_mode) && info.st_dev == work.note.st_dev && info.st_ino == work.note.st_ino;
    // Only the run's own note, and only when nothing is left in it.
    bool const removed = (told == kRunEnded || told == kJobEnded) && ours && isEmptyFile(info) &&
                         ::unlinkat(work.folder, work.name.c_str(), 0) == 0;
    if (work.mark && removed)
        zvUnmarkNote(work.folder, work.name);
    else if (work.mark && ours)
        markNote(work.folder, work.name, *work.mark);
    if (told == kJobEnded && !work.jobNote.empty())
        zvRemoveEmptyNote(work.folder, work.jobNote);
    ::_exit(0);
}

} // namespace

ZVNoteRemover::ZVNoteRemover(int folder, std::string const& name, int note, std::string const& jobNote,
                             ZVNoteMarking marking)
{
    RemoverWork work{folder, -1, name, {}, jobNote, std::nullopt};
    ZVFdPair ends;
    if (::fstat(note, &work.note) != 0 || !zvMakePipe(ends, O_CLOEXEC))
        return;
    work.end = ends.first.get();
    if (marking == ZVNoteMarking::kMarkOutlived)
        work.mark = jobNote.empty() ? std::string() : jobNote + "\n";
    pid_t const remover = ::fork();
    if (remover == 0)
        removeAtRunsEnd(work);
    if (remover < 0)
        return;
    // cupsd kills a job's processes by the group it started the run in:
    // the remover leaves it at once, on both sides of the fork, so that
    // no kill from the run's first moment on takes it too.
    ::setpgid(remover, remover);
    m_remover = remover;
    m_end = std::move(ends.second);
}

ZVNoteRemover::ZVNoteRemover(ZVNoteRemover&& other) noexcept
    : m_remover(std::exchange(other.m_remover, -1)), m_end(std::move(other.m_end)), m_jobEnded(other.m_jobEnded)
{
}

ZVNoteRemover& ZVNoteRemover::operator=(ZVNoteRemover&& other) noexcept
{
    if (this != &other) {
        end();
        m_remover = std::exchange(other.m_remover, -1);
        m_end = std::move(other.m_end);
        m_jobEnded = other.m_jobEnded;
    }
    return *this;
}

ZVNoteRemover::~ZVNoteRemover()
{
    end();
}

void ZVNoteRemover::end()
{
    if (m_remover < 0)
        return;
    char const ended = m_jobEnded ? kJobEnded : kRunEnded;
    // Told nothing (a failed write), the remover leaves the notes.
    while (::write(m_end.get(), &ended, 1) < 0 && errno == EINTR) {
    }
    m_end.reset();
    while (::waitpid(m_remover, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_remover = -1;
}

namespace {

// The job's note a mark names: a name of a file within the folder, and the
// whole mark.
std::string markedJobNote(std::string const& mark)
{
    std::vector<std::string_view> const lines = zvNoteLines(mark);
    if (lines.size() != 1 || lines[0].size() + 1 != mark.size() || !zvIsNoteField(lines[0]) ||
        lines[0].front() == '.' || zvNoteNamePart(lines[0]) != lines[0])
        return {};
    return std::string(lines[0]);
}

} // namespace

std::vector<std::string> zvNoteNames(int folder, std::string_view prefix)
{
    std::vector<std::string> names;
    zvEachNoteName(folder, [&](char const* entry) {
        if (std::string_view(entry).starts_with(prefix))
            names.emplace_back(entry);
        return true;
    });
    std::ranges::sort(names);
    return names;
}

namespace {

// The name looked at last (the note `turn` of the notes folder), empty
// when none was; that note when opened.
std::string lastNameLookedAt(int notes, std::string const& turn, ZVScopedFd& note)
{
    note = zvOpenNote(notes, turn);
    std::string text;
    if (!note || !zvReadNote(note.get(), text))
        return {};
    return text;
}

} // namespace

std::vector<std::string> zvNoteNamesInTurn(int folder, std::string_view prefix, int notes, std::string const& turn,
                                           std::size_t count)
{
    std::vector<std::string> names = zvNoteNames(folder, prefix);
    // All of them: no turn to keep.
    if (names.size() <= count)
        return names;
    ZVScopedFd next;
    std::string const last = lastNameLookedAt(notes, turn, next);
    std::rotate(names.begin(), std::upper_bound(names.begin(), names.end(), last), names.end());
    names.resize(std::min(names.size(), count));
    if (next && !names.empty())
        zvRewriteNote(next.get(), names.back());
    return names;
}

std::vector<ZVOutlivedNote> zvOutlivedNotes(int folder, std::string_view prefix, std::size_t count)
{
    ZVScopedFd const marks = zvOpenNotesSubfolder(folder, kOutlivedFolder, ZVNoteOpening::kExistingOnly);
    std::vector<ZVOutlivedNote> outlived;
    if (!marks || count == 0)
        return outlived;
    // In turn, from the one after the mark looked at last: a mark that
    // stays (its job may still run) never hides the others.
    std::vector<std::string> const names = zvNoteNamesInTurn(
        marks.get(), prefix, folder, std::string(kOutlivedFolder) + "-next-" + std::string(prefix), count);
    for (std::string const& name : names) {
        ZVScopedFd const mark = zvOpenNote(marks.get(), name, ZVNoteOpening::kExistingOnly);
        std::string text;
        if (mark && zvReadNote(mark.get(), text))
            outlived.push_back({name, markedJobNote(text)});
    }
    return outlived;
}

void zvUnmarkNote(int folder, std::string const& name)
{
    ZVScopedFd const marks = zvOpenNotesSubfolder(folder, kOutlivedFolder, ZVNoteOpening::kExistingOnly);
    if (marks)
        ::unlinkat(marks.get(), name.c_str(), 0);
}

bool zvRemoveEmptyNote(int folder, std::string const& name)
{
    struct stat info
    {
    };
    return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && isEmptyFile(info) &&
           ::unlinkat(folder, name.c_str(), 0) == 0;
}

std::string zvNoteNamePart(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string part;
    for (char const c : text) {
        auto const byte = static_cast<unsigned char>(c);
        if (isPlainNameByte(byte))
            part += c;
        else
            part.append({'%', kHex[byte >> 4], kHex[byte & 0x0F]});
    }
    return part;
}

// Written over the earlier text, then cut to length: a run killed in
// between leaves a text that does not parse, which is no note.
bool zvRewriteNote(int note, std::string_view text)
{
    struct stat info
    {
    };
    return ::lseek(note, 0, SEEK_SET) == 0 && zvWriteAll(note, text) &&
           ::ftruncate(note, static_cast<off_t>(text.size())) == 0 && ::fstat(note, &info) == 0 && info.st_nlink == 1;
}

bool zvReadNote(int note, std::string& text)
{
    text.clear();
    return ::lseek(note, 0, SEEK_SET) == 0 && zvReadToEnd(note, kNoteTextLimit, text);
}

std::vector<std::string_view> zvNoteLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool zvIsNoteField(std::string_view text)
{
    return !text.empty() && text.find('\n') == std::string_view::npos;
}

std::optional<unsigned long long> zvNoteNumber(std::string_view text, unsigned long long max)
{
    if (text.empty() || text.size() > 20 || text[0] == '0')
        return std::nullopt;
    unsigned long long value = 0;
    for (char const c : text) {
        auto const digit = static_cast<unsigned>(c - '0');
        if (c < '0' || c > '9' || value > (max - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}
