#pragma once
// CFError: a domain, a code and an optional dictionary of details.
#include "CFBase.h"

extern const CFStringRef kCFErrorDomainPOSIX;
extern const CFStringRef kCFErrorDomainOSStatus;
extern const CFStringRef kCFErrorDomainCocoa;
extern const CFStringRef kCFErrorDescriptionKey;
extern const CFStringRef kCFErrorLocalizedDescriptionKey;

// The user info is copied; null domain gives null.
CFErrorRef CFErrorCreate(CFAllocatorRef, CFStringRef domain, CFIndex code, CFDictionaryRef userInfo);
CFIndex CFErrorGetCode(CFErrorRef error);
// The localized description, else the description of the user info, else
// "The operation couldn't be completed. (<domain> error <code>.)".
CFStringRef CFErrorCopyDescription(CFErrorRef error);
