/*
 * Two commands that talk to a Security Framework service: one lists datacenters, the other
 * configures and saves a bootstrap URL and datacenter. Each Execute parses its options, collects
 * every usage problem into one error flag, and reports them together with its help. Only then does
 * it work inside AgainstServer. There checkedConfig fetches and checks the server certificate
 * before completing the credentials, and it builds a configuration pinned to that certificate. The
 * again words rebuild the command line, which goes to CheckServerCertificate, with the password
 * replaced by kPasswordFromStdin.
 */
#include "ClientConfig.h"
#include "Commands.h"
#include "Credentials.h"
#include "ServerCertificate.h"
#include "ServerFailure.h"
#include "ZVStringConv.h"

#include <iostream>
#include <vector>

namespace SecClientConfig {

using VNT::ClientCommunications::ClientConfigBuilder;
using VNT::ClientCommunications::IClientConfig;

namespace {

// The help's "but not both": one of the two options, never both.
void requireOneOf(std::string const& first, std::string const& second, char const* names, bool& error)
{
    // Only both given is an error here; neither given is reported separately by the caller.
    if (first.empty() || second.empty())
        return;
    error = true;
    ErrorLine() << "Either " << names << " must be supplied, but not both.\n";
}

// Pinned to the certificate that was shown and checked: the password goes
// to no other.
std::shared_ptr<IClientConfig> bootstrapConfig(std::string const& userName, std::string const& password,
                                               std::string const& url, std::string const& certificate)
{
    return ClientConfigBuilder()
        .setVntSecurityRootFolder(SecurityRoot())
        .setUsername(userName)
        .setPassword(password)
        .setBootstrapUrl(url)
        .setBootstrapCertificate(certificate)
        .build();
}

// The certificate checked before the password is asked for: the
// configuration pinned to it once the password is there.
std::shared_ptr<IClientConfig> checkedConfig(std::string const& url, std::string const& fingerprint,
                                             std::vector<std::string> const& again, std::string& userName,
                                             std::string& password)
{
    // The credentials are completed only after CheckServerCertificate has returned for this exact
    // certificate text, and that same text is then pinned in the configuration.
    std::string const certificate = ShownCertificate(url);
    CheckServerCertificate(url, certificate, fingerprint, again);
    CompleteCredentials(userName, password, "");
    return bootstrapConfig(userName, password, url, certificate);
}

// The words of a command run again: the password from standard input,
// never on a command line.
std::vector<std::string> credentialsAgain(std::string const& command, std::string const& userName)
{
    // kPasswordFromStdin stands in the password's place, so the rebuilt words never carry the
    // password itself.
    return {command, "-u", userName, "-p", kPasswordFromStdin};
}

} // namespace

int GetDatacenters::ShowHelp(bool toStdErr)
{
    return WriteCommandHelp(toStdErr, name(),
                            std::string(" [-u userName] [-p password] -r sfsUrl [-fingerprint fingerprint]\n\n"
                                        "where\n\n"
                                        "    userName is the name of a user registered with the Security Framework\n"
                                        "    password is the password for the above user\n") +
                                kAskedCredentialsHelp +
                                "    sfsUrl is the base URL of a Security Framework service instance\n" +
                                kFingerprintHelp);
}

int GetDatacenters::Execute(int argc, char const** argv)
{
    std::string userName, password, sfsUrl, fingerprint;
    bool error = false;
    // ParseOptions fails only on an odd number of words. Help then goes to standard error and the
    // command answers -1.
    if (!ParseOptions(argc, argv,
                      {{"-u", userName}, {"-p", password}, {"-r", sfsUrl}, {kFingerprintOption, fingerprint}}, error))
        return ShowHelp(true);
    RequiredUserNameAndPassword(userName, password, error);
    RequiredOption("-r", sfsUrl, error);
    // An empty URL is already reported by RequiredOption, so the https check runs only on a given
    // one.
    if (!sfsUrl.empty())
        RequireHttpsUrl(sfsUrl, error);
    CheckFingerprintOption(fingerprint, error);
    // Every check above runs before this point, so a single run reports all usage problems at
    // once.
    if (error)
        return ReportUsageErrors(*this);
    std::vector<std::string> again = credentialsAgain(name(), userName);
    again.insert(again.end(), {"-r", sfsUrl});
    // The lambda captures by reference: checkedConfig may fill in userName and password, for
    // example by asking on a terminal.
    AgainstServer("at " + sfsUrl, [&] {
        // Output is one line per datacenter, with the id and name separated by a tab.
        auto const configuration = checkedConfig(sfsUrl, fingerprint, again, userName, password);
        for (auto const& datacenter : configuration->getDatacenters())
            std::cout << datacenter.id << "\t" << datacenter.name << "\n";
    });
    return 0;
}

int ConfigureBootstrapUrl::ShowHelp(bool toStdErr)
{
    return WriteCommandHelp(
        toStdErr, name(),
        std::string(" [-u userName] [-p password] -d datacenterId -dn datacenterName -r sfsUrl -h "
                    "sfsHost [-fingerprint fingerprint]\n\n"
                    "where\n\n"
                    "    userName is the name of a user registered with the Security Framework\n"
                    "    password is the password for the above user\n") +
            kAskedCredentialsHelp +
            "\n"
            "    datacenterId is the GUID of the datacenter that this machine should belong to\n"
            "    datacenterName is the Name of the datacenter that this machine should belong to\n"
            "    *** Either datacenterId or datacenterName must be supplied, but not both\n\n"
            "    sfsUrl is the base URL of a Security Framework service instance\n"
            "    sfsHost is the host name of the machine running Security Framework service instance\n"
            "    *** Either sfsUrl or sfsHost must be supplied, but not both.\n\n" +
            kFingerprintHelp +
            "\n"
            "    The certificate pinned, with its subject and fingerprint, is written on standard output.\n");
}

std::string ConfigureBootstrapUrl::BootstrapUrl(std::string const& sfsUrl, std::string const& sfsHost)
{
    // A given sfsUrl is used as it stands; requireOneOf has already made sure the host was not
    // also given.
    if (!sfsUrl.empty())
        return sfsUrl;
    std::string host = sfsHost;
    ToLower(host);
    if (host.find(':') == std::string::npos)
        return "https://" + host + ":8181/securityframeworkservice";
    return "https://" + host + "/securityframeworkservice";
}

int ConfigureBootstrapUrl::Execute(int argc, char const** argv)
{
    std::string userName, password, datacenterId, datacenterName, sfsUrl, sfsHost, fingerprint;
    bool error = false;
    if (!ParseOptions(argc, argv,
                      {{"-u", userName},
                       {"-p", password},
                       {"-d", datacenterId},
                       {"-dn", datacenterName},
                       {"-r", sfsUrl},
                       {"-h", sfsHost},
                       {kFingerprintOption, fingerprint}},
                      error))
        return ShowHelp(true);
    RequiredUserNameAndPassword(userName, password, error);
    // These two checks cover neither option given; requireOneOf below covers both given.
    if (datacenterId.empty() && datacenterName.empty()) {
        error = true;
        ErrorLine() << "Neither a datacenterId nor a datacenterName was provided.\n";
    }
    if (sfsUrl.empty() && sfsHost.empty()) {
        error = true;
        ErrorLine() << "Neither a sfsUrl nor a sfsHost was provided.\n";
    }
    requireOneOf(datacenterId, datacenterName, "datacenterId (-d) or datacenterName (-dn)", error);
    requireOneOf(sfsUrl, sfsHost, "sfsUrl (-r) or sfsHost (-h)", error);
    // Only a given URL needs the https check, since BootstrapUrl always builds an https URL from a
    // host.
    if (!sfsUrl.empty())
        RequireHttpsUrl(sfsUrl, error);
    CheckFingerprintOption(fingerprint, error);
    if (error)
        return ReportUsageErrors(*this);
    std::string const url = BootstrapUrl(sfsUrl, sfsHost);
    std::vector<std::string> again = credentialsAgain(name(), userName);
    // Only the options actually given are added to the rebuilt words, in this fixed order; the
    // fingerprint is not among them.
    for (Option const& given :
         {Option{"-d", datacenterId}, Option{"-dn", datacenterName}, Option{"-r", sfsUrl}, Option{"-h", sfsHost}})
        if (!given.value.empty())
            again.insert(again.end(), {given.name, given.value});
    AgainstServer("at " + url, [&] {
        auto const configuration = checkedConfig(url, fingerprint, again, userName, password);
        // Both setters are called; after the checks above, exactly one of the two values is
        // non-empty.
        configuration->setDatacenterId(datacenterId);
        configuration->setDatacenterName(datacenterName);
        configuration->validateAndSaveConfiguration();
        // The certificate written out is the one the configuration holds after saving.
        WritePinnedCertificate(std::cout, url, configuration->getBootstrapCertificate());
    });
    return 0;
}

} // namespace SecClientConfig
