#include "ZVNoBreakSpace.h"

#include <string_view>

namespace {

// The guillemets, which a language sets off with a no-break space on
// their inner side.
constexpr std::string_view kGuillemets[] = {"«", "»", "‹", "›"};

// The marks French sets off with a no-break space before them.
constexpr std::string_view kClosingMarks = ":;!?";

// What may follow such a mark where it ends a clause: the end of the text,
// a space, or a closing quote or bracket. A mark followed by anything else
// is part of a word (an address such as "::1", a port after a colon).
bool endsClause(std::string_view rest)
{
    for (std::string_view const follower : {" ", "\n", "\t", "\u00a0", "\u202f", "»", "›", "”", "’", ")", "\"", "'"})
        if (rest.starts_with(follower))
            return true;
    return rest.empty();
}

bool setsOff(std::string_view text, std::size_t before, std::size_t after)
{
    for (std::string_view const mark : kGuillemets)
        if (text.substr(0, before).ends_with(mark) || text.substr(after).starts_with(mark))
            return true;
    std::size_t const marks = text.substr(after).find_first_not_of(kClosingMarks);
    std::size_t const end = marks == std::string_view::npos ? text.size() : after + marks;
    return end > after && endsClause(text.substr(end));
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
