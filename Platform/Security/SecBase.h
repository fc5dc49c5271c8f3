#pragma once
// Types and result codes shared by the Security stand-in. Every Sec
// reference is a CoreFoundation object: CFRetain, CFRelease, CFEqual and
// "%@" work on it. Status codes keep the values of the replaced framework,
// since callers write them into their messages.
#include "CFBase.h"

typedef struct ZVSecCertificate* SecCertificateRef;
typedef struct ZVSecKey* SecKeyRef;
typedef struct ZVSecKeychain* SecKeychainRef;

enum : OSStatus
{
    errSecSuccess = 0,
    errSecUnimplemented = -4,
    errSecIO = -36,
    errSecParam = -50,
    errSecAllocate = -108,
    errSecWrPerm = -61,
    errSecUnsupportedFormat = -25256,
    errSecUnknownFormat = -25257,
    errSecPassphraseRequired = -25260,
    errSecNotAvailable = -25291,
    errSecAuthFailed = -25293,
    errSecNoSuchKeychain = -25294,
    errSecInvalidKeychain = -25295,
    errSecDuplicateKeychain = -25296,
    errSecDuplicateItem = -25299,
    errSecItemNotFound = -25300,
    errSecInteractionNotAllowed = -25308,
    errSecDecode = -26275,
};
