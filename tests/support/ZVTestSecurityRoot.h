#pragma once
// A security root for tests, laid out as enrolment leaves it on a machine:
// the bootstrap file, the datacenter id, the enrolled client's credentials
// and the records of locally enrolled services. Every piece is written
// through the client library's own records and stores, so the library
// reads back exactly what it would find in the field; each is written on
// request, so a test can leave one out. Writers throw std::runtime_error
// as the library's storage does.
#include <optional>
#include <string>

namespace zvtest {

class ZVTestSecurityRoot
{
public:
    // The root in this folder (made, with its parents, by the first write).
    explicit ZVTestSecurityRoot(std::string folder);
    // The product's own root folder moved under productRoot, where the
    // product finds it when ZV_ROOT names productRoot.
    static ZVTestSecurityRoot underProductRoot(std::string const& productRoot);

    std::string const& folder() const { return m_folder; }

    // "vntsecurity.config": where the service directory is and, unless
    // nullopt, the certificate its endpoint shows.
    ZVTestSecurityRoot& writeBootstrap(std::string const& directoryUrl,
                                       std::optional<std::string> const& certificate = std::string());
    // "KV/datacenterid.config", exactly these bytes.
    ZVTestSecurityRoot& writeDatacenterId(std::string const& id);
    // The client's id and secret in the credential store, machine-protected.
    ZVTestSecurityRoot& enrolClient(std::string const& client, std::string const& id, std::string const& secret);
    // The id under which a service is enrolled locally for the client.
    ZVTestSecurityRoot& enrolService(std::string const& client, std::string const& service, std::string const& id);

    // All a client needs to start: bootstrap, datacenter "dc-7" and the
    // client enrolled as "id-" + client with secret "secret-" + client.
    ZVTestSecurityRoot& writeEnrolled(std::string const& directoryUrl, std::string const& client);

private:
    std::string m_folder;
};

} // namespace zvtest
