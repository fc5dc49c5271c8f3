/*
 * Edits the UTF-16 text of mutable strings in place. Each function casts its target to a writable
 * ZVCFString and returns quietly when that fails, changes the text, then calls textChanged.
 * Find-and-replace gets its matches from zvCFStringFindAll and builds the new text in a single
 * pass.
 */
#include "CFString.h"
#include "Internal/CFObject.h"
#include "Internal/CFText.h"

#include <algorithm>
#include <cstring>

namespace {

// Gives an empty view for anything that is not a ZVCFString, so appending or replacing with null
// adds nothing.
std::u16string_view textOf(CFStringRef string)
{
    ZVCFString const* source = zvCFCast<ZVCFString>(string);
    return source != nullptr ? std::u16string_view(source->text) : std::u16string_view();
}

} // namespace

void CFStringAppend(CFMutableStringRef string, CFStringRef appended)
{
    ZVCFString* target = zvCFCastMutable<ZVCFString>(string, "CFStringAppend");
    if (target == nullptr)
        return;
    target->text += textOf(appended);
    target->textChanged();
}

void CFStringAppendCString(CFMutableStringRef string, char const* cString, CFStringEncoding encoding)
{
    ZVCFString* target = zvCFCastMutable<ZVCFString>(string, "CFStringAppendCString");
    if (target == nullptr || cString == nullptr)
        return;
    // On failure zvCFDecode leaves the text at its old length, so an undecodable C string appends
    // nothing.
    zvCFDecode(reinterpret_cast<UInt8 const*>(cString), std::strlen(cString), encoding, target->text);
    target->textChanged();
}

CFIndex CFStringFindAndReplace(CFMutableStringRef string, CFStringRef toFind, CFStringRef replacement,
                               CFRange rangeToSearch, CFStringCompareFlags options)
{
    ZVCFString* target = zvCFCastMutable<ZVCFString>(string, "CFStringFindAndReplace");
    if (target == nullptr || zvCFCast<ZVCFString>(toFind) == nullptr)
        return 0;
    std::u16string const pattern(textOf(toFind));
    std::u16string const with(textOf(replacement));
    std::vector<CFRange> found = zvCFStringFindAll(target, pattern, rangeToSearch, options);
    if (found.empty())
        return 0;
    // Backwards matches come in descending order. Reversing them puts the offsets in ascending
    // order, which the copy loop below needs because copied may only move forward.
    if ((options & kCFCompareBackwards) != 0)
        std::reverse(found.begin(), found.end());
    // Rebuilt in one pass: replacing in place moves the tail once per
    // occurrence, which is quadratic on long texts full of matches.
    std::u16string result;
    // The old size plus one replacement per match is enough, because each match also removes
    // units.
    result.reserve(target->text.size() + found.size() * with.size());
    std::size_t copied = 0;
    for (CFRange const& range : found) {
        result.append(target->text, copied, static_cast<std::size_t>(range.location) - copied).append(with);
        copied = static_cast<std::size_t>(range.location + range.length);
    }
    result.append(target->text, copied);
    target->text = std::move(result);
    target->textChanged();
    return static_cast<CFIndex>(found.size());
}

void CFStringLowercase(CFMutableStringRef string, CFLocaleRef)
{
    ZVCFString* target = zvCFCastMutable<ZVCFString>(string, "CFStringLowercase");
    if (target == nullptr)
        return;
    // The locale is ignored. zvCFToLower maps one unit to one unit, so the length and all indexes
    // stay the same.
    for (char16_t& unit : target->text)
        unit = zvCFToLower(unit);
    target->textChanged();
}
