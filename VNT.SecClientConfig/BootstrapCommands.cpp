#include "ClientConfig.h"
#include "Commands.h"
#include "Credentials.h"
#include "ServerCertificate.h"
#include "ServerFailure.h"
#include "VNTUri.h"
#include "ZVStringConv.h"

#include <iostream>
#include <stdexcept>

namespace SecClientConfig {

using VNT::ClientCommunications::ClientConfigBuilder;
using VNT::ClientCommunications::IClientConfig;

namespace {

// "-r" must be an http or https URL with a host: anything else would be
// taken for a host name and tried as one.
void requireServiceUrl(std::string const& sfsUrl, bool& error)
{
    bool usable = false;
    try {
        VNTZVCore::Uri const uri(sfsUrl);
        usable = (uri.Protocol == "https" || uri.Protocol == "http") && !uri.Host.empty();
    } catch (std::invalid_argument const&) {
        // Ignored: a text the parser refuses is no usable URL, said below.
    }
    if (usable)
        return;
    error = true;
    ErrorLine() << "sfsUrl " << sfsUrl << " is not a URL: it must begin with https:// or http:// and name the host.\n";
}

// The help's "but not both": one of the two options, never both.
void requireOneOf(std::string const& first, std::string const& second, char const* names, bool& error)
{
    if (first.empty() || second.empty())
        return;
    error = true;
    ErrorLine() << "Either " << names << " must be supplied, but not both.\n";
}

std::shared_ptr<IClientConfig> bootstrapConfig(std::string const& userName, std::string const& password,
                                               std::string const& url)
{
    return ClientConfigBuilder()
        .setVntSecurityRootFolder(SecurityRoot())
        .setUsername(userName)
        .setPassword(password)
        .setBootstrapUrl(url)
        .build();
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
    if (!ParseOptions(argc, argv,
                      {{"-u", userName}, {"-p", password}, {"-r", sfsUrl}, {kFingerprintOption, fingerprint}}, error))
        return ShowHelp(true);
    RequiredUserNameAndPassword(userName, password, error);
    RequiredOption("-r", sfsUrl, error);
    if (!sfsUrl.empty())
        requireServiceUrl(sfsUrl, error);
    CheckFingerprintOption(fingerprint, sfsUrl, error);
    if (error)
        return ReportUsageErrors(*this);
    CompleteCredentials(userName, password, "");
    AgainstServer("at " + sfsUrl, [&] {
        auto const configuration = bootstrapConfig(userName, password, sfsUrl);
        CheckServerCertificate(sfsUrl, configuration->getBootstrapCertificate(), fingerprint);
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
    if (!sfsUrl.empty())
        requireServiceUrl(sfsUrl, error);
    if (!sfsUrl.empty() || !sfsHost.empty())
        CheckFingerprintOption(fingerprint, BootstrapUrl(sfsUrl, sfsHost), error);
    if (error)
        return ReportUsageErrors(*this);
    CompleteCredentials(userName, password, "");
    std::string const url = BootstrapUrl(sfsUrl, sfsHost);
    AgainstServer("at " + url, [&] {
        auto const configuration = bootstrapConfig(userName, password, url);
        std::string const certificate = configuration->getBootstrapCertificate();
        CheckServerCertificate(url, certificate, fingerprint);
        configuration->setDatacenterId(datacenterId);
        configuration->setDatacenterName(datacenterName);
        configuration->validateAndSaveConfiguration();
        WritePinnedCertificate(std::cout, url, certificate);
    });
    return 0;
}

} // namespace SecClientConfig
