/*
 * Tests AaSigningCertificateFinder against a scripted IServiceFinder that returns a prepared
 * FoundServices set, or throws when it was given none. aaInstance builds a service record with an
 * unrelated property and, optionally, an AaSigningCert property, so the set holds instances with
 * no certificate and one with an empty value. The finder is expected to collect every certificate
 * value present, local instances before remote ones and duplicates kept, and to call Find exactly
 * once, with a token that cannot be cancelled.
 */
#include "AaSigningCertificateFinder.h"
#include "FoundServices.h"
#include "Service.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

namespace {

using namespace VNT::ClientCommunications;

std::shared_ptr<IService> aaInstance(std::string id, std::optional<std::string> certificate)
{
    ServiceDto record;
    record.id = std::move(id);
    record.serviceName = "aa";
    record.endpointUrl = "https://aa/" + record.id;
    record.properties.emplace_back("Other", "x");
    if (certificate)
        record.properties.emplace_back("AaSigningCert", *certificate);
    return Service::Create(record);
}

class ScriptedFinder : public IServiceFinder
{
public:
    explicit ScriptedFinder(std::shared_ptr<IFoundServices> answer) : m_answer(std::move(answer)) {}

    std::shared_ptr<IFoundServices> Find(VNT::Cancellation::Token token) override
    {
        // Each token passed in is recorded, so a test can check how often and with what Find was
        // called.
        tokens.push_back(token);
        // A null answer stands for an unreachable directory.
        if (!m_answer)
            throw std::runtime_error("HTTP error 503: down");
        return m_answer;
    }
    std::shared_ptr<IFoundServices> Find(std::shared_ptr<IRootRequestMetaData>, VNT::Cancellation::Token) override
    {
        // Throwing here makes any use of the metadata overload fail the test.
        throw std::logic_error("the finder's own metadata is meant");
    }

    std::vector<VNT::Cancellation::Token> tokens;

private:
    std::shared_ptr<IFoundServices> m_answer;
};

// Local instances come first whatever the random order inside each group.
std::uint32_t firstChoice()
{
    return 0;
}

TEST(AaSigningCertificateFinderTest, ListsEveryInstancesCertificateLocalOnesFirst)
{
    auto const found = FoundServices::Create(firstChoice);
    found->AddRemoteService(aaInstance("r1", "REMOTE"));
    found->AddLocalService(aaInstance("l1", "SAME"));
    found->AddLocalService(aaInstance("l2", std::nullopt));
    found->AddLocalService(aaInstance("l3", "SAME"));
    found->AddRemoteService(aaInstance("r2", ""));
    auto const finder = std::make_shared<ScriptedFinder>(found);

    std::list<std::string> const certificates = AaSigningCertificateFinder(finder).GetAaSigningCertificates();

    // The first two entries are the local ones in order, while the order within the remote group
    // may vary, so the rest is compared as a multiset; l2 adds nothing and r2's empty value still
    // counts.
    std::list<std::string> const local(certificates.begin(), std::next(certificates.begin(), 2));
    std::multiset<std::string> const remote(std::next(certificates.begin(), 2), certificates.end());
    EXPECT_EQ(local, (std::list<std::string>{"SAME", "SAME"}));
    EXPECT_EQ(remote, (std::multiset<std::string>{"REMOTE", ""}));
    ASSERT_EQ(finder->tokens.size(), 1u);
    EXPECT_FALSE(finder->tokens.front().isCancellable());
}

TEST(AaSigningCertificateFinderTest, ASetWithoutCertificatesGivesAnEmptyList)
{
    auto const found = FoundServices::Create(firstChoice);
    found->AddLocalService(aaInstance("l1", std::nullopt));
    EXPECT_TRUE(AaSigningCertificateFinder(std::make_shared<ScriptedFinder>(found)).GetAaSigningCertificates().empty());
}

TEST(AaSigningCertificateFinderTest, TheFindersFailurePassesThrough)
{
    AaSigningCertificateFinder finder(std::make_shared<ScriptedFinder>(nullptr));
    // The runtime_error from Find is expected to reach the caller with its type unchanged.
    EXPECT_THROW(finder.GetAaSigningCertificates(), std::runtime_error);
}

} // namespace
