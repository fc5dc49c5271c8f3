#include "ZVNoBreakSpace.h"

#include <string_view>

namespace {

// The marks a language sets off with a no-break space: the guillemets, and
// in French the colon, the semicolon and the question and exclamation marks.
constexpr std::string_view kSetOff[] = {"«", "»", "‹", "›", ":", ";", "!", "?"};

bool setsOff(std::string_view text, std::size_t before, std::size_t after)
{
    for (std::string_view const mark : kSetOff)
        if (text.substr(0, before).ends_with(mark) || text.substr(after).starts_with(mark))
            return true;
    return false;
}

} // namespace

bool zvNoBreakSpaceJoinsWords(std::string const& text, std::size_t at)
{
    std::size_t const after = at + std::string_view(kZVNoBreakSpace).size();
    return !setsOff(text, at, after);
}

std::string zvWithPlainJoins(std::string text)
{
    std::size_t const size = std::string_view(kZVNoBreakSpace).size();
    for (std::size_t at = text.find(kZVNoBreakSpace); at != std::string::npos; at = text.find(kZVNoBreakSpace, at)) {
        if (zvNoBreakSpaceJoinsWords(text, at)) {
            text.replace(at, size, " ");
            ++at;
        } else {
            at += size;
        }
    }
    return text;
}
