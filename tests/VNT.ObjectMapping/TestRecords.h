/*
 * Records shared by the mapping tests. Each derives from ObjectIf and lists its fields in
 * ApplySerializationMap, which serves both reading and writing. A null presence pointer makes a
 * field required, while a pointer to a bool makes it optional and records whether it was present.
 * clear returns a record to its default values.
 */
#pragma once
// Records used by the object-mapping tests; each lists its fields once, as the
// client libraries' records do.

#include "ObjectMapping.h"

#include <list>
#include <map>
#include <string>
#include <vector>

namespace TestRecords {

using namespace VNT::ObjectMapping;

// Two required fields; the friend operator== lets tests compare records with EXPECT_EQ.
struct Service : ObjectIf
{
    int id = 0;
    std::string serviceName;

    Service() = default;
    Service(int i, std::string n) : id(i), serviceName(std::move(n)) {}

    void ApplySerializationMap(MapperIf& mapper) override
    {
        mapper.Map("id", id, nullptr);
        mapper.Map("serviceName", serviceName, nullptr);
    }
    // Reassigns a default-constructed Service, so id returns to 0 and the name is emptied.
    void clear() override { *this = Service(); }
    friend bool operator==(const Service& a, const Service& b)
    {
        return a.id == b.id && a.serviceName == b.serviceName;
    }
};

// local is required, while remote is optional through remoteSet; both lists map through MapValue.
struct FoundServices : ObjectIf
{
    std::list<Service> local;
    std::list<Service> remote;
    bool remoteSet = false;

    void ApplySerializationMap(MapperIf& mapper) override
    {
        MapValue(mapper, "local", local, nullptr);
        MapValue(mapper, "remote", remote, &remoteSet);
    }
    void clear() override { *this = FoundServices(); }
};

// One field of every kind the mapping knows, required and optional.
struct EveryFieldValues
{
    bool flag = false;
    short small = 0;
    unsigned short port = 0;
    int count = 0;
    unsigned int code = 0;
    long offset = 0;
    unsigned long size = 0;
    long long big = 0;
    unsigned long long huge = 0;
    double ratio = 0.0;
    std::string name;
    std::wstring title;
    Service service;
    std::list<Service> services;
    std::vector<std::string> tags;
    std::map<std::string, std::list<std::string>> roles;
    TimePoint when;

    // Each optional field is paired with a Set flag whose address is passed as its presence
    // pointer.
    int maybeCount = 0;
    bool maybeCountSet = false;
    std::string maybeName;
    bool maybeNameSet = false;
    Service maybeService;
    bool maybeServiceSet = false;
    std::list<std::string> maybeTags;
    bool maybeTagsSet = false;
    TimePoint maybeWhen;
    bool maybeWhenSet = false;
    double maybeRatio = 0.0;
    bool maybeRatioSet = false;

    bool operator==(const EveryFieldValues&) const = default;
};

struct EveryField : ObjectIf, EveryFieldValues
{
    // Scalars, strings and nested records go through mapper.Map, containers through MapValue, and
    // time points through MapObject.
    void ApplySerializationMap(MapperIf& mapper) override
    {
        mapper.Map("flag", flag, nullptr);
        mapper.Map("small", small, nullptr);
        mapper.Map("port", port, nullptr);
        mapper.Map("count", count, nullptr);
        mapper.Map("code", code, nullptr);
        mapper.Map("offset", offset, nullptr);
        mapper.Map("size", size, nullptr);
        mapper.Map("big", big, nullptr);
        mapper.Map("huge", huge, nullptr);
        mapper.Map("ratio", ratio, nullptr);
        mapper.Map("name", name, nullptr);
        mapper.Map("title", title, nullptr);
        mapper.Map("service", service, nullptr);
        MapValue(mapper, "services", services, nullptr);
        MapValue(mapper, "tags", tags, nullptr);
        MapValue(mapper, "roles", roles, nullptr);
        MapObject(mapper, "when", when, nullptr);
        mapper.Map("maybeCount", maybeCount, &maybeCountSet);
        mapper.Map("maybeName", maybeName, &maybeNameSet);
        mapper.Map("maybeService", maybeService, &maybeServiceSet);
        MapValue(mapper, "maybeTags", maybeTags, &maybeTagsSet);
        MapObject(mapper, "maybeWhen", maybeWhen, &maybeWhenSet);
        mapper.Map("maybeRatio", maybeRatio, &maybeRatioSet);
    }
    // Resets only the data part, leaving the ObjectIf base untouched.
    void clear() override { static_cast<EveryFieldValues&>(*this) = EveryFieldValues(); }
    // Gives tests the data part, whose defaulted == compares every field and flag.
    const EveryFieldValues& values() const { return *this; }
};

// A record with one field of type T, required or optional.
template <typename T>
struct Single : ObjectIf
{
    // Value-initialized, so numbers start at zero and records at their defaults.
    T value{};
    bool present = false;
    bool optional = false;

    void ApplySerializationMap(MapperIf& mapper) override
    {
        // optional decides whether a presence pointer is passed, so one record type covers both
        // required and optional fields.
        MapValue(mapper, "value", value, optional ? &present : nullptr);
    }
    // Resets only the value; present and optional keep their settings.
    void clear() override { value = T{}; }
};

// Maps no fields, so it is written as "{}".
struct Empty : ObjectIf
{
    void ApplySerializationMap(MapperIf&) override {}
    void clear() override {}
};

} // namespace TestRecords
