/*
 * Splits endpoint URIs into parts, checks whether a configured name is a host name, and wraps
 * discovered services so that their host name and endpoint host read as that name. ServiceFinder
 * wraps each found answer in FoundServices. The getters of FoundServices wrap every listed service
 * in a Service. Service works out its endpoint and host name once, in its constructor, and
 * forwards every other getter. The helpers in the unnamed namespace work on index ranges of one
 * string, end exclusive, with npos meaning not found.
 */
#include "SubstituteServerName.h"

#include "ZVSocketFunctions.h"
#include "ZVStringConv.h"

#include <algorithm>
#include <utility>

namespace SubstituteServerName {

using VNT::ClientCommunications::IFoundServices;
using VNT::ClientCommunications::IRootRequestMetaData;
using VNT::ClientCommunications::IService;
using VNT::ClientCommunications::IServiceFinder;
using VNT::ClientCommunications::ServiceList;

namespace {

std::wstring::size_type findIn(std::wstring const& text, wchar_t what, std::wstring::size_type from,
                               std::wstring::size_type end)
{
    std::wstring::size_type const found = text.find(what, from);
    // A hit at or past end counts as none, so a '/' or ':' inside the query is never taken as part
    // of the host.
    return found < end ? found : std::wstring::npos;
}

// Where the host starts: after "://" when the first ":" opens one, else at
// the beginning, with the protocol before it.
std::wstring::size_type splitProtocol(std::wstring const& text, std::wstring& protocol)
{
    std::wstring::size_type const colon = text.find(L':');
    // At least one character must follow "://". In "host:80/x" the first ':' is followed by "80"
    // rather than "://", so the host starts at 0 and the protocol stays empty.
    if (colon == std::wstring::npos || text.size() - colon < 4 || text.compare(colon, 3, L"://") != 0)
        return 0;
    protocol = text.substr(0, colon);
    return colon + 3;
}

// The end of the host within [start, end): just after the "]" of a
// bracketed literal, else at the first ":" or the end.
std::wstring::size_type hostEnd(std::wstring const& text, std::wstring::size_type start, std::wstring::size_type end)
{
    // An unclosed '[' falls through, and the first ':' becomes the host end.
    if (start < end && text[start] == L'[') {
        std::wstring::size_type const bracket = findIn(text, L']', start, end);
        if (bracket != std::wstring::npos)
            return bracket + 1;
    }
    std::wstring::size_type const colon = findIn(text, L':', start, end);
    return colon != std::wstring::npos ? colon : end;
}

bool isLabel(std::string const& label)
{
    auto const alnum = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    // One label is 1 to 63 letters, digits or hyphens, starting and ending with a letter or digit.
    return !label.empty() && label.size() <= 63 && alnum(label.front()) && alnum(label.back()) &&
           std::all_of(label.begin(), label.end(), [&](char c) { return alnum(c) || c == '-'; });
}

bool isDnsName(std::string const& name)
{
    if (name.empty() || name.size() > 253)
        return false;
    std::string::size_type start = 0;
    for (;;) {
        std::string::size_type const dot = name.find('.', start);
        // When no dot is left, dot is npos and dot - start takes the rest of the name. An empty
        // label, as in "a..b" or the trailing dot of "host.", fails.
        if (!isLabel(name.substr(start, dot - start)))
            return false;
        if (dot == std::string::npos)
            return true;
        start = dot + 1;
    }
}

} // namespace

Uri Uri::Parse(std::wstring const& text)
{
    Uri uri;
    if (text.empty())
        return uri;
    // Every later search stops before the '?' (or at the text's end), so the query is split off
    // first.
    std::wstring::size_type const queryStart = std::min(text.find(L'?'), text.size());
    std::wstring::size_type const hostStart = std::min(splitProtocol(text, uri.Protocol), queryStart);
    std::wstring::size_type const pathStart = findIn(text, L'/', hostStart, queryStart);
    std::wstring::size_type const hostPartEnd = pathStart != std::wstring::npos ? pathStart : queryStart;
    std::wstring::size_type const end = hostEnd(text, hostStart, hostPartEnd);
    uri.Host = text.substr(hostStart, end - hostStart);
    if (uri.Host.size() >= 2 && uri.Host.front() == L'[' && uri.Host.back() == L']')
        uri.Host = uri.Host.substr(1, uri.Host.size() - 2);
    if (end < hostPartEnd && text[end] == L':')
        uri.Port = text.substr(end + 1, hostPartEnd - end - 1);
    if (pathStart != std::wstring::npos)
        uri.Path = text.substr(pathStart, queryStart - pathStart);
    uri.QueryString = text.substr(queryStart);
    return uri;
}

bool IsServerName(std::string const& name)
{
    return isDnsName(name) || IsHostIPV6(name);
}

// The initializer of m_endpointUri reads m_wrapped, which is already set only because it is
// declared first. A name that fails IsServerName keeps the wrapped host name.
Service::Service(std::shared_ptr<IService> wrapped, std::string const& serverName)
    : m_wrapped(std::move(wrapped)), m_endpointUri(constructEndpointUri(m_wrapped->getEndpointUri(), serverName)),
      m_serverName(IsServerName(serverName) ? serverName : m_wrapped->getHostname())
{
}

std::string Service::constructEndpointUri(std::string const& endpointUri, std::string const& serverName)
{
    // Without "://", the text is not taken apart and is returned whole; the same happens for a
    // name that IsServerName rejects.
    if (endpointUri.find("://") == std::string::npos || !IsServerName(serverName))
        return endpointUri;
    Uri const uri = Uri::Parse(A2Wstring(endpointUri));
    bool const bracketed = IsHostIPV6(serverName);
    std::wstring rebuilt =
        uri.Protocol + L"://" + (bracketed ? L"[" : L"") + A2Wstring(serverName) + (bracketed ? L"]" : L"");
    if (!uri.Port.empty())
        rebuilt += L":" + uri.Port;
    return W2Astring(rebuilt + uri.Path + uri.QueryString);
}

std::string Service::getEndpointUri() const
{
    return m_endpointUri;
}

std::string Service::getEndpointCertificate() const
{
    return m_wrapped->getEndpointCertificate();
}

std::string Service::getId() const
{
    return m_wrapped->getId();
}

std::string Service::getHostname() const
{
    return m_serverName;
}

std::string Service::getNamespace() const
{
    return m_wrapped->getNamespace();
}

std::string Service::getName() const
{
    return m_wrapped->getName();
}

std::map<std::string, std::string> Service::getProperties() const
{
    return m_wrapped->getProperties();
}

bool Service::operator==(IService const& other) const
{
    // Compares through the getters, so this side uses its substituted endpoint and host name, not
    // the wrapped ones.
    return getEndpointUri() == other.getEndpointUri() && getEndpointCertificate() == other.getEndpointCertificate() &&
           getId() == other.getId() && getHostname() == other.getHostname() && getNamespace() == other.getNamespace() &&
           getName() == other.getName() && getProperties() == other.getProperties();
}

FoundServices::FoundServices(std::shared_ptr<IFoundServices> wrapped, std::string const& serverName)
    : m_wrapped(std::move(wrapped)), m_serverName(serverName)
{
}

ServiceList FoundServices::substituteServerNameInResult(ServiceList const& services) const
{
    ServiceList substituted;
    // Builds a new list of wrappers on each call; the wrapped answer's services stay as they are.
    for (auto const& service : services)
        substituted.push_back(std::make_shared<Service>(service, m_serverName));
    return substituted;
}

ServiceList FoundServices::getAllServices()
{
    return substituteServerNameInResult(m_wrapped->getAllServices());
}

ServiceList FoundServices::getLocalServices()
{
    return substituteServerNameInResult(m_wrapped->getLocalServices());
}

ServiceList FoundServices::getRemoteServices()
{
    return substituteServerNameInResult(m_wrapped->getRemoteServices());
}

void FoundServices::AddLocalService(std::shared_ptr<IService> service)
{
    m_wrapped->AddLocalService(std::move(service));
}

void FoundServices::AddLocalServices(ServiceList const& services)
{
    m_wrapped->AddLocalServices(services);
}

void FoundServices::AddRemoteService(std::shared_ptr<IService> service)
{
    m_wrapped->AddRemoteService(std::move(service));
}

void FoundServices::AddRemoteServices(ServiceList const& services)
{
    m_wrapped->AddRemoteServices(services);
}

void FoundServices::AddFoundServices(std::shared_ptr<IFoundServices> other)
{
    m_wrapped->AddFoundServices(std::move(other));
}

ServiceFinder::ServiceFinder(std::shared_ptr<IServiceFinder> wrapped, std::string const& serverName)
    : m_wrapped(std::move(wrapped)), m_serverName(serverName)
{
}

std::shared_ptr<IFoundServices> ServiceFinder::Find(VNT::Cancellation::Token token)
{
    // The wrapped finder's answer is wrapped in turn, so every list read from it carries the
    // server name.
    return std::make_shared<FoundServices>(m_wrapped->Find(std::move(token)), m_serverName);
}

std::shared_ptr<IFoundServices> ServiceFinder::Find(std::shared_ptr<IRootRequestMetaData> metaData,
                                                    VNT::Cancellation::Token token)
{
    return std::make_shared<FoundServices>(m_wrapped->Find(std::move(metaData), std::move(token)), m_serverName);
}

} // namespace SubstituteServerName
