/*
 * Answers help requests and refuses stray arguments for programs that take none.
 * zvAnswerProgramOptions uses zvIsHelpRequest to choose between printing usage and printing a
 * refusal line produced by the caller's function.
 */
#include "ZVProgramOptions.h"

#include <cstdio>
#include <string>

namespace {

constexpr int kExitUsage = 2;

// Takes the part after the last slash, so "/usr/bin/zvtool" gives "zvtool". A null argv[0] gives
// empty text.
std::string_view programName(char const* argv0)
{
    std::string_view const path = argv0 != nullptr ? argv0 : "";
    std::size_t const slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

bool zvIsHelpRequest(int argc, char const* const* argv)
{
    // Help counts only as the sole argument. "prog --help x" is refused instead.
    if (argc != 2 || argv[1] == nullptr)
        return false;
    std::string_view const word = argv[1];
    return word == "--help" || word == "-h";
}

std::optional<int> zvAnswerProgramOptions(int argc, char const* const* argv, std::string_view usage,
                                          ZVArgumentRefusal const& refusal)
{
    if (argc < 2)
        return std::nullopt;
    if (zvIsHelpRequest(argc, argv)) {
        std::fwrite(usage.data(), 1, usage.size(), stdout);
        // Flushed so the usage text is out before the caller exits with 0.
        std::fflush(stdout);
        return 0;
    }
    // Only the first argument is named in the refusal, however many were given. A null entry
    // becomes empty text.
    std::string const word = argv[1] != nullptr ? argv[1] : "";
    std::string const line = refusal(std::string(programName(argv[0])), word, word.starts_with('-')) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    // 2 is the usual exit code for a usage error.
    return kExitUsage;
}
