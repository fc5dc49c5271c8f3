/*
 * Searches and compares strings code unit by code unit. findIn finds one occurrence inside a view.
 * findAll calls it again on the part of the range not yet searched, which collects non-overlapping
 * matches. zvCFStringFindAll checks the range against the text before calling findAll, and
 * CFStringFindWithOptions keeps only the first match. Case-insensitive matching compares units
 * after zvCFToLower.
 */
#include "CFString.h"
#include "Internal/CFObject.h"
#include "Internal/CFText.h"

#include <optional>

namespace {

bool sameUnit(char16_t a, char16_t b, bool caseInsensitive)
{
    return a == b || (caseInsensitive && zvCFToLower(a) == zvCFToLower(b));
}

// Requires at + pattern.size() <= text.size(). findIn ensures this by never passing an offset past
// last.
bool matchesAt(std::u16string_view text, std::size_t at, std::u16string_view pattern, bool caseInsensitive)
{
    for (std::size_t index = 0; index < pattern.size(); ++index)
        if (!sameUnit(text[at + index], pattern[index], caseInsensitive))
            return false;
    return true;
}

// Offset of the first (or, backwards, the last) occurrence of pattern in
// text, honouring kCFCompareAnchored; none for an empty pattern.
std::optional<std::size_t> findIn(std::u16string_view text, std::u16string_view pattern, CFStringCompareFlags options)
{
    // This check also keeps last below from wrapping around.
    if (pattern.empty() || pattern.size() > text.size())
        return std::nullopt;
    bool const caseInsensitive = (options & kCFCompareCaseInsensitive) != 0;
    bool const backwards = (options & kCFCompareBackwards) != 0;
    // The last start at which the pattern still fits. For example, a text of 5 units and a pattern
    // of 2 gives 3.
    std::size_t const last = text.size() - pattern.size();
    if ((options & kCFCompareAnchored) != 0) {
        // An anchored search tries one position only: the start, or the end when searching
        // backwards.
        std::size_t const at = backwards ? last : 0;
        return matchesAt(text, at, pattern, caseInsensitive) ? std::optional(at) : std::nullopt;
    }
    if (!caseInsensitive && !backwards) {
        std::size_t const at = text.find(pattern);
        return at != std::u16string_view::npos ? std::optional(at) : std::nullopt;
    }
    // Tries all last + 1 start positions, from the back when backwards is set.
    for (std::size_t step = 0; step <= last; ++step) {
        std::size_t const at = backwards ? last - step : step;
        if (matchesAt(text, at, pattern, caseInsensitive))
            return at;
    }
    return std::nullopt;
}

// All non-overlapping occurrences in range, in search order.
std::vector<CFRange> findAll(ZVCFString const* string, std::u16string_view pattern, CFRange range,
                             CFStringCompareFlags options)
{
    std::vector<CFRange> found;
    auto const length = static_cast<CFIndex>(pattern.size());
    bool const backwards = (options & kCFCompareBackwards) != 0;
    CFRange rest = range;
    // Stops once the unsearched part is shorter than the pattern.
    while (rest.length >= length) {
        std::u16string_view const text =
            std::u16string_view(string->text)
                .substr(static_cast<std::size_t>(rest.location), static_cast<std::size_t>(rest.length));
        std::optional<std::size_t> const at = findIn(text, pattern, options);
        if (!at)
            break;
        // Converts the offset inside the view into an index in the whole string.
        CFIndex const location = rest.location + static_cast<CFIndex>(*at);
        found.push_back(CFRangeMake(location, length));
        // Forward example: "aaaa", pattern "aa", range {0,4}. The first match is {0,2} and rest
        // becomes {2,2}. The next match is {2,2} and rest becomes {4,0}. Matches never overlap, so
        // "aaa" gives one match.
        if (backwards)
            rest.length = location - rest.location;
        else
            rest = CFRangeMake(location + length, rest.location + rest.length - location - length);
        // An anchored search yields at most one match.
        if ((options & kCFCompareAnchored) != 0)
            break;
    }
    return found;
}

} // namespace

std::vector<CFRange> zvCFStringFindAll(ZVCFString const* string, std::u16string_view pattern, CFRange range,
                                       CFStringCompareFlags options)
{
    // A range that does not lie inside the text gives no matches.
    return zvCFRangeInside(range, string->text.size()) ? findAll(string, pattern, range, options)
                                                       : std::vector<CFRange>();
}

// A string that is not a ZVCFString counts as empty. When one string is a prefix of the other, the
// shorter one is less, so "ab" is less than "abc".
CFComparisonResult CFStringCompare(CFStringRef a, CFStringRef b, CFStringCompareFlags options)
{
    ZVCFString const* first = zvCFCast<ZVCFString>(a);
    ZVCFString const* second = zvCFCast<ZVCFString>(b);
    std::u16string_view const left = first != nullptr ? std::u16string_view(first->text) : std::u16string_view();
    std::u16string_view const right = second != nullptr ? std::u16string_view(second->text) : std::u16string_view();
    bool const caseInsensitive = (options & kCFCompareCaseInsensitive) != 0;
    std::size_t const common = std::min(left.size(), right.size());
    for (std::size_t index = 0; index < common; ++index) {
        char16_t const x = caseInsensitive ? zvCFToLower(left[index]) : left[index];
        char16_t const y = caseInsensitive ? zvCFToLower(right[index]) : right[index];
        if (x != y)
            return x < y ? kCFCompareLessThan : kCFCompareGreaterThan;
    }
    if (left.size() == right.size())
        return kCFCompareEqualTo;
    return left.size() < right.size() ? kCFCompareLessThan : kCFCompareGreaterThan;
}

Boolean CFStringFindWithOptions(CFStringRef string, CFStringRef toFind, CFRange rangeToSearch,
                                CFStringCompareFlags options, CFRange* result)
{
    ZVCFString const* text = zvCFCast<ZVCFString>(string);
    ZVCFString const* pattern = zvCFCast<ZVCFString>(toFind);
    if (text == nullptr || pattern == nullptr || !zvCFRangeInside(rangeToSearch, text->text.size()))
        return false;
    std::u16string_view const area =
        std::u16string_view(text->text)
            .substr(static_cast<std::size_t>(rangeToSearch.location), static_cast<std::size_t>(rangeToSearch.length));
    std::optional<std::size_t> const at = findIn(area, pattern->text, options);
    if (!at)
        return false;
    // result may be null when only a yes or no is wanted. Its location counts from the start of
    // the whole string.
    if (result != nullptr)
        *result =
            CFRangeMake(rangeToSearch.location + static_cast<CFIndex>(*at), static_cast<CFIndex>(pattern->text.size()));
    return true;
}
