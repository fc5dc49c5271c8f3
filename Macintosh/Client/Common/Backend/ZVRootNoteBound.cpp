#include "ZVRootNoteBound.h"

#include "ZVRootNotes.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

struct KindLimit
{
    ZVRootNoteKind kind;
    std::size_t most;
};

// Every job a user leaves held or delivered costs a note, and every queue
// a user makes one: those kinds take the most room.
constexpr std::array kLimits{
    KindLimit{ZVRootNoteKind::kHeldJob, 400},
    KindLimit{ZVRootNoteKind::kDeliveredJob, 300},
    KindLimit{ZVRootNoteKind::kDestinationSettings, 200},
    KindLimit{ZVRootNoteKind::kOutlivedMark, 100},
};
static_assert(kLimits[0].most + kLimits[1].most + kLimits[2].most + kLimits[3].most == kRootNotesBound);

bool isJobNote(ZVRootNoteKind kind)
{
    return kind == ZVRootNoteKind::kHeldJob || kind == ZVRootNoteKind::kDeliveredJob;
}

// How old a note is, smaller the older: a job note's time-at-creation
// ("<id>-<time>"; none for any other name), or the note's last change.
std::optional<std::int64_t> ageOf(int folder, std::string const& name, ZVRootNoteKind kind)
{
    if (isJobNote(kind)) {
        std::size_t const dash = name.find('-');
        std::optional<unsigned long long> const created =
            dash == std::string::npos ? std::nullopt
                                      : zvNoteNumber(std::string_view(name).substr(dash + 1), kLargestNoteTime);
        return created ? std::optional(static_cast<std::int64_t>(*created)) : std::nullopt;
    }
    struct stat info
    {
    };
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return static_cast<std::int64_t>(info.st_mtime);
}

} // namespace

std::size_t zvRootNoteLimit(ZVRootNoteKind kind)
{
    return std::ranges::find(kLimits, kind, &KindLimit::kind)->most;
}

std::vector<std::string> zvNotesBeyondLimit(int folder, std::vector<std::string> names, ZVRootNoteKind kind,
                                            std::size_t room)
{
    std::size_t const most = zvRootNoteLimit(kind) - std::min(room, zvRootNoteLimit(kind));
    if (names.size() <= most)
        return {};
    std::vector<std::pair<std::int64_t, std::string>> aged;
    aged.reserve(names.size());
    // A name that tells no age is taken as the oldest: no run wrote it so.
    for (std::string& name : names)
        aged.emplace_back(ageOf(folder, name, kind).value_or(0), std::move(name));
    std::size_t const beyond = aged.size() - most;
    std::ranges::partial_sort(aged, aged.begin() + static_cast<std::ptrdiff_t>(beyond));
    std::vector<std::string> oldest(beyond);
    std::transform(aged.begin(), aged.begin() + static_cast<std::ptrdiff_t>(beyond), oldest.begin(),
                   [](auto& entry) { return std::move(entry.second); });
    return oldest;
}

std::vector<std::string> zvRemoveNotesBeyondLimit(int folder, std::string const& prefix, ZVRootNoteKind kind,
                                                  std::size_t room)
{
    if (kind == ZVRootNoteKind::kHeldJob)
        return {};
    std::vector<std::string> removed = zvNotesBeyondLimit(folder, zvNoteNames(folder, prefix), kind, room);
    std::erase_if(removed, [&](std::string const& name) { return ::unlinkat(folder, name.c_str(), 0) != 0; });
    return removed;
}
