#include "ZVPcreSearch.h"

#include <cstdlib>
#include <vector>

// PCRE's POSIX types and error constants share their names with the C
// library's <regex.h>, which the document-name keys' header brings into the
// same unit: a namespace of their own keeps the two apart. Its one system
// include (<stdlib.h>) is made above, outside the namespace.
namespace zvPcrePosix {
#include <pcre2posix.h>
} // namespace zvPcrePosix

namespace {
// PCRE's syntax is always its own: its REG_EXTENDED is 0, while the C
// library's macro of that name is 1, which PCRE reads as REG_ICASE. No flag
// is named here, so which of the two headers a unit saw last cannot make a
// search ignore case.
constexpr int kPcreDefaultSyntax = 0;
} // namespace

bool zvPcreSearch(std::string const& pattern, std::string const& text, std::span<ZVMatchSpan> spans)
{
    zvPcrePosix::regex_t expression;
    if (zvPcrePosix::regcomp(&expression, pattern.c_str(), kPcreDefaultSyntax) != 0)
        return false;
    std::vector<zvPcrePosix::regmatch_t> slots(spans.empty() ? 2 : spans.size(), zvPcrePosix::regmatch_t{-1, -1});
    bool const matched = zvPcrePosix::regexec(&expression, text.c_str(), slots.size(), slots.data(), 0) == 0;
    zvPcrePosix::regfree(&expression);
    for (std::size_t i = 0; i < spans.size(); ++i)
        spans[i] = {slots[i].rm_so, slots[i].rm_eo};
    return matched;
}
