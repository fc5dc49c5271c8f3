#pragma once
// The security root: the folder of the security framework client's files (bootstrap record, credentials, caches).
//
// What the client library reads from the security root before any network:
// the seed of service discovery and the datacenter id. Each call reads its
// files anew; failures throw std::runtime_error (a missing file names its
// path).
#include "ClockAndRandom.h"
#include "IFoundServices.h"

#include <memory>
#include <string>

namespace VNT::ClientCommunications {

// One local service "v1-service" at the directory named by
// root/vntsecurity.config, with its bootstrap certificate (required).
std::shared_ptr<IFoundServices> getSsdsSeedNodesFromBootstrapConfigFile(std::string const& securityRoot,
                                                                        UniformRandom random = deviceRandom());

// The directory's address in root/vntsecurity.config, as it was written
// (perhaps by an older version).
std::string loadBootstrapUrl(std::string const& securityRoot);

// The "<DatacenterId>" element of the common configuration file when it
// holds text, else the whole of root/KV/datacenterid.config. The id goes
// into a request header: trailing line ends are dropped and an id with a
// line break inside is refused.
std::string loadDatacenterId(std::string const& securityRoot, std::string const& commonConfigFilePath);

// The text of the first "<DatacenterId>" element up to the next "<";
// empty when there is none.
std::string extractDatacenterId(std::string const& commonConfigText);

} // namespace VNT::ClientCommunications
