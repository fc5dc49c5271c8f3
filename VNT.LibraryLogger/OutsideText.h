#pragma once
// Text that came from outside (a server's answer, a file's content, an
// exception that quotes either) made fit for one log line: every byte below
// 0x20, from 0x7F up, and the backslash is written as an escape ("\r",
// "\n", "\t", "\\", "\xHH"), so it can neither start a line of its own nor
// reach the log as something other than ASCII; and only the first `limit`
// bytes are kept, followed by "... (N bytes)" with the whole length.
#include <cstddef>
#include <string>
#include <string_view>

namespace VNT::LibraryLogger {

inline constexpr std::size_t kOutsideTextLimit = 256;

std::string EscapedOutsideText(std::string_view text, std::size_t limit = kOutsideTextLimit);

} // namespace VNT::LibraryLogger
