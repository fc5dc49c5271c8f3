/*
 * Walks a machine through joining a datacenter. It learns the bootstrap server's certificate,
 * either as shown to the user or by connecting, and pins later calls to it. It then obtains a user
 * token with the given name and password, lists the datacenters and saves the bootstrap URL, the
 * certificate and the chosen datacenter id under the security root. A refused pinned call is
 * compared with a fresh look at the certificate, so a changed one surfaces as
 * CertificateChangedError. The builder only gathers settings; nothing is contacted until a
 * ClientConfig method needs the server.
 */
#include "ClientConfig.h"
#include "BootstrapCertificateProbe.h"
#include "BootstrapGateway.h"
#include "CertificateChangedError.h"
#include "FileStorage.h"
#include "HttpClientServiceGateway.h"
#include "LibraryParameters.h"
#include "OAuth2ServiceGatewayClient.h"
#include "RedirectRefused.h"
#include "Service.h"
#include "VNTSecurityConfig.h"
#include "VNTUri.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <stdexcept>

namespace VNT::ClientCommunications {
namespace {

std::string lowerCase(std::string text)
{
    // Each char is passed to std::tolower as unsigned char, since a negative char value is not a
    // valid argument.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

unsigned short portOf(VNTZVCore::Uri const& uri)
{
    // An empty port reads as 80 whatever the scheme. A non-numeric port makes std::stoul throw out
    // of the constructor.
    if (uri.Port.empty())
        return 80;
    return static_cast<unsigned short>(std::stoul(uri.Port));
}

} // namespace

void Datacenter::ApplySerializationMap(VNT::ObjectMapping::MapperIf& mapper)
{
    // The presence flags let a caller tell a missing field from an empty one.
    mapper.Map("id", id, &idPresent);
    mapper.Map("name", name, &namePresent);
}

void Datacenter::clear()
{
    *this = Datacenter();
}

ClientConfig::ClientConfig(std::shared_ptr<VNT::LibraryLogger::ILogger> logger, std::string const& securityRoot,
                           std::string const& userName, std::string const& password, std::string const& bootstrapUrl,
                           std::string const& shownCertificate)
    : m_securityRoot(securityRoot), m_bootstrapUrl(bootstrapUrl), m_logger(std::move(logger)),
      m_pool(std::make_shared<VNTZVCore::ZVKumiroSyncConnectionPool>(m_logger)),
      m_requestFactory(std::make_shared<BootstrapServiceRequestFactory>()), m_userName(userName), m_password(password)
{
    VNTZVCore::Uri const uri(lowerCase(bootstrapUrl));
    m_host = uri.Host;
    m_port = portOf(uri);
    m_secure = uri.Protocol == "https";
    // A certificate shown to the user counts as already probed, so it is pinned as given instead
    // of fetched again. Over plain http a shown certificate is ignored.
    m_probed = m_secure && !shownCertificate.empty();
    if (m_probed)
        m_bootstrapCertificate = shownCertificate;
}

void ClientConfig::probe()
{
    // The probe may yield an empty string; getBootstrapCertificate turns that into an error before
    // anything is sent.
    m_bootstrapCertificate = getCertificateByConnecting(m_logger, m_host, m_port);
    m_probed = true;
}

std::string ClientConfig::getBootstrapCertificate()
{
    // Over plain http there is nothing to pin, and pinnedGateway builds its record with an empty
    // certificate.
    if (!m_secure)
        return {};
    if (!m_probed)
        probe();
    if (m_bootstrapCertificate.empty())
        throw std::runtime_error("No certificate came from " + m_host + ":" + std::to_string(m_port) +
                                 "; the credentials are not sent to it");
    return m_bootstrapCertificate;
}

std::shared_ptr<IServiceGateway> ClientConfig::pinnedGateway()
{
    ServiceDto record;
    record.endpointUrl = m_bootstrapUrl;
    record.endpointCert = getBootstrapCertificate();
    // The gateway is built over a single record that joins the bootstrap URL to the pinned
    // certificate, so both the token call and the list call go only to that server.
    return HttpClientServiceGateway::Create(Service::Create(record), m_pool, m_logger, false);
}

std::string ClientConfig::tokenForDatacenterList(std::shared_ptr<IServiceGateway> const& gateway)
{
    // The user's name and password authenticate the token request over the pinned gateway, asked
    // for with "v1-ddbmanagement".
    OAuth2ServiceGatewayClient client(std::make_shared<AuthenticatingServiceGateway>(m_userName, m_password, gateway),
                                      m_requestFactory, "/v1/auth/users/servicetokens", m_logger);
    return client.GetToken("v1-ddbmanagement", nullptr, VNT::Cancellation::Token::none()).access_token;
}

// A pinned connection that was refused may be a server that changed its
// certificate since it was shown; a fresh look, which sends nothing, tells
// that apart from any other failure, which is thrown again as it was.
[[noreturn]] void ClientConfig::rethrowNamingAChangedCertificate() const
{
    std::exception_ptr const failure = std::current_exception();
    std::string now;
    try {
        // If the fresh look itself fails, it says nothing about the certificate, so the original
        // error is the one raised.
        now = getCertificateByConnecting(m_logger, m_host, m_port);
    } catch (std::exception const&) {
        std::rethrow_exception(failure);
    }
    // An empty or unchanged certificate means the refusal had some other cause.
    if (!now.empty() && now != m_bootstrapCertificate)
        throw CertificateChangedError(m_bootstrapCertificate, now);
    std::rethrow_exception(failure);
}

std::vector<Datacenter> ClientConfig::getDatacenters()
{
    try {
        return listDatacenters();
    } catch (CommunicationsError const&) {
        // Only CommunicationsError is examined, and only over https; any other error passes
        // through untouched.
        if (m_secure)
            rethrowNamingAChangedCertificate();
        throw;
    }
}

std::vector<Datacenter> ClientConfig::listDatacenters()
{
    std::shared_ptr<IServiceGateway> const gateway = pinnedGateway();
    std::string const accessToken = tokenForDatacenterList(gateway);
    std::shared_ptr<IServiceRequest> const request = m_requestFactory->Create("GET", "/v1/ddb/datacenters", "1");
    request->addHeader("Authorization", "Bearer " + accessToken);
    auto const response = gateway->CallForString(request, VNT::Cancellation::Token::none());
    // This is checked before the status, so RefuseRedirect deals with a redirect answer first.
    RefuseRedirect(*response);
    if (response->getHttpStatus() != 200)
        throw std::runtime_error(request->getHttpVerb() + " " + request->getRelativeUrl() +
                                 " failed with http status " + std::to_string(response->getHttpStatus()) + ".");
    std::vector<Datacenter> datacenters;
    // The body is read as a JSON array of datacenters; an id or name missing from an entry leaves
    // its presence flag unset.
    VNT::ObjectMapping::DeserializeFromJSON(datacenters, response->getBody());
    return datacenters;
}

Datacenter const* ClientConfig::chosen(std::vector<Datacenter> const& datacenters)
{
    // An id match wins. The name is tried only when the id is empty or not listed, and then the
    // matched id is kept for save. With an empty id and name "west" matching {id "7", name
    // "west"}, m_datacenterId becomes "7".
    auto const byId = std::find_if(datacenters.begin(), datacenters.end(),
                                   [this](Datacenter const& dc) { return dc.id == m_datacenterId; });
    if (!m_datacenterId.empty() && byId != datacenters.end())
        return &*byId;
    auto const byName = std::find_if(datacenters.begin(), datacenters.end(),
                                     [this](Datacenter const& dc) { return dc.name == m_datacenterName; });
    if (m_datacenterName.empty() || byName == datacenters.end())
        return nullptr;
    m_datacenterId = byName->id;
    return &*byName;
}

void ClientConfig::validateAndSaveConfiguration()
{
    // This makes sure the certificate that save writes has been learned before the server is
    // contacted.
    if (!m_probed)
        probe();
    if (chosen(getDatacenters()) == nullptr)
        throw std::runtime_error("Unknown datacenter id '" + m_datacenterId + "' or name '" + m_datacenterName + "'");
    // Nothing is written unless the datacenter list was fetched and the chosen datacenter found in
    // it.
    save();
}

void ClientConfig::save() const
{
    VNTSecurityConfig config;
    config.ssdsUri = m_bootstrapUrl;
    config.ssdsBootstrapCertificate = m_bootstrapCertificate;
    // Marked present even when the certificate is empty, as it is over plain http.
    config.ssdsBootstrapCertificatePresent = true;
    // Every application of the machine starts from these files, as whatever
    // user runs it; they hold nothing secret (a URL, the server's
    // certificate, an id).
    auto const everyoneReads = std::make_shared<FileAccessControl>("", "", true, true, "");
    FileStorage(m_securityRoot + "/vntsecurity.config", false, everyoneReads)
        .Save(VNT::ObjectMapping::SerializeToJSON(config));
    // The id written here is the one chosen() resolved, also when the user gave only a name.
    FileStorage(m_securityRoot + "/KV/datacenterid.config", false, everyoneReads).Save(m_datacenterId);
}

// The default root is the one a LibraryParameters built with an empty string reports.
ClientConfigBuilder::ClientConfigBuilder() : m_securityRoot(LibraryParameters("").getVntSecurityRootFolder()) {}

ClientConfigBuilder& ClientConfigBuilder::setLogger(std::shared_ptr<VNT::LibraryLogger::ILogger> logger)
{
    m_logger = std::move(logger);
    return *this;
}

ClientConfigBuilder& ClientConfigBuilder::setVntSecurityRootFolder(std::string const& folder)
{
    m_securityRoot = folder;
    return *this;
}

ClientConfigBuilder& ClientConfigBuilder::setUsername(std::string const& userName)
{
    m_userName = userName;
    return *this;
}

ClientConfigBuilder& ClientConfigBuilder::setPassword(std::string const& password)
{
    m_password = password;
    return *this;
}

ClientConfigBuilder& ClientConfigBuilder::setBootstrapUrl(std::string const& url)
{
    m_bootstrapUrl = url;
    return *this;
}

ClientConfigBuilder& ClientConfigBuilder::setBootstrapCertificate(std::string const& certificate)
{
    m_bootstrapCertificate = certificate;
    return *this;
}

std::shared_ptr<IClientConfig> ClientConfigBuilder::build() const
{
    // Each build copies the current settings, so setter calls made afterwards do not change a
    // config already built.
    return std::make_shared<ClientConfig>(m_logger, m_securityRoot, m_userName, m_password, m_bootstrapUrl,
                                          m_bootstrapCertificate);
}

} // namespace VNT::ClientCommunications
