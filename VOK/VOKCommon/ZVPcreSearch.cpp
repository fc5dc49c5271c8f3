#include "ZVPcreSearch.h"

#include <pcre2posix.h>

#include <vector>

bool zvPcreSearch(std::string const& pattern, std::string const& text, std::span<ZVMatchSpan> spans)
{
    regex_t expression;
    if (regcomp(&expression, pattern.c_str(), REG_EXTENDED) != 0)
        return false;
    std::vector<regmatch_t> slots(spans.empty() ? 2 : spans.size(), regmatch_t{-1, -1});
    bool const matched = regexec(&expression, text.c_str(), slots.size(), slots.data(), 0) == 0;
    regfree(&expression);
    for (std::size_t i = 0; i < spans.size(); ++i)
        spans[i] = {slots[i].rm_so, slots[i].rm_eo};
    return matched;
}
