/*
 * Fills the caller's CFError slot with an OSStatus-domain error that carries the description; a
 * null slot is left alone.
 */
#include "Internal/ZVSecError.h"
#include "CFDictionary.h"
#include "CFString.h"
#include "zvCFRef.h"

void zvSecSetError(CFErrorRef* error, OSStatus status, char const* description)
{
    if (error == nullptr)
        return;
    // The dictionary callbacks retain the string and CFErrorCreate retains the dictionary. Both
    // local references can therefore go at scope end, and the caller owns *error.
    zvCFRef const text(zvCFAssume, CFStringCreateWithCString(nullptr, description, kCFStringEncodingUTF8));
    void const* keys[] = {kCFErrorDescriptionKey};
    void const* values[] = {text.get()};
    zvCFRef const info(zvCFAssume, CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                                                      &kCFTypeDictionaryValueCallBacks));
    *error = CFErrorCreate(nullptr, kCFErrorDomainOSStatus, status, info.get());
}
