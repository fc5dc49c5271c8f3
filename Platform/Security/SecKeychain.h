#pragma once
// Keychains: files of our own format (KeychainFormat.md) holding public
// keys and certificates in the clear and private keys encrypted under a key
// derived from the keychain's password.
//
// Paths: an absolute path is used as it is; a relative one lies in
// $HOME/Library/Keychains, never in the current folder. A missing folder is
// made 0700; a folder that others may write is refused (errSecWrPerm). The
// file is 0600, never opened through a symbolic link, and replaced as a
// whole on every change.
//
// Lock state is kept per file for the process: every reference to the same
// keychain sees it unlocked once one of them unlocked it, until the last of
// them goes (the derived key is then wiped). There is no prompt: a call
// that would need one fails with errSecInteractionNotAllowed.
#include "SecBase.h"

#include <string>

typedef UInt32 SecKeychainStatus;
typedef struct ZVSecAccess* SecAccessRef;

inline constexpr SecKeychainStatus kSecUnlockStateStatus = 1;
inline constexpr SecKeychainStatus kSecReadPermStatus = 2;
inline constexpr SecKeychainStatus kSecWritePermStatus = 4;

// A new, empty keychain, unlocked; errSecDuplicateKeychain when something
// is at the path already; errSecParam without a password.
OSStatus SecKeychainCreate(char const* pathName, UInt32 passwordLength, void const* password, Boolean promptUser,
                           SecAccessRef initialAccess, SecKeychainRef* keychain);
// errSecNoSuchKeychain when no keychain file is at the path.
OSStatus SecKeychainOpen(char const* pathName, SecKeychainRef* keychain);
OSStatus SecKeychainGetStatus(SecKeychainRef keychain, SecKeychainStatus* status);
// errSecAuthFailed for a wrong password; without usePassword there is no
// prompt to ask: errSecInteractionNotAllowed.
OSStatus SecKeychainUnlock(SecKeychainRef keychain, UInt32 passwordLength, void const* password, Boolean usePassword);
OSStatus SecKeychainLock(SecKeychainRef keychain);
// Removes the file; the reference stays valid but names nothing.
OSStatus SecKeychainDelete(SecKeychainRef keychain);

// The file a keychain name stands for (see Paths above), for callers that
// must deal with a keychain file that cannot be opened.
std::string zvKeychainPath(char const* pathName);
