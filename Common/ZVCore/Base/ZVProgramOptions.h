// The options every program answers before it does anything else, so that a
// user who asks for help or mistypes an option learns it at once instead of
// starting a job, a window or a network call.
#pragma once

#include <optional>
#include <string_view>

// True when the only argument is "--help" or "-h".
bool zvIsHelpRequest(int argc, char const* const* argv);

// For programs that take no arguments (the window programs): --help or -h
// writes `usage` to stdout and gives 0; any other argument gives one line on
// stderr and 2. No argument: std::nullopt, the program goes on.
std::optional<int> zvAnswerProgramOptions(int argc, char const* const* argv, std::string_view usage);
