/*
 * Byte-level helpers for reading headers: comparison of field names without regard to case, and a
 * strict decimal reader that checks for overflow.
 */
#include "ZVWireText.h"

#include <algorithm>

namespace {

unsigned char foldedCase(char c)
{
    auto const byte = static_cast<unsigned char>(c);
    // Only 'A' to 'Z' fold; every other byte, including those above 127, compares by its unsigned
    // value.
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

} // namespace

int zvCompareFieldNames(std::string_view a, std::string_view b)
{
    std::size_t const common = std::min(a.size(), b.size());
    for (std::size_t at = 0; at < common; ++at) {
        int const difference = foldedCase(a[at]) - foldedCase(b[at]);
        if (difference != 0)
            return difference;
    }
    // When the shared prefix matches, the shorter name sorts first: "Host" against "Hostname"
    // gives -1.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool zvSameFieldName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && zvCompareFieldNames(a, b) == 0;
}

bool zvReadDecimalLength(std::string_view text, std::uint64_t limit, std::uint64_t& length)
{
    if (text.empty())
        return false;
    std::uint64_t value = 0;
    for (char const c : text) {
        if (c < '0' || c > '9')
            return false;
        auto const digit = static_cast<std::uint64_t>(c - '0');
        // Checked before the multiplication, so no value ever wraps.
        if (digit > limit || value > (limit - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    length = value;
    return true;
}
