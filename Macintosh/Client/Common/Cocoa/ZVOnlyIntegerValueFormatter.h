#pragma once
// Lets only an integer be typed into a field: the empty text, or one that
// reads completely as one int (blanks around it and a sign allowed).
// Anything else beeps and is refused.
#include "NSFormatter.h"

class ZVOnlyIntegerValueFormatter : public NSNumberFormatter
{
public:
    bool isPartialStringValid(std::string const& partialString, std::string* newString,
                              std::string* error) const override;
};
