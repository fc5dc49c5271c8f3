#pragma once
#include <string_view>

// Writes all of data to the descriptor, going on after a signal or a short
// write; false (errno set) when the descriptor takes no more.
bool zvWriteAll(int fd, std::string_view data);
