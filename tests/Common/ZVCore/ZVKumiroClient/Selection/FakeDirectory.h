/*
 * A fake service directory for the selection tests, built on the IServiceFinderFactory interface.
 * The finders it hands out keep a reference back to it and their key. Each Find runs search, which
 * records the key, looks up the listing, and returns either an error or a result holding zero or
 * one service. Directory lookups of any other kind fail the test. A single mutex guards the
 * listings and both records, but search lets go of it before it throws or builds the result.
 * Because finders hold a reference, the directory must outlive every finder it made.
 */
#pragma once
// A service directory for the selection tests: finders made by id or by
// name and host answer from a table, and every finder made and every
// search run is recorded. Any thread.
#include "CommunicationsError.h"
#include "FoundServices.h"
#include "IServiceFinderFactory.h"
#include "Service.h"
#include "ServiceDto.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace selectiontest {

// The defaults describe a found service with an empty certificate and an empty id.
struct Listing
{
    bool found = true;
    std::string certificate = {};
    std::string id = {};
    // When set, this overrides found: search throws instead of returning.
    bool fails = false;
};

class FakeDirectory : public VNT::ClientCommunications::IServiceFinderFactory
{
public:
    // Keys: "id <id>" or "name <service name>@<host>".
    void set(std::string const& key, Listing listing)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A later set for the same key replaces the earlier listing.
        m_listings[key] = listing;
    }
    std::vector<std::string> made() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Returns a copy, so callers can inspect it while other threads keep recording.
        return m_made;
    }
    std::vector<std::string> searched() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_searched;
    }
    void forget()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only the records are cleared. The listings stay in place for the next round.
        m_made.clear();
        m_searched.clear();
    }

    std::shared_ptr<VNT::ClientCommunications::IServiceFinder> MakeServiceFinderById(std::string const& id) override
    {
        return finder("id " + id);
    }
    std::shared_ptr<VNT::ClientCommunications::IServiceFinder>
    MakeServiceFinderByNameHostnameAndNamespace(std::string const& name, std::string const& hostname,
                                                std::string const& nameSpace) override
    {
        // Any other namespace is recorded as a failure, but a finder is still returned.
        EXPECT_EQ(nameSpace, "Zarvelin");
        return finder("name " + name + "@" + hostname);
    }
    std::shared_ptr<VNT::ClientCommunications::IServiceFinder> MakeServiceFinderByUrl(std::string const&) override
    {
        return unexpected();
    }
    std::shared_ptr<VNT::ClientCommunications::IServiceFinder> MakeServiceFinderByName(std::string const&) override
    {
        return unexpected();
    }
    std::shared_ptr<VNT::ClientCommunications::IServiceFinder>
    MakeServiceFinderByNameAndParentId(std::string const&, std::string const&) override
    {
        return unexpected();
    }
    std::shared_ptr<VNT::ClientCommunications::IServiceFinder>
    MakeServiceFinderByNameAndRole(std::string const&, std::string const&) override
    {
        return unexpected();
    }

private:
    class Finder : public VNT::ClientCommunications::IServiceFinder
    {
    public:
        // The key is fixed when the finder is made, so a listing set later still affects its
        // searches.
        Finder(FakeDirectory& directory, std::string key) : m_directory(directory), m_key(std::move(key)) {}
        // Both overloads ignore the metadata and the cancellation token and run the same search.
        std::shared_ptr<VNT::ClientCommunications::IFoundServices> Find(VNT::Cancellation::Token) override
        {
            return m_directory.search(m_key);
        }
        std::shared_ptr<VNT::ClientCommunications::IFoundServices>
        Find(std::shared_ptr<VNT::ClientCommunications::IRootRequestMetaData>, VNT::Cancellation::Token) override
        {
            return m_directory.search(m_key);
        }

    private:
        FakeDirectory& m_directory;
        std::string m_key;
    };

    std::shared_ptr<VNT::ClientCommunications::IServiceFinder> finder(std::string const& key)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Recorded when the finder is made, apart from searches, so a test can tell a finder that
        // was made but never searched.
        m_made.push_back(key);
        return std::make_shared<Finder>(*this, key);
    }
    std::shared_ptr<VNT::ClientCommunications::IServiceFinder> unexpected()
    {
        ADD_FAILURE() << "the selection asks the directory only by id or by name and host";
        // The caller gets a null finder after the failure is recorded.
        return nullptr;
    }
    std::shared_ptr<VNT::ClientCommunications::IFoundServices> search(std::string const& key)
    {
        Listing listing;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_searched.push_back(key);
            auto const found = m_listings.find(key);
            // A key with no listing behaves as "not found": an empty result, not an error.
            listing = found != m_listings.end() ? found->second : Listing{.found = false};
        }
        // Thrown after the lock's scope has ended, so the mutex is already free.
        if (listing.fails)
            throw VNT::ClientCommunications::CommunicationsError("directory unreachable");
        auto services = VNT::ClientCommunications::FoundServices::Create();
        if (listing.found) {
            VNT::ClientCommunications::ServiceDto record;
            record.id = listing.id;
            record.endpointCert = listing.certificate;
            // Every found service gets this same endpoint URL. Only the id and certificate differ
            // between listings.
            record.endpointUrl = "https://gateway.example.com:8443/";
            services->AddLocalService(VNT::ClientCommunications::Service::Create(record));
        }
        return services;
    }

    mutable std::mutex m_mutex;
    std::map<std::string, Listing> m_listings;
    std::vector<std::string> m_made;
    std::vector<std::string> m_searched;
};

} // namespace selectiontest
