#pragma once
// What the two window programs write to a terminal before any window, in
// the user's language as their windows speak it: the login controller's
// table, which the set-up utility ships too, holds these shared lines.
// Each line is whole, without its newline.
#include <string>

// An argument the program does not take (ZVArgumentRefusal): an unknown
// option, or any other argument, with the command that shows the usage.
std::string zvArgumentRefusalLine(std::string const& program, std::string const& argument, bool option);

// There is no display to show the program's windows on, and where to start
// it instead.
std::string zvNoDisplayLine(std::string const& program);
