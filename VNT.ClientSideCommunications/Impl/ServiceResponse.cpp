/*
 * Holds one answer's status, service and header fields in a map keyed without regard to case.
 * Fields come either from a list or, through fieldsOf, from the blocking HTTP client's current
 * response. Every lookup and the visitor go through that case-blind map, so "content-type" finds a
 * field sent as "Content-Type".
 */
#include "ServiceResponse.h"

#include "VNTZVKumiroSyncHttpClient.h"

#include <algorithm>
#include <locale>
#include <utility>

namespace VNT::ClientCommunications {

namespace {

char lowerClassic(char c)
{
    // The facet is fetched once and kept; using the classic locale makes the folding independent
    // of the global locale, so only the ASCII letters change case.
    static auto const& classic = std::use_facet<std::ctype<char>>(std::locale::classic());
    return classic.tolower(c);
}

ServiceResponse::HeaderFields fieldsOf(VNTZVCore::ZVKumiroSyncHttpClient const& client)
{
    ServiceResponse::HeaderFields fields;
    // Every field the client reports is copied in order, duplicates included; the constructor
    // decides which duplicate wins.
    client.GetAllResponseHeaders(
        [&fields](std::string const& name, std::string const& value) { fields.emplace_back(name, value); });
    return fields;
}

} // namespace

bool ServiceResponse::CaseInsensitiveCompare::operator()(std::string const& left, std::string const& right) const
{
    // Lowers each character before comparing, so "ETag" and "etag" are equivalent (neither is
    // less) and a name that is a prefix of another sorts first.
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(),
                                        [](char a, char b) { return lowerClassic(a) < lowerClassic(b); });
}

ServiceResponse::ServiceResponse(int status, std::shared_ptr<IService> service, HeaderFields const& fields)
    : m_status(status), m_service(std::move(service))
{
    // emplace keeps the first of two names that differ only in case.
    for (auto const& [name, value] : fields)
        m_headers.emplace(name, value);
}

ServiceResponse::ServiceResponse(VNTZVCore::ZVKumiroSyncHttpClient& client, std::shared_ptr<IService> service)
    : ServiceResponse(static_cast<int>(client.GetResponseCode()), std::move(service), fieldsOf(client))
{
}

int ServiceResponse::getHttpStatus()
{
    return m_status;
}

std::shared_ptr<IService> ServiceResponse::getService()
{
    return m_service;
}

bool ServiceResponse::hasHeaderField(std::string const& name)
{
    return m_headers.contains(name);
}

std::string ServiceResponse::getHeaderField(std::string const& name)
{
    // at throws std::out_of_range for an absent name, so check hasHeaderField first when absence
    // is possible.
    return m_headers.at(name);
}

void ServiceResponse::getAllHeaderFields(HeaderFieldVisitor visitor)
{
    // Visits in case-blind alphabetical order, each name spelt as it was first kept, not as a
    // caller queried it.
    for (auto const& [name, value] : m_headers)
        visitor(std::string(name), std::string(value));
}

} // namespace VNT::ClientCommunications
