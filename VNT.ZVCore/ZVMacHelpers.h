#pragma once
// Small wrappers of platform services for the security framework client:
// file owner and mode, the machine serial number, AES keys and AES-CBC
// (PKCS #7 padding, zero IV: a stored format, kept), and text conversion.
// Every failure throws std::runtime_error; texts from a failed system call
// end with " errno=" and the number. No shared state: any thread.
#include "CFError.h"
#include "CFString.h"
#include "SecKey.h"

#include <string>

namespace VNTZVCoreMac {

// Throws message + " errno=" + errno when condition holds.
void throw_if_true(bool condition, char const* message);
void throw_if_true(bool condition, std::string const& message);

void change_file_owner(std::string const& path, std::string const& user, std::string const& group);
void change_file_access(std::string const& path, unsigned short mode);

// The same for every user of the machine; the caller releases it.
CFStringRef CopyMachineSerialNumber();

// An AES key over the bytes; the caller releases it.
SecKeyRef CreateCryptoKeyAES(CFDataRef keyBytes);
// Replace the buffer by its ciphertext (plaintext); an empty buffer stays.
void encrypt_buffer(std::string& buffer, SecKeyRef key);
void decrypt_buffer(std::string& buffer, SecKeyRef key);

// Empty for a null error.
std::string GetErrorDescription(CFErrorRef error);
// false for a null string (out untouched), or when a step converts nothing
// (out emptied).
bool GetUTF8String(CFStringRef string, std::string& out);

} // namespace VNTZVCoreMac
