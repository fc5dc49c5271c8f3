#include "Internal/ZVSecError.h"
#include "CFDictionary.h"
#include "CFString.h"

void zvSecSetError(CFErrorRef* error, OSStatus status, char const* description)
{
    if (error == nullptr)
        return;
    CFStringRef const text = CFStringCreateWithCString(nullptr, description, kCFStringEncodingUTF8);
    void const* keys[] = {kCFErrorDescriptionKey};
    void const* values[] = {text};
    CFDictionaryRef const info =
        CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    *error = CFErrorCreate(nullptr, kCFErrorDomainOSStatus, status, info);
    CFRelease(info);
    CFRelease(text);
}
