#pragma once
// When a process started, by the wall clock: the kernel's record of it (the
// start in clock ticks since boot, /proc/<pid>/stat's 22nd field) moved to
// the wall clock by the boot clock's reading now, so it is as exact as a
// tick (10 ms) and unmoved by a wall clock set since boot.
#include <chrono>
#include <optional>
#include <string_view>
#include <sys/types.h>

// Nothing when the process does not exist or its record cannot be read.
std::optional<std::chrono::system_clock::time_point> zvProcessStartTime(pid_t pid);

// The start in clock ticks since boot of a /proc/<pid>/stat line; nothing
// for a line of any other form. The process's name (the second field, in
// parentheses) may hold blanks and parentheses of its own.
std::optional<unsigned long long> zvProcessStartTicks(std::string_view statLine);
