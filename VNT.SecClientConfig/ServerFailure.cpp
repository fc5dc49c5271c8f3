/*
 * Turns exceptions raised by server work into words an administrator can act on, and checks that a
 * machine has a bootstrap configuration. ServerFailureText tests the failure's dynamic type in a
 * fixed order and returns an empty text for any other type; AgainstServer then rethrows the
 * original exception unchanged. RequireBootstrapConfiguration checks the configuration file, then
 * a datacenter id, then the configured URL's scheme, and stops at the first lack with a
 * ToolFailure.
 */
#include "ServerFailure.h"

#include "CancellationExceptions.h"
#include "CertificateChangedError.h"
#include "CommunicationsError.h"
#include "FileStorage.h"
#include "RedirectRefused.h"
#include "SecurityRootConfiguration.h"
#include "ServerCertificate.h"
#include "ServiceRequest.h"
#include "ZVCertificateFingerprint.h"

#include <chrono>
#include <filesystem>

namespace SecClientConfig {

using VNT::ClientCommunications::CertificateChangedError;
using VNT::ClientCommunications::CommunicationsError;
using VNT::ClientCommunications::FileStorage;
using VNT::ClientCommunications::RedirectRefused;
using VNT::ClientCommunications::TransportCauseWords;

namespace {

constexpr char kTryAgain[] = ", then run the command again.";

// What each request waits for an answer unless told otherwise; read from a
// fresh request so that the words follow the library.
long long answerLimitSeconds()
{
    // The request is built only to read its default communications time-out.
    VNT::ClientCommunications::ServiceRequest request("GET", "/");
    // duration_cast truncates toward zero, so 90500 ms is reported as 90 seconds.
    return std::chrono::duration_cast<std::chrono::seconds>(request.getCommunicationsTimeout()).count();
}

std::string groupedFingerprintOf(std::string const& certificate)
{
    return zvGroupedFingerprint(zvCertificateSummary(certificate).fingerprint);
}

bool holdsDatacenterId(std::string const& securityRoot, std::string const& commonConfigFilePath)
{
    // The existence of the id file alone is enough; its contents are not read here.
    if (std::filesystem::exists(securityRoot + "/KV/datacenterid.config"))
        return true;
    // Otherwise the id must be extractable from the common configuration file's loaded contents.
    return !VNT::ClientCommunications::extractDatacenterId(FileStorage(commonConfigFilePath, false).Load()).empty();
}

[[noreturn]] void missing(std::string const& path)
{
    throw ToolFailure("This machine has no bootstrap configuration yet (" + path +
                      " is missing). Run \"VNT.SecClientConfig configure-bootstrap-url\" first.");
}

} // namespace

std::string ServerFailureText(std::exception const& failure, std::string const& server)
{
    // The first type that matches, in this order, picks the words.
    if (dynamic_cast<VNT::Cancellation::TimeoutException const*>(&failure) != nullptr)
        return "The security framework service " + server + " did not answer within " +
               std::to_string(answerLimitSeconds()) +
               " seconds. Check that it is running and that this machine can reach it" + kTryAgain;
    // The certificate from shown() is reported as "was" and the one from now() as "now", both as
    // grouped fingerprints.
    if (auto const* changed = dynamic_cast<CertificateChangedError const*>(&failure))
        return "The security framework service " + server + " cannot be trusted: " + changed->what() + " (was " +
               groupedFingerprintOf(changed->shown()) + ", now " + groupedFingerprintOf(changed->now()) +
               "): nothing was sent.";
    if (dynamic_cast<RedirectRefused const*>(&failure) != nullptr)
        return "The request to the security framework service " + server + " ended: " + failure.what() +
               ". Check the address of the service" + kTryAgain;
    if (auto const* transport = dynamic_cast<CommunicationsError const*>(&failure)) {
        // The transport's own code stays in the trace; the user reads what it means.
        std::string const cause = TransportCauseWords(*transport);
        // If TransportCauseWords finds no words for the error, the exception's own what() text is
        // used instead.
        return "The connection to the security framework service " + server + " failed (" +
               (cause.empty() ? failure.what() : cause) + "). Check its address and that it is running" + kTryAgain;
    }
    // An empty text tells AgainstServer to rethrow the original exception.
    return {};
}

void RequireBootstrapConfiguration(std::string const& securityRoot, std::string const& commonConfigFilePath)
{
    // The configuration file is checked first, so a machine that was never configured is pointed
    // at vntsecurity.config rather than at the datacenter id.
    if (!std::filesystem::exists(securityRoot + "/vntsecurity.config"))
        missing(securityRoot + "/vntsecurity.config");
    if (!holdsDatacenterId(securityRoot, commonConfigFilePath))
        missing(securityRoot + "/KV/datacenterid.config");
    // Runs last, so the URL is read only from a configuration whose file exists.
    RequireConfiguredHttpsUrl(VNT::ClientCommunications::loadBootstrapUrl(securityRoot),
                              ConfiguredServer(securityRoot));
}

std::string ConfiguredServer(std::string const& securityRoot)
{
    // Serves both as where for RequireConfiguredHttpsUrl and as server for AgainstServer; for
    // example, "/root" gives "named in /root/vntsecurity.config".
    return "named in " + securityRoot + "/vntsecurity.config";
}

} // namespace SecClientConfig
