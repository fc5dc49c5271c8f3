/*
 * Reads the bootstrap record and the datacenter id from files under the security root. The
 * bootstrap record is read and parsed from JSON anew on each call. The datacenter id comes from
 * the common configuration file first and falls back to a file under root/KV; the id from either
 * source passes through headerSafe.
 */
#include "SecurityRootConfiguration.h"

#include "FileStorage.h"
#include "FoundServices.h"
#include "VNTSecurityConfig.h"

#include <stdexcept>

namespace VNT::ClientCommunications {

namespace {

std::string headerSafe(std::string id)
{
    // Trailing CR and LF are cut, so an id read with a final line end is kept; a break still left
    // inside after that is refused below.
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r'))
        id.pop_back();
    if (id.find_first_of("\r\n") != std::string::npos)
        throw std::runtime_error("The datacenter id holds a line break.");
    return id;
}

VNTSecurityConfig loadBootstrapRecord(std::string const& securityRoot)
{
    VNTSecurityConfig config;
    VNT::ObjectMapping::DeserializeFromJSON(config, FileStorage(securityRoot + "/vntsecurity.config", true).Load());
    return config;
}

} // namespace

std::shared_ptr<IFoundServices> getSsdsSeedNodesFromBootstrapConfigFile(std::string const& securityRoot,
                                                                        UniformRandom random)
{
    VNTSecurityConfig const config = loadBootstrapRecord(securityRoot);
    ServiceDto seed;
    seed.serviceName = "v1-service";
    seed.endpointUrl = config.ssdsUri;
    seed.endpointCert = config.getSsdsBootstrapCertificate();
    FoundServicesDto found;
    found.local.push_back(seed);
    return std::make_shared<FoundServices>(found, std::move(random));
}

std::string loadBootstrapUrl(std::string const& securityRoot)
{
    return loadBootstrapRecord(securityRoot).ssdsUri;
}

std::string extractDatacenterId(std::string const& commonConfigText)
{
    std::string const open = "<DatacenterId>";
    auto const start = commonConfigText.find(open);
    if (start == std::string::npos)
        return {};
    auto const end = commonConfigText.find('<', start + open.size());
    if (end == std::string::npos)
        return {};
    // For "<DatacenterId>dc7</DatacenterId>" the text runs from after the opening tag to the next
    // '<', giving "dc7".
    return commonConfigText.substr(start + open.size(), end - start - open.size());
}

std::string loadDatacenterId(std::string const& securityRoot, std::string const& commonConfigFilePath)
{
    std::string fromCommon = headerSafe(extractDatacenterId(FileStorage(commonConfigFilePath, false).Load()));
    // headerSafe runs before this test, so an element holding only a line end counts as empty and
    // the KV file is read instead.
    if (!fromCommon.empty())
        return fromCommon;
    return headerSafe(FileStorage(securityRoot + "/KV/datacenterid.config", true).Load());
}

} // namespace VNT::ClientCommunications
