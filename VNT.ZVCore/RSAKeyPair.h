#pragma once
// An RSA key pair as bytes: both keys DER, as the Security layer exports
// them in its OpenSSL format (a SubjectPublicKeyInfo; an RSAPrivateKey).
// The private key's bytes are wiped when the pair goes. Every failure is
// logged at Error and thrown as std::runtime_error.
#include "ILogger.h"
#include "KeychainParams.h"

#include <memory>
#include <string>

namespace VNTZVCore {

class RSAKeyPair
{
public:
    RSAKeyPair() = default;
    RSAKeyPair(RSAKeyPair const&) = default;
    RSAKeyPair& operator=(RSAKeyPair const&) = default;
    ~RSAKeyPair();

    // A new 2048-bit pair, made in a throw-away keychain in a private
    // temporary folder that is gone again when this returns, however it
    // returns.
    static RSAKeyPair Generate(std::shared_ptr<VNT::LibraryLogger::ILogger> const& logger);
    // Adds both keys to the keychain, unlocking it with the password file
    // when it is locked.
    void ImportToKeychain(std::shared_ptr<VNT::LibraryLogger::ILogger> const& logger,
                          KeychainParams const& params) const;

    std::string publicKey;
    std::string privateKey;
};

} // namespace VNTZVCore
