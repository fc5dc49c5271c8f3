#pragma once
// The service's keychain for enrolment: a self-signed server certificate
// for this machine's host name over a key pair, in a keychain of its own
// whose random password lies in a file beside it. Every failure is logged
// at Error and thrown as std::runtime_error; a failure never leaves a
// half-made keychain or password file behind.
#include "ILogger.h"
#include "KeychainParams.h"
#include "RSAKeyPair.h"
#include "SecKey.h"

#include <ctime>
#include <memory>
#include <string>

namespace VNTZVCore {

// Creates the keychain and its password file, imports the pair, and adds a
// certificate signed with the pair's private key.
void GenerateSelfSignedCertificate(std::shared_ptr<VNT::LibraryLogger::ILogger> const& logger, RSAKeyPair const& pair,
                                   KeychainParams const& params);
// The keychain's certificate as PEM text; the keychain need not be unlocked.
std::string GetCertificateAsPKCS7String(std::shared_ptr<VNT::LibraryLogger::ILogger> const& logger,
                                        KeychainParams const& params);
// Deletes the keychain, then removes the password file.
void DeleteKeychain(std::shared_ptr<VNT::LibraryLogger::ILogger> const& logger, KeychainParams const& params);
// Renames the keychain file and its password file, each as far as it
// exists, to the first free name of path + ".unreadable" (then "-2",
// "-3"...), so that a new keychain can take the path while the old one is
// kept for whoever can still recover it. Throws std::runtime_error when a
// file that is there cannot be moved.
void MoveKeychainAside(std::shared_ptr<VNT::LibraryLogger::ILogger> const& logger, KeychainParams const& params);

// This machine's host name (empty, with an Error record, when it cannot be
// had).
std::string GetDefaultSubjectName(std::shared_ptr<VNT::LibraryLogger::ILogger> const& logger);
// The certificate's DER bytes for the pair, the name and the time (UTC),
// signed with the private key.
std::string BuildSelfSignedCertificate(std::shared_ptr<VNT::LibraryLogger::ILogger> const& logger, SecKeyRef privateKey,
                                       std::string const& exportedPublicKey, std::string const& subjectName,
                                       std::tm const& nowUTC);

} // namespace VNTZVCore
