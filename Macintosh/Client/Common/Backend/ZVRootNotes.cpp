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
    ZVScopedFd listed(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::unique_ptr<DIR, DirCloser> const listing(listed ? ::fdopendir(listed.get()) : nullptr);
    if (!listing)
        return;
    listed.release(); // the listing closes it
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

// The forked remover: only calls that are safe after a fork, and nothing
// of the run held open (cupsd's pipes above all, whose end tells cupsd the
// job's processes ended). A signal that stops the job is the run's to act
// on; the remover waits for the run all the same.
[[noreturn]] void removeAtRunsEnd(int folder, int end, char const* name, struct stat const& note, char const* jobNote)
{
    closeAllBut(folder, end);
    struct sigaction ignore
    {
    };
    ignore.sa_handler = SIG_IGN;
    for (int const signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
        ::sigaction(signal, &ignore, nullptr);
    char told = 0;
    while (::read(end, &told, 1) < 0 && errno == EINTR) {
    }
    struct stat info
    {
    };
    // Only the run's own note, and only when nothing is left in it.
    if ((told == kRunEnded || told == kJobEnded) && ::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        isEmptyFile(info) && info.st_dev == note.st_dev && info.st_ino == note.st_ino)
        ::unlinkat(folder, name, 0);
    if (told == kJobEnded && *jobNote != '\0' && ::fstatat(folder, jobNote, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        isEmptyFile(info))
        ::unlinkat(folder, jobNote, 0);
    ::_exit(0);
}

} // namespace

ZVNoteRemover::ZVNoteRemover(int folder, std::string const& name, int note, std::string const& jobNote)
{
    struct stat info
    {
    };
    ZVFdPair ends;
    if (::fstat(note, &info) != 0 || !zvMakePipe(ends, O_CLOEXEC))
        return;
    pid_t const remover = ::fork();
    if (remover == 0)
        removeAtRunsEnd(folder, ends.first.get(), name.c_str(), info, jobNote.c_str());
    if (remover < 0)
        return;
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
