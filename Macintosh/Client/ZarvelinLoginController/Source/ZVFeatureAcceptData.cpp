/*
 * Looks up what the user entered, keyed by full field name, as a new CoreFoundation string or a
 * number, and keeps each combo box's past entries with the latest first.
 */
#include "ZVPrintJobDialogsIf.h"
#include "zvTextUtils.h"

#include <algorithm>

CFStringRef ZVFeatureAcceptData::zvCreateFieldValue(std::string const& fullName) const
{
    auto const found = values.find(fullName);
    if (found == values.end())
        return nullptr;
    // A new string that the caller releases; null when the field has no value.
    return CFStringCreateWithCString(nullptr, found->second.c_str(), kCFStringEncodingUTF8);
}

std::uint32_t ZVFeatureAcceptData::zvGetFieldValue_Int(std::string const& fullName) const
{
    auto const found = values.find(fullName);
    return found == values.end() ? 0 : static_cast<std::uint32_t>(zvLeadingNumber(found->second));
}

void ZVFeatureAcceptData::zvStoreComboValue(std::string const& fullName)
{
    auto const found = values.find(fullName);
    if (found == values.end())
        return;
    // An entry already listed moves to the front instead of being added twice: items b, a with
    // value a become a, b.
    std::vector<std::string>& items = comboItems[fullName];
    auto const same = std::find(items.begin(), items.end(), found->second);
    if (same != items.end())
        items.erase(same);
    items.insert(items.begin(), found->second);
}
