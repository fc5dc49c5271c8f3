#pragma once
// Diagnostic dumps of a dictionary as indented XML (dictionary form of
// ZVXML_Element, no wrapper, no item tag).
#include "CoreFoundation.h"

class ZVXML_Builder
{
public:
    ZVXML_Builder() = delete;

    // Through CFShow, to standard error.
    static void ShowXML(CFDictionaryRef dictionary);
    // To standard output.
    static void PrintXML(CFDictionaryRef dictionary);
};
