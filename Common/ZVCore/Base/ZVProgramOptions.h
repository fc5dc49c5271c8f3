// The options every program answers before it does anything else, so that a
// user who asks for help or mistypes an option learns it at once instead of
// starting a job, a window or a network call.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// True when the only argument is "--help" or "-h".
bool zvIsHelpRequest(int argc, char const* const* argv);

// The line (without its newline) that refuses an argument, in the words of
// the program: its name as started (without a folder), the argument, and
// whether it reads as an option (it starts with "-").
using ZVArgumentRefusal =
    std::function<std::string(std::string const& program, std::string const& argument, bool option)>;

// For programs that take no arguments (the window programs): --help or -h
// writes `usage` to stdout and gives 0; any other argument gives refusal's
// line on stderr and 2. No argument: std::nullopt, the program goes on.
std::optional<int> zvAnswerProgramOptions(int argc, char const* const* argv, std::string_view usage,
                                          ZVArgumentRefusal const& refusal);
