/*
 * Turns a process's /proc stat record into the wall-clock time it started. zvProcessStartTicks
 * walks the fields after the last ')' to the start-tick field. zvProcessStartTime reads the stat
 * file, refusing a link at its last component. It divides the ticks by the tick rate to get the
 * start since boot. It then subtracts the process's age, which is the boot clock now minus that
 * start, from the real-time clock now.
 */
#include "ZVProcessStart.h"

#include "ZVSmallFile.h"

#include <charconv>
#include <ctime>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// The fields after the name start with the state, the third field.
constexpr int kStartField = 22;
constexpr int kFirstFieldAfterName = 3;
// A stat line is a few hundred bytes.
constexpr std::size_t kStatLineLimit = 4096;

std::chrono::nanoseconds sinceEpochOf(clockid_t clock)
{
    timespec now{};
    ::clock_gettime(clock, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

} // namespace

std::optional<unsigned long long> zvProcessStartTicks(std::string_view statLine)
{
    // The name may hold ')' of its own, so only the last one is taken as its end.
    std::size_t const nameEnd = statLine.rfind(')');
    if (nameEnd == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = statLine.substr(nameEnd + 1);
    // Each field from the third to the start field must be led by exactly one blank. For "7 (a b)
    // S 1 ..." the rest begins " S", so field 3 is "S". Two blanks in a row, or a line ending
    // early, give nothing.
    for (int field = kFirstFieldAfterName; field <= kStartField; ++field) {
        if (!rest.starts_with(' '))
            return std::nullopt;
        rest.remove_prefix(1);
        // The last field of the line has no blank after it, so find gives npos and the field runs
        // to the end.
        std::size_t const end = std::min(rest.find(' '), rest.size());
        if (end == 0)
            return std::nullopt;
        if (field == kStartField) {
            unsigned long long ticks = 0;
            char const* const first = std::to_address(rest.begin());
            // The whole field must be digits that fit: "12x" or an overflowing number gives
            // nothing.
            auto const [stop, error] = std::from_chars(first, first + end, ticks);
            if (error != std::errc() || stop != first + end)
                return std::nullopt;
            return ticks;
        }
        rest.remove_prefix(end);
    }
    return std::nullopt;
}

std::optional<std::chrono::system_clock::time_point> zvProcessStartTime(pid_t pid)
{
    std::string line;
    if (zvReadSmallFile("/proc/" + std::to_string(pid) + "/stat", kStatLineLimit, ZVFileLinks::kRefuse, line) !=
        ZVSmallFileRead::kRead)
        return std::nullopt;
    std::optional<unsigned long long> const ticks = zvProcessStartTicks(line);
    // sysconf gives -1 when the rate is unknown, and that gives nothing rather than a division by
    // it.
    long const perSecond = ::sysconf(_SC_CLK_TCK);
    if (!ticks || perSecond <= 0)
        return std::nullopt;
    auto const sinceBoot = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(static_cast<double>(*ticks) / static_cast<double>(perSecond)));
    // With the boot clock reading 5000 s, the age is 1400 s, and the result is the real-time clock
    // now less 1400 s.
    auto const age = sinceEpochOf(CLOCK_BOOTTIME) - sinceBoot;
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(sinceEpochOf(CLOCK_REALTIME) - age));
}
