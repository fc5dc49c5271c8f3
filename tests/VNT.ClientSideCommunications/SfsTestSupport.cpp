/*
 * Builds a fake client communications handle for the enrolment tests, and every fake in it shares
 * one Script. Finders record each find by name, host name and namespace, and return the services
 * the script lists. Gateways accept only those finders. Each request sent through a gateway is
 * turned into a SentRequest, appended to the script under its mutex, and answered by the script's
 * answer function. RecordingCommunications owns the script and hands out these factories; the
 * factories it does not fake come back null.
 */
#include "SfsTestSupport.h"

#include "FoundServices.h"
#include "ISyncReader.h"
#include "Service.h"
#include "ServiceRequestFactory.h"

#include <stdexcept>

namespace sfstest {

using namespace VNT::ClientCommunications;
using Script = RecordingCommunications::Script;

namespace {

// Returns the whole request body as bytes, or an empty string when the request has no body reader.
// Each chunk is appended by the count read returns, so NUL bytes in the body survive. The loop
// ends at the first read that returns zero.
std::string bodyOf(IServiceRequest& request)
{
    auto const reader = request.getBodyReader();
    if (!reader)
        return {};
    // reset is called before the loop so the capture starts from the reader's reset position, not
    // from wherever an earlier read left it.
    reader->reset();
    std::string body;
    unsigned char buffer[4096];
    while (unsigned long const got = reader->read(buffer, sizeof buffer))
        body.append(reinterpret_cast<char const*>(buffer), got);
    return body;
}

ServiceList servicesWithIds(std::vector<std::string> const& ids)
{
    ServiceList services;
    for (std::string const& id : ids) {
        ServiceDto record;
        record.id = id;
        record.serviceName = "found";
        record.endpointUrl = "http://127.0.0.1:1/" + id;
        services.push_back(Service::Create(record));
    }
    return services;
}

// Knows the service it was made for; only finds by name, host name and
// namespace find anything.
class NamedFinder : public IServiceFinder
{
public:
    NamedFinder(std::shared_ptr<Script> script, std::string service, bool findsScriptedServices)
        : m_script(std::move(script)), m_service(std::move(service)), m_findsScripted(findsScriptedServices)
    {
    }
    std::string const& service() const { return m_service; }

    // Both overloads behave the same; the root request metadata is ignored.
    std::shared_ptr<IFoundServices> Find(VNT::Cancellation::Token token) override { return Find(nullptr, token); }
    std::shared_ptr<IFoundServices> Find(std::shared_ptr<IRootRequestMetaData>, VNT::Cancellation::Token) override
    {
        auto found = FoundServices::Create();
        // A finder made by name alone returns an empty result. The scripted id lists are copied
        // under the mutex, so a test can change them while finds run.
        if (m_findsScripted) {
            std::lock_guard<std::mutex> const lock(m_script->mutex);
            found->AddLocalServices(servicesWithIds(m_script->localServiceIds));
            found->AddRemoteServices(servicesWithIds(m_script->remoteServiceIds));
        }
        return found;
    }

private:
    std::shared_ptr<Script> m_script;
    std::string m_service;
    bool m_findsScripted;
};

// Only the two by-name factories are supported; every other way of making a finder throws
// logic_error.
class Finders : public IServiceFinderFactory
{
public:
    explicit Finders(std::shared_ptr<Script> script) : m_script(std::move(script)) {}

    std::shared_ptr<IServiceFinder> MakeServiceFinderByName(std::string const& name) override
    {
        // Records nothing, unlike the finder by name, host name and namespace.
        return std::make_shared<NamedFinder>(m_script, name, false);
    }
    std::shared_ptr<IServiceFinder> MakeServiceFinderByNameHostnameAndNamespace(std::string const& name,
                                                                                std::string const& hostname,
                                                                                std::string const& nameSpace) override
    {
        std::lock_guard<std::mutex> const lock(m_script->mutex);
        // Recorded as "name|hostname|namespace". For example, ("v1-service", "h", "ns") gives
        // "v1-service|h|ns".
        m_script->finds.push_back(name + "|" + hostname + "|" + nameSpace);
        return std::make_shared<NamedFinder>(m_script, name, true);
    }
    std::shared_ptr<IServiceFinder> MakeServiceFinderByUrl(std::string const&) override { return unexpected(); }
    std::shared_ptr<IServiceFinder> MakeServiceFinderById(std::string const&) override { return unexpected(); }
    std::shared_ptr<IServiceFinder> MakeServiceFinderByNameAndParentId(std::string const&, std::string const&) override
    {
        return unexpected();
    }
    std::shared_ptr<IServiceFinder> MakeServiceFinderByNameAndRole(std::string const&, std::string const&) override
    {
        return unexpected();
    }

private:
    // Declared to return a finder so that each unsupported factory can write "return
    // unexpected()", although the call always throws.
    static std::shared_ptr<IServiceFinder> unexpected() { throw std::logic_error("enrolment finds by name only"); }

    std::shared_ptr<Script> m_script;
};

class Gateways : public IServiceGatewayFactory
{
public:
    explicit Gateways(std::shared_ptr<Script> script) : m_script(std::move(script)) {}

    std::shared_ptr<IServiceGateway> MakeServiceGateway(std::shared_ptr<IServiceFinder> finder) override
    {
        // The service name is read from the NamedFinder, so a finder of any other type is refused
        // with logic_error.
        auto const named = std::dynamic_pointer_cast<NamedFinder>(finder);
        if (!named)
            throw std::logic_error("a gateway over a finder of this handle");
        auto gateway = std::make_shared<discoverytest::ScriptedGateway>();
        // The lambda holds its own pointer to the script and a copy of the service name, so it
        // does not depend on the finder still existing.
        gateway->answer = [script = m_script, service = named->service()](IServiceRequest& request) {
            SentRequest const sent{service,
                                   request.getHttpVerb(),
                                   request.getRelativeUrl(),
                                   request.getHeader("Contract-Version"),
                                   request.getHeader("Content-Type"),
                                   bodyOf(request)};
            // The answer function is copied under the lock and called after the lock is released.
            // An answer that throws or blocks therefore does not hold the mutex, and an answer
            // that calls sent() or finds() does not deadlock on the non-recursive mutex.
            std::function<discoverytest::Answer(SentRequest const&)> answer;
            {
                std::lock_guard<std::mutex> const lock(script->mutex);
                // The request is recorded before it is answered, so it appears in sent() even when
                // the answer throws.
                script->sent.push_back(sent);
                answer = script->answer;
            }
            return answer(sent);
        };
        return gateway;
    }
    std::shared_ptr<IServiceGateway> MakeServiceGateway(std::shared_ptr<IServiceFinder> finder,
                                                        std::shared_ptr<IServiceIteratePolicy>) override
    {
        // The iterate policy is dropped, so both overloads build the same scripted gateway.
        return MakeServiceGateway(std::move(finder));
    }

private:
    std::shared_ptr<Script> m_script;
};

} // namespace

// Only the verb and the service are checked. For example, DELETE to "v1-service" gives 200, DELETE
// to any other service gives 204, and PUT gives 204.
discoverytest::Answer acceptingAnswer(SentRequest const& request)
{
    if (request.verb == "POST")
        return {201, "", {}};
    if (request.verb == "DELETE" && request.service == "v1-service")
        return {200, "", {}};
    return {204, "", {}};
}

// m_script is initialised first because it is declared first. m_gateways and m_finders read it
// during construction, so reordering the members in the header would hand them a null script.
RecordingCommunications::RecordingCommunications()
    : m_script(std::make_shared<Script>()), m_gateways(std::make_shared<Gateways>(m_script)),
      m_finders(std::make_shared<Finders>(m_script)),
      m_requests(std::make_shared<ServiceRequestFactory>("caller-id", "caller", "dc-caller"))
{
}

// Returns a copy taken under the mutex, so the caller can iterate it while gateways keep
// recording.
std::vector<SentRequest> RecordingCommunications::sent() const
{
    std::lock_guard<std::mutex> const lock(m_script->mutex);
    return m_script->sent;
}

std::vector<std::string> RecordingCommunications::finds() const
{
    std::lock_guard<std::mutex> const lock(m_script->mutex);
    return m_script->finds;
}

std::shared_ptr<IServiceGatewayFactory> RecordingCommunications::getServiceGatewayFactory()
{
    return m_gateways;
}

std::shared_ptr<IServiceFinderFactory> RecordingCommunications::getServiceFinderFactory()
{
    return m_finders;
}

std::shared_ptr<ILocalServiceFinderFactory> RecordingCommunications::getLocalServiceFinderFactory()
{
    // No local finder, iterate policy or signing certificate finder is faked; these getters return
    // null.
    return nullptr;
}

std::shared_ptr<IServiceIteratePolicyFactory> RecordingCommunications::getServiceIteratePolicyFactory()
{
    return nullptr;
}

std::shared_ptr<IServiceRequestFactory> RecordingCommunications::getServiceRequestFactory()
{
    return m_requests;
}

std::shared_ptr<IAaSigningCertificateFinder> RecordingCommunications::getAaSigningCertificateFinder()
{
    return nullptr;
}

} // namespace sfstest
