#pragma once
// Files that a reader of a small settings file must survive: a FIFO nobody
// writes (a blocking open waits for ever) and a link to /dev/zero (a
// reading without a limit never ends and grows without bound).
#include <functional>
#include <string>

namespace zvtest {

enum class HostileFile
{
    kFifo,
    kEndlessDevice,
};

// Puts the hostile file at path (which must not exist).
void makeHostileFile(std::string const& path, HostileFile kind);

// Runs check in a forked child with two seconds of time and, when the build
// has no sanitizer, 1 GiB of address space: true when check returned true
// in time; a hang or runaway growth ends the child and gives false.
bool passesWithinBounds(std::function<bool()> const& check);

} // namespace zvtest
