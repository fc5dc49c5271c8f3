/*
 * Fills a message's key dictionary: keys are constant CFStrings and numbers are stored as unsigned
 * decimal text, so every value is a CFString.
 */
#include "ZVPipe_Keys.h"

#include "zvCFRef.h"

CFMutableDictionaryRef zvPipeNewKeys()
{
    return CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
}

void zvPipeSetText(CFMutableDictionaryRef keys, char const* key, CFStringRef value)
{
    CFDictionarySetValue(keys, zvPipeText(key), value);
}

void zvPipeSetNumber(CFMutableDictionaryRef keys, char const* key, unsigned value)
{
    // The dictionary's value callbacks retain the text, so 42 is stored as the CFString "42".
    zvCFRef const text(zvCFAssume, CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%u"), value));
    CFDictionarySetValue(keys, zvPipeText(key), text.get());
}
