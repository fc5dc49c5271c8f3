/*
 * Both functions use ZVParameterEncrypter. EncryptString builds one under the given key, encrypts,
 * collects the enciphered text and turns any nonzero status into an empty string.
 * CreateEncryptedCFString feeds it a CFString's UTF-8 bytes under the default key and maps an
 * empty result to null.
 */
#include "ZVProtocol_Encrypt.h"

#include "ZVParameterEncrypter.h"
#include "zvCFRef.h"

std::string ZVProtocol_Encrypt::EncryptString(std::string const& text, std::string const& parameterKey)
{
    ZVParameterEncrypter encrypter(parameterKey);
    std::string encrypted;
    if (encrypter.Encrypt(text) != 0 || encrypter.GetEncryptedData(encrypted) != 0)
        return std::string();
    return encrypted;
}

CFStringRef ZVProtocol_Encrypt::CreateEncryptedCFString(CFStringRef text)
{
    // Not through the tracing converters: this text may be a password.
    zvCFRef const bytes(zvCFAssume, CFStringCreateExternalRepresentation(nullptr, text, kCFStringEncodingUTF8, 0));
    auto const data = bytes.get();
    if (data == nullptr)
        return nullptr;
    // The length is passed explicitly, so all of the data's bytes are used rather than stopping at
    // a NUL.
    std::string const encrypted = EncryptString(std::string(reinterpret_cast<char const*>(CFDataGetBytePtr(data)),
                                                            static_cast<std::size_t>(CFDataGetLength(data))));
    return encrypted.empty() ? nullptr : CFStringCreateWithCString(nullptr, encrypted.c_str(), kCFStringEncodingASCII);
}
