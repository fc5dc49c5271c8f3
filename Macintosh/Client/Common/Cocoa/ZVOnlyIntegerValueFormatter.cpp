/*
 * Accepts an edit that is empty or reads wholly as one int; any other edit beeps and is refused.
 */
#include "ZVOnlyIntegerValueFormatter.h"

#include "NSApplication.h"

bool ZVOnlyIntegerValueFormatter::isPartialStringValid(std::string const& partialString, std::string*,
                                                       std::string*) const
{
    if (partialString.empty()) {
        return true;
    }
    NSScanner scanner(partialString);
    int value = 0;
    // Both checks are needed: "12a" scans 12 but is not at its end, so it is refused.
    if (scanner.scanInt(&value) && scanner.isAtEnd()) {
        return true;
    }
    NSBeep();
    return false;
}
