/*
 * Carries out enroll-client and enroll-service. Each Execute parses its option pairs and runs
 * every usage check before acting on any error. Only then does it require a bootstrap
 * configuration, complete the credentials (which may prompt) and fill the enrolment record. It
 * then hands the record to a Registrar over a handle made from those credentials. The order keeps
 * a mistyped command from ever asking for a password, and CompleteCredentials runs before
 * CreateCommLib so that the handle is built from the typed credentials. Success writes one line to
 * standard output.
 */
#include "Commands.h"
#include "Credentials.h"
#include "EnrollOptions.h"
#include "Enrollment.h"
#include "RSAKeyPair.h"
#include "ServerFailure.h"
#include "ZVSecureTransportHelper.h"

#include <iostream>

namespace SecClientConfig {

namespace Enrollment = VNT::ClientCommunications::Enrollment;

namespace {

// Every record field filled here goes through this, so each carries its flag set to true alongside
// the moved-in value.
template <typename T>
Enrollment::Property<T> given(T value)
{
    return Enrollment::Property<T>{std::move(value), true};
}

// The service's certificate from its keychain; a keychain that cannot be
// read is moved aside (never deleted: it may hold the only copy of a key)
// and a new one with a self-signed certificate takes its place.
std::string serviceCertificate(std::string const& keychain)
{
    // The keychain's password sits in a file beside it, named with ".password" appended, as the
    // -keychain help describes.
    VNTZVCore::KeychainParams const params{keychain, keychain + ".password"};
    // Any std::exception while reading the certificate sends the keychain aside, and a fresh one
    // is generated below; an exception from the later steps propagates to the caller.
    try {
        return VNTZVCore::GetCertificateAsPKCS7String(nullptr, params);
    } catch (std::exception const&) {
        VNTZVCore::MoveKeychainAside(nullptr, params);
    }
    // A new RSA key pair and a self-signed certificate are stored under the same params, then read
    // back the same way as the first attempt, so both paths return the certificate as a PKCS7
    // string.
    VNTZVCore::GenerateSelfSignedCertificate(nullptr, VNTZVCore::RSAKeyPair::Generate(nullptr), params);
    return VNTZVCore::GetCertificateAsPKCS7String(nullptr, params);
}

} // namespace

int EnrollClient::ShowHelp(bool toStdErr)
{
    // The first part is a std::string because two character arrays cannot be joined with +;
    // kAskedCredentialsHelp then splices in the credential lines every password-taking command
    // shares.
    return WriteCommandHelp(
        toStdErr, name(),
        std::string(" [-u userName [-p password] | -n clientName] -nn newClientName [-desc description]"
                    " [-rps rolesPerService] [-gread owner_group_can_read] [-groups list_groups_allow_read]"
                    "\n\n"
                    "where\n\n"
                    "    userName is the name of a user with permission to enroll clients\n"
                    "    password is the password for the above user\n") +
            kAskedCredentialsHelp +
            "    clientName is the friendly name of an existing client with permission to enroll clients\n"
            "    newClientName is the friendly name of the new client to register\n"
            "    description is a user-friendly description of the client\n"
            "    rolesPerService is a map of services to roles that this client should be granted\n"
            "    rolesPerService is a JSON document with the following format:\n"
            "    [[\"serviceName1\",[\"role1\",\"role2\"]],[\"serviceName2\",[\"role1\",\"role2\"]]]\n"
            "    owner_group_can_read - specify 'allow' or 'deny' to set owner group read access to the component "
            "file. default is 'deny'\n"
            "    list_groups_allow_read - is the semicolon separated list of user groups or \"zveveryone\" (for "
            "everyone) allowed read access to the component file. Default is no access for everyone. If "
            "\"zveveryone\" is a real group - it will be used.\n");
}

int EnrollClient::Execute(int argc, char const** argv)
{
    std::string userName, password, clientName, newClientName, description, rolesPerService, groupRead, groups;
    bool error = false;
    // A false result means a value was missing and nothing was parsed, so the help goes to
    // standard error at once and -1 is returned without the checks below.
    if (!ParseOptions(argc, argv,
                      {{"-u", userName},
                       {"-p", password},
                       {"-n", clientName},
                       {"-nn", newClientName},
                       {"-desc", description},
                       {"-rps", rolesPerService},
                       {"-gread", groupRead},
                       {"-groups", groups}},
                      error))
        return ShowHelp(true);
    // Both checks run even when the first fails; error only accumulates, so one run names every
    // usage problem.
    RequiredOption("-nn", newClientName, error);
    ValidateUserNameAndPasswordOrClientNameWasProvided(userName, password, clientName, error);
    if (error)
        return ReportUsageErrors(*this);
    // Required before any prompt, so a machine without a bootstrap configuration never asks for a
    // password.
    RequireBootstrapConfiguration(SecurityRoot(), CommonConfigFilePath());
    // With -n this does nothing; otherwise it may prompt or read standard input, and it must
    // precede CreateCommLib, which chooses user mode from a non-empty userName.
    CompleteCredentials(userName, password, clientName);
    Enrollment::Registrar registrar(CreateCommLib(userName, password, clientName), SecurityRoot());
    Enrollment::ClientEnrollment enrollment;
    enrollment.name = given(newClientName);
    // An empty -desc or -rps counts as absent: those fields are set only for non-empty text, while
    // name is always set.
    if (!description.empty())
        enrollment.description = given(description);
    if (!rolesPerService.empty()) {
        // Text that is no array of [service, [roles]] pairs throws std::runtime_error here, after
        // credentials were completed, ending the command without contacting the registrar.
        enrollment.rolesPerService = given(ParseRolesPerService(rolesPerService));
    }
    // Always set, even with neither -gread nor -groups; those empty defaults give no group read
    // and no everyone read.
    enrollment.fileAccessControl = CredentialsAccess(groupRead, groups);
    // The lambda captures by reference, so the enrolment it sends is the same object whose access
    // the next line reports.
    AgainstServer(ConfiguredServer(SecurityRoot()), [&] { registrar.EnrollClient(enrollment); });
    // The pointer was set unconditionally above; e.g. -groups zvprinters without -gread allow
    // reads "root and the group zvprinters may read its credentials".
    std::cout << "Enrolled client " << newClientName << ": " << CredentialReaders(*enrollment.fileAccessControl)
              << ".\n";
    return 0;
}

int EnrollService::ShowHelp(bool toStdErr)
{
    return WriteCommandHelp(toStdErr, name(),
                            " [options]\n"
                            "    -u            The user name of the security administrator.\n\n"
                            "    -p            The password of the security administrator.\n\n"
                            "    -n            The name of a client that has permission to enroll\n"
                            "                  services.\n"
                            "        *** Either -u and -p or -n must be supplied, but not both.\n" +
                                std::string(kAskedCredentialsHelp) +
                                "\n"
                                "    -owner        Required. The name of the client that owns the service.\n"
                                "                  This must be previously enrolled with the enroll-client\n"
                                "                  command.\n\n"
                                "    -name         Required. The name of the service to enroll.\n\n"
                                "    -url          Required. The endpoint url associated with the service.\n\n"
                                "    -keychain     Required for TLS-enabled services. Path to the keychain file\n"
                                "                  that contains the certificate associated with the service\n"
                                "                  endpoint.  If the keychain file does not exist then a new\n"
                                "                  keychain is created and a self-signed certificate with the\n"
                                "                  associated private key are stored there. A random password\n"
                                "                  to unlock the keychain is generated and stored in a file of\n"
                                "                  the same name but with '.password' appended.\n\n"
                                "    -namespace    Required. Specifies the namespace (product) such as Zarvelin,\n"
                                "                  Brenstock, etc. for lookups.\n\n"
                                "    -hostname     Required. Service host name.\n\n");
}

int EnrollService::Execute(int argc, char const** argv)
{
    std::string userName, password, clientName, owner, serviceName, url, keychain, nameSpace, hostname;
    bool error = false;
    if (!ParseOptions(argc, argv,
                      {{"-u", userName},
                       {"-p", password},
                       {"-n", clientName},
                       {"-owner", owner},
                       {"-name", serviceName},
                       {"-url", url},
                       {"-keychain", keychain},
                       {"-namespace", nameSpace},
                       {"-hostname", hostname}},
                      error))
        return ShowHelp(true);
    // Here the credential check runs first, so its message leads; every required option is still
    // checked before error is acted on.
    ValidateUserNameAndPasswordOrClientNameWasProvided(userName, password, clientName, error);
    RequiredOption("-owner", owner, error);
    RequiredOption("-name", serviceName, error);
    RequiredOption("-url", url, error);
    RequiredOption("-namespace", nameSpace, error);
    RequiredOption("-hostname", hostname, error);
    if (error)
        return ReportUsageErrors(*this);
    // Same order as enroll-client: configuration, then credentials, and only then any keychain
    // work.
    RequireBootstrapConfiguration(SecurityRoot(), CommonConfigFilePath());
    CompleteCredentials(userName, password, clientName);
    Enrollment::ServiceEnrollment enrollment;
    enrollment.ownerName = given(owner);
    enrollment.serviceName = given(serviceName);
    enrollment.directUrl = given(url);
    // One URL serves as both the direct and the endpoint URL; no option sets them apart.
    enrollment.endpointUrl = given(url);
    enrollment.serviceHostname = given(hostname);
    enrollment.serviceNamespace = given(nameSpace);
    enrollment.timeToLiveSeconds = given(0);
    // Without -keychain no certificate is attached; with it, one certificate is used for both
    // URLs, and an unreadable keychain is replaced first.
    if (!keychain.empty()) {
        std::string const certificate = serviceCertificate(keychain);
        enrollment.directCert = given(certificate);
        enrollment.endpointCert = given(certificate);
    }
    // The handle is built only after the certificate is ready, so a keychain failure stops the
    // command before any handle exists.
    Enrollment::Registrar registrar(CreateCommLib(userName, password, clientName), SecurityRoot());
    AgainstServer(ConfiguredServer(SecurityRoot()), [&] { registrar.EnrollService(enrollment); });
    std::cout << "Enrolled service " << serviceName << " of client " << owner << ".\n";
    return 0;
}

} // namespace SecClientConfig
