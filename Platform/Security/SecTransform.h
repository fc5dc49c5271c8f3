#pragma once
// Transforms: one-shot signing (RSA PKCS #1 v1.5 over SHA-256), SHA-256
// digests and AES
// encryption and decryption (CBC, PKCS #7 padding, an all-zero IV: the
// replaced framework's defaults, which stored data depends on). A
// transform is set up with attributes and run once by SecTransformExecute;
// it is not shared between threads while it is set up.
#include "CFData.h"
#include "CFError.h"
#include "SecKey.h"

typedef CFTypeRef SecTransformRef;

extern const CFStringRef kSecTransformInputAttributeName;
extern const CFStringRef kSecDigestTypeAttribute;
extern const CFStringRef kSecDigestLengthAttribute;
extern const CFStringRef kSecDigestSHA2;

// A private RSA key; else null and *error.
SecTransformRef SecSignTransformCreate(SecKeyRef key, CFErrorRef* error);
// An AES key; else null and *error.
SecTransformRef SecEncryptTransformCreate(SecKeyRef key, CFErrorRef* error);
SecTransformRef SecDecryptTransformCreate(SecKeyRef key, CFErrorRef* error);
// A digest of its input: kSecDigestSHA2 with length 256 only; else null and
// *error.
SecTransformRef SecDigestTransformCreate(CFTypeRef digestType, CFIndex digestLength, CFErrorRef* error);

// The input (CFData), and for signing the digest (kSecDigestSHA2, length
// 256 as a CFNumber); any other attribute or value is an error.
Boolean SecTransformSetAttribute(SecTransformRef transform, CFStringRef key, CFTypeRef value, CFErrorRef* error);
// The output as CFData; null and *error on failure (no input, a bad
// padding, a digest other than SHA-256).
CFTypeRef SecTransformExecute(SecTransformRef transform, CFErrorRef* error);

// Tests make every later SecTransformExecute fail with this status; 0
// restores normal work.
void SecTransformSetExecuteFailureForTesting(OSStatus status);
