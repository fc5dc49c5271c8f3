/*
 * Three unenroll commands follow one sequence. Options are parsed into locals and every usage
 * check runs before errors are reported. The bootstrap configuration is then checked and a
 * Registrar is built over a communications library. Finally, the single server call runs inside
 * AgainstServer, so time-outs, connection failures and the like reach the user as one ToolFailure
 * line. UnenrollClientSelf acts as the named client, while the other two authenticate with a user
 * name and password or as a client. Each returns 0 after the call.
 */
#include "Commands.h"
#include "Credentials.h"
#include "Enrollment.h"
#include "ServerFailure.h"

namespace SecClientConfig {

using VNT::ClientCommunications::Enrollment::Registrar;

int UnenrollClientSelf::ShowHelp(bool toStdErr)
{
    // name() supplies the command word; the text that follows lists this command's options.
    return WriteCommandHelp(toStdErr, name(),
                            " -n clientName\n\n"
                            "where\n\n"
                            "    clientName is the friendly name of an existing client to unenroll\n");
}

int UnenrollClientSelf::Execute(int argc, char const** argv)
{
    std::string clientName;
    bool error = false;
    // If ParseOptions reports failure, this command's help goes to stderr and its result is
    // returned.
    if (!ParseOptions(argc, argv, {{"-n", clientName}}, error))
        return ShowHelp(true);
    // This check only sets error; the report below shows all usage errors together.
    RequiredOption("-n", clientName, error);
    if (error)
        return ReportUsageErrors(*this);
    // Checked before the registrar is built, so a missing or http configuration stops the command
    // before any server work.
    RequireBootstrapConfiguration(SecurityRoot(), CommonConfigFilePath());
    // The library is created from the client name alone; no password is involved.
    Registrar registrar(CreateClientCommLib(clientName), SecurityRoot());
    // The server is named by where it is configured, because the URL comes from the configuration,
    // not from the options.
    AgainstServer(ConfiguredServer(SecurityRoot()), [&] { registrar.UnenrollClientSelf(clientName); });
    return 0;
}

int UnenrollClient::ShowHelp(bool toStdErr)
{
    return WriteCommandHelp(
        toStdErr, name(),
        " [-u userName [-p password] | -n clientName] -un unenrollClientName\n\n"
        "where\n\n"
        "    userName is the name of a user with permission to unenroll clients\n"
        "    password is the password for the above user\n" +
            std::string(kAskedCredentialsHelp) +
            "    clientName is the friendly name of an existing client with permission to unenroll clients\n"
            "    unenrollClientName is the friendly name of the client to unenroll\n");
}

int UnenrollClient::Execute(int argc, char const** argv)
{
    std::string userName, password, clientName, unenrollClientName;
    bool error = false;
    if (!ParseOptions(argc, argv, {{"-u", userName}, {"-p", password}, {"-n", clientName}, {"-un", unenrollClientName}},
                      error))
        return ShowHelp(true);
    // Every check runs before error is tested, so a user sees all of its problems in one report.
    RequiredOption("-un", unenrollClientName, error);
    ValidateUserNameAndPasswordOrClientNameWasProvided(userName, password, clientName, error);
    if (error)
        return ReportUsageErrors(*this);
    RequireBootstrapConfiguration(SecurityRoot(), CommonConfigFilePath());
    // Called only after the usage checks and the configuration check have passed.
    CompleteCredentials(userName, password, clientName);
    // All three values are passed; CreateCommLib decides which of them to use.
    Registrar registrar(CreateCommLib(userName, password, clientName), SecurityRoot());
    AgainstServer(ConfiguredServer(SecurityRoot()), [&] { registrar.UnenrollClient(unenrollClientName); });
    return 0;
}

int UnenrollService::ShowHelp(bool toStdErr)
{
    return WriteCommandHelp(
        toStdErr, name(),
        " [-u userName [-p password] | -n clientName] -on ownerClientName -s serviceName\n\n"
        "where\n\n"
        "    userName is the name of a user with permission to unenroll clients\n"
        "    password is the password for the above user\n" +
            std::string(kAskedCredentialsHelp) +
            "    clientName is the friendly name of an existing client with permission to unenroll clients\n"
            "    ownerClientName is the friendly name of the client that owns the service to unenroll\n"
            "    serviceName is the name of the service to unenroll (for example, \"v1-zvdv1-re\")\n");
}

int UnenrollService::Execute(int argc, char const** argv)
{
    std::string userName, password, clientName, ownerClientName, serviceName;
    bool error = false;
    if (!ParseOptions(
            argc, argv,
            {{"-u", userName}, {"-p", password}, {"-n", clientName}, {"-on", ownerClientName}, {"-s", serviceName}},
            error))
        return ShowHelp(true);
    // Both names are required; the two RequiredOption calls can each add their own error line.
    RequiredOption("-on", ownerClientName, error);
    RequiredOption("-s", serviceName, error);
    ValidateUserNameAndPasswordOrClientNameWasProvided(userName, password, clientName, error);
    if (error)
        return ReportUsageErrors(*this);
    RequireBootstrapConfiguration(SecurityRoot(), CommonConfigFilePath());
    CompleteCredentials(userName, password, clientName);
    Registrar registrar(CreateCommLib(userName, password, clientName), SecurityRoot());
    // The owner's client name and the service name go to the registrar unchanged.
    AgainstServer(ConfiguredServer(SecurityRoot()), [&] { registrar.UnenrollService(ownerClientName, serviceName); });
    return 0;
}

} // namespace SecClientConfig
