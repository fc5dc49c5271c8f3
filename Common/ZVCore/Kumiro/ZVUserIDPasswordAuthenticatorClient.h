#pragma once
// The client's half of the logon's authentication steps: the mode byte,
// then the credentials block enciphered under the session key the server
// sent, then nothing. The session key and the credentials stay inside this
// object and are never traced. One thread at a time.
#include "ZVIOBuffer.h"

class ZVUserIDPasswordAuthenticatorClient
{
public:
    // mode: 1 for the user-id method, 2 for the pass-phrase method. Null
    // texts count as empty.
    ZVUserIDPasswordAuthenticatorClient(wchar_t const* identity, wchar_t const* secret, unsigned char mode);
    virtual ~ZVUserIDPasswordAuthenticatorClient() = default;
    ZVUserIDPasswordAuthenticatorClient(ZVUserIDPasswordAuthenticatorClient const&) = delete;
    ZVUserIDPasswordAuthenticatorClient& operator=(ZVUserIDPasswordAuthenticatorClient const&) = delete;

    // Fills body with the next request body from the server's last answer
    // (data, length). 0; 1 for an answer of the wrong form or a step out of
    // turn; 3 no memory; a decrypter or cipher code.
    virtual int DoAuthentication(unsigned long length, void const* data, ZVIOBuffer& body);
    virtual bool Authenticated() const { return m_step == eAuthenticated; }

private:
    enum Step
    {
        eStart = 0,
        eModeSent = 1,
        eCredentialsSent = 2,
        eAuthenticated = 3,
    };

    int buildCredentials(wchar_t const* identity, wchar_t const* secret);
    int sendMode(ZVIOBuffer& body);
    int sendCredentials(unsigned long length, void const* data, ZVIOBuffer& body);
    int takeSessionKey(unsigned long length, void const* data);

    int m_step = eStart;
    unsigned char m_sessionKey[16] = {};
    ZVIOBuffer m_credentials;
    unsigned char m_mode;
    int m_built = 0;
};
