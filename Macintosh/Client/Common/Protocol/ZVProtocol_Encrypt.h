#pragma once
// Short texts (the authorisation token, passwords sent by the login
// controller) enciphered under a parameter key (the protocol keys' unless
// one is given) as upper-case hexadecimal, in the parameter-block layout that ZVParameterDecrypter
// reads back: the text and its NUL are the block's data. Neither the texts
// nor the key are ever traced. Static functions, re-entrant.
#include "CoreFoundation.h"
#include "ZVProtocolKeys.h"

#include <string>

class ZVProtocol_Encrypt
{
public:
    ZVProtocol_Encrypt() = delete;

    // "" when the key is missing or malformed or the cipher fails.
    static std::string EncryptString(std::string const& text, std::string const& parameterKey = zvParameterKey());
    // A new string (the caller releases it) of EncryptString of the text's
    // UTF-8 form; null for null, for a text that has no UTF-8 form, or when
    // the encryption fails.
    static CFStringRef CreateEncryptedCFString(CFStringRef text);
};
