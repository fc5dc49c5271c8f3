/*
 * Produces the client's request bodies for a three-step authentication. The constructor builds the
 * plain credentials block once and keeps any build failure, which is returned at the credentials
 * step. DoAuthentication moves m_step on: first the mode byte; then, from the server's hexadecimal
 * answer, the session key read through ZVParameterDecrypter and the credentials enciphered under
 * it; then an empty body that marks the client authenticated. A failed credentials step drops back
 * to eStart, so the next call sends the mode again.
 */
#include "ZVUserIDPasswordAuthenticatorClient.h"

#include "ZVAES.h"
#include "ZVParameterDecrypter.h"
#include "ZVResultCodes.h"
#include "ZVStringConv.h"

#include <cstring>
#include <string>

namespace {

constexpr unsigned long kBufferStep = 16UL * 1024 * 1024;

// Grows the buffer, then copies only if the growth succeeded; a count of 0 only sets the length.
int append(ZVIOBuffer& buffer, void const* bytes, unsigned long count)
{
    unsigned long const start = buffer.length();
    int const code = buffer.SetLength(start + count);
    if (code == 0 && count != 0)
        std::memcpy(buffer.data() + start, bytes, count);
    return code;
}

} // namespace

ZVUserIDPasswordAuthenticatorClient::ZVUserIDPasswordAuthenticatorClient(wchar_t const* identity, wchar_t const* secret,
                                                                         unsigned char mode)
    : m_credentials(4096, kBufferStep), m_mode(mode)
{
    m_built = buildCredentials(identity, secret);
}

// identity NUL secret NUL NUL, zero-filled to whole cipher blocks.
int ZVUserIDPasswordAuthenticatorClient::buildCredentials(wchar_t const* identity, wchar_t const* secret)
{
    std::string const id = W2Astring(identity != nullptr ? identity : L"");
    std::string const key = W2Astring(secret != nullptr ? secret : L"");
    char const zeros[16] = {};
    // Example: identity "ab" takes 3 bytes and secret "xyz" 4, the extra NUL makes 8, and 8 zero
    // bytes pad the block to 16.
    int code = append(m_credentials, id.c_str(), static_cast<unsigned long>(id.size() + 1));
    if (code == 0)
        code = append(m_credentials, key.c_str(), static_cast<unsigned long>(key.size() + 1));
    if (code == 0)
        code = append(m_credentials, zeros, 1);
    // The length is read after both texts and the extra NUL. When it is already a multiple of 16,
    // the padding append adds 0 bytes.
    unsigned long const length = m_credentials.length();
    if (code == 0)
        code = append(m_credentials, zeros, ZvAESclass::buffer_size(length) - length);
    return code;
}

int ZVUserIDPasswordAuthenticatorClient::DoAuthentication(unsigned long length, void const* data, ZVIOBuffer& body)
{
    switch (m_step) {
    case eStart:
    // A finished or new round starts with the mode byte, so authentication can be repeated.
    case eAuthenticated:
        return sendMode(body);
    case eModeSent: {
        int const code = sendCredentials(length, data, body);
        m_step = code == 0 ? eCredentialsSent : eStart;
        return code;
    }
    case eCredentialsSent:
        m_step = eAuthenticated;
        // The server's answer to the credentials is not inspected; an empty body ends the
        // exchange.
        return body.SetLength(0);
    default:
        // An unknown step is refused.
        return eRC_Fail;
    }
}

int ZVUserIDPasswordAuthenticatorClient::sendMode(ZVIOBuffer& body)
{
    // If emptying the body fails, the step stays where it was.
    int const code = body.SetLength(0);
    if (code != 0)
        return code;
    m_step = eModeSent;
    return append(body, &m_mode, 1);
}

int ZVUserIDPasswordAuthenticatorClient::sendCredentials(unsigned long length, void const* data, ZVIOBuffer& body)
{
    if (m_built != 0)
        return m_built;
    // The session key is taken before the body is touched; any failure below leaves the body
    // empty.
    int code = takeSessionKey(length, data);
    if (code == 0)
        code = body.SetLength(0);
    if (code == 0)
        code = append(body, m_credentials.data(), m_credentials.length());
    // The block itself stays plain, so that a repeated step enciphers it
    // afresh under the new key.
    if (code == 0)
        code = ZvAESclass(m_sessionKey).encrypt(body.data(), body.length());
    if (code != 0)
        body.SetLength(0);
    return code;
}

// The answer is the key as a parameter block in hexadecimal, with its NUL.
int ZVUserIDPasswordAuthenticatorClient::takeSessionKey(unsigned long length, void const* data)
{
    auto const* text = static_cast<char const*>(data);
    // The answer must end with a NUL inside its length, so the decrypter's text scan stays within
    // the data.
    if (length == 0 || text == nullptr || text[length - 1] != '\0')
        return eRC_Fail;
    ZVParameterDecrypter decrypter;
    int code = decrypter.Decrypt(text);
    void const* key = nullptr;
    unsigned long keyLength = 0;
    if (code == 0)
        code = decrypter.GetData(key, keyLength);
    if (code != 0)
        return code;
    // The key must be exactly 16 bytes; anything else is refused, and the old key stays.
    if (keyLength != sizeof m_sessionKey)
        return eRC_Fail;
    std::memcpy(m_sessionKey, key, sizeof m_sessionKey);
    return 0;
}
