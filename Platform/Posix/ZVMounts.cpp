#include "ZVMounts.h"

#include "ZVSmallFile.h"

#include <vector>

namespace {

// The kernel lists every mount of the process; even thousands of them
// (containers) stay far below this.
constexpr std::size_t kMountInfoLimit = 16 * 1024 * 1024;
constexpr char kMountInfo[] = "/proc/self/mountinfo";

bool isDigitUpTo(char character, char highest)
{
    return character >= '0' && character <= highest;
}

// The kernel writes a space, tab, newline or backslash of a path as "\ooo".
std::string unescaped(std::string_view field)
{
    std::string text;
    for (std::size_t at = 0; at < field.size(); ++at) {
        if (field[at] != '\\' || field.size() - at < 4 || !isDigitUpTo(field[at + 1], '3') ||
            !isDigitUpTo(field[at + 2], '7') || !isDigitUpTo(field[at + 3], '7')) {
            text += field[at];
            continue;
        }
        text += static_cast<char>((field[at + 1] - '0') * 64 + (field[at + 2] - '0') * 8 + (field[at + 3] - '0'));
        at += 3;
    }
    return text;
}

// The line's first five fields: mount id, parent id, major:minor, root and
// mount point, separated by single spaces.
std::vector<std::string_view> leadingFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    while (fields.size() < 5 && !line.empty()) {
        std::size_t const space = line.find(' ');
        fields.push_back(line.substr(0, space));
        line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    }
    return fields;
}

bool holds(std::string const& point, std::string const& path)
{
    if (point == "/")
        return true;
    return path.starts_with(point) && (path.size() == point.size() || path[point.size()] == '/');
}

} // namespace

std::optional<ZVMount> zvMountHolding(std::string_view mountinfo, std::string const& path)
{
    std::optional<ZVMount> found;
    while (!mountinfo.empty()) {
        std::size_t const end = mountinfo.find('\n');
        std::vector<std::string_view> const fields = leadingFields(mountinfo.substr(0, end));
        mountinfo = end == std::string_view::npos ? std::string_view() : mountinfo.substr(end + 1);
        if (fields.size() < 5 || !fields[4].starts_with('/'))
            continue;
        std::string point = unescaped(fields[4]);
        if (holds(point, path) && (!found || point.size() >= found->point.size()))
            found = ZVMount{std::move(point), unescaped(fields[3]) != "/"};
    }
    return found;
}

std::optional<ZVMount> zvMountHolding(std::string const& path)
{
    std::string mountinfo;
    if (zvReadSmallFile(kMountInfo, kMountInfoLimit, ZVFileLinks::kFollow, mountinfo) != ZVSmallFileRead::kRead)
        return std::nullopt;
    return zvMountHolding(mountinfo, path);
}
