/*
 * Keeps root metadata as a private name-to-value map and uses it to build, complete, copy onto
 * requests and read back from them. normalize copies the given set only when a default is missing,
 * so a complete set is shared as it is. The default values come from a table and are made only
 * when needed.
 */
#include "RootRequestMetaData.h"

#include "CorrelationHeaders.h"
#include "Guid.h"

#include <map>
#include <string_view>

namespace VNT::ClientCommunications {

namespace {

class RootRequestMetaDataImpl : public IRootRequestMetaData
{
public:
    RootRequestMetaDataImpl() = default;
    explicit RootRequestMetaDataImpl(IRootRequestMetaData const& other)
    {
        // Every entry of the source is visited; a repeated name keeps the last value given.
        other.getAll([this](std::string const& name, std::string const& value) { m_entries[name] = value; });
    }

    bool isSet(std::string const& name) override { return m_entries.contains(name); }
    // at throws std::out_of_range for a name that is not set, instead of returning an empty
    // string.
    std::string get(std::string const& name) override { return m_entries.at(name); }
    void getAll(std::function<void(std::string const& name, std::string const& value)> visitor) const override
    {
        for (auto const& [name, value] : m_entries)
            visitor(name, value);
    }

    void set(std::string const& name, std::string const& value) { m_entries[name] = value; }

private:
    std::map<std::string, std::string> m_entries;
};

std::shared_ptr<RootRequestMetaDataImpl> copyOf(std::shared_ptr<IRootRequestMetaData> const& meta)
{
    // A null source gives an empty set, so normalize can complete a null meta into the three
    // defaults.
    return meta ? std::make_shared<RootRequestMetaDataImpl>(*meta) : std::make_shared<RootRequestMetaDataImpl>();
}

struct RootDefault
{
    char const* name;
    std::string (*value)();
};

// The correlation id is made only when a default is needed.
RootDefault const kRootDefaults[] = {
    {CorrelationHeaders::kRootCorrelationId, [] { return VNT::Guid::generate(); }},
    {CorrelationHeaders::kRootAttempt, [] { return std::string("1"); }},
    {CorrelationHeaders::kRootRequestType, [] { return std::string(CorrelationHeaders::kClientToService); }},
};

} // namespace

std::shared_ptr<IRootRequestMetaData> RootRequestMetaData::getInfrastructureMetaData(std::string const& requestType)
{
    auto meta = std::make_shared<RootRequestMetaDataImpl>();
    meta->set(CorrelationHeaders::kRootRequestType, requestType);
    meta->set(CorrelationHeaders::kRootRequestIsInfrastructure, "true");
    return meta;
}

std::shared_ptr<IRootRequestMetaData> RootRequestMetaData::getNonInfrastructureMetaData(std::string const& requestType)
{
    auto meta = std::make_shared<RootRequestMetaDataImpl>();
    meta->set(CorrelationHeaders::kRootRequestType, requestType);
    return meta;
}

// The given metadata is only ever read: callers pass one set to many
// requests.
std::shared_ptr<IRootRequestMetaData> RootRequestMetaData::normalize(std::shared_ptr<IRootRequestMetaData> meta)
{
    std::shared_ptr<RootRequestMetaDataImpl> copy;
    for (auto const& entry : kRootDefaults) {
        if (meta && meta->isSet(entry.name))
            continue;
        // The copy is made at the first missing default only; meta holding just a request type is
        // copied once and then gains a new GUID and attempt "1".
        if (!copy)
            copy = copyOf(meta);
        copy->set(entry.name, entry.value());
    }
    if (copy)
        return copy;
    // Reached only when every default was already set; a null meta misses all three and so always
    // returns a copy.
    return meta;
}

void RootRequestMetaData::addToRequest(std::shared_ptr<IServiceRequest> request,
                                       std::shared_ptr<IRootRequestMetaData> const& meta)
{
    if (!meta)
        return;
    meta->getAll([&request](std::string const& name, std::string const& value) { request->addHeader(name, value); });
}

std::shared_ptr<IRootRequestMetaData>
RootRequestMetaData::getFromRequest(std::shared_ptr<IServiceRequest> const& request)
{
    std::shared_ptr<RootRequestMetaDataImpl> meta;
    request->getAllHeaderFields([&meta](std::string const& name, std::string const& value) {
        if (!std::string_view(name).starts_with(CorrelationHeaders::kRootPrefix))
            return;
        // The set is made at the first matching field, so a request without any such field returns
        // a null pointer, not an empty set.
        if (!meta)
            meta = std::make_shared<RootRequestMetaDataImpl>();
        meta->set(name, value);
    });
    return meta;
}

} // namespace VNT::ClientCommunications
