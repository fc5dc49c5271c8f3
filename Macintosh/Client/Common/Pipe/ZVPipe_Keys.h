#pragma once
// Building the key dictionaries of pipe messages. Keys and values are
// CFStrings; numbers travel as unsigned decimal text.
#include "CoreFoundation.h"

// The constant CFString of a pipe constant (never released).
inline CFStringRef zvPipeText(char const* constant)
{
    return zvCFStringMakeConstant(constant);
}

// A new, empty dictionary for a message's keys; the caller releases it.
CFMutableDictionaryRef zvPipeNewKeys();

void zvPipeSetText(CFMutableDictionaryRef keys, char const* key, CFStringRef value);
// The value as "%u".
void zvPipeSetNumber(CFMutableDictionaryRef keys, char const* key, unsigned value);
