#pragma once
// The mount that holds a path, as the kernel lists the mounts of this
// process (/proc/self/mountinfo), the way findmnt --target finds it: a
// read-only bind mount over one folder is named by its own mount point,
// never by the file system around it, whose device it shares.
#include <optional>
#include <string>
#include <string_view>

struct ZVMount
{
    std::string point;
    // It shows a folder of its file system, not the whole of it: a bind
    // mount (or a subvolume), read-only or full on its own terms.
    bool folderOnly = false;
};

// Of the mounts a mountinfo text lists, the one whose mount point is the
// longest that holds path (absolute, without "." or ".." components), the
// last listed where several share it (it covers the others). Lines that do
// not parse are passed over; std::nullopt when no line holds path.
std::optional<ZVMount> zvMountHolding(std::string_view mountinfo, std::string const& path);

// The same over this process's mounts; std::nullopt when they cannot be
// read.
std::optional<ZVMount> zvMountHolding(std::string const& path);
