#pragma once
// The executor every policy uses; the policy shows only in the candidate
// finders its factory makes, one per call. Members are fixed at
// construction: any number of calls at once.
//
// A CommunicationsError or a cancellation while the call itself goes on
// moves to the next attempt; any other exception (a plain runtime error
// such as a pin failure) ends the call at once. Both the statuses and the
// failures that move on are held to ResendRule.h: a request that may have
// reached a server, and whose method may not be repeated, ends the call
// with its answer or its failure.
#include "ICandidateServiceFinderFactory.h"
#include "IServiceIteratePolicyExecutor.h"

#include "ILogger.h"

#include <cstdint>
#include <exception>
#include <set>
#include <string>

namespace VNT::ClientCommunications {

class ServiceIteratePolicyExecutor : public IServiceIteratePolicyExecutor
{
public:
    ServiceIteratePolicyExecutor(std::shared_ptr<IServiceFinder> finder,
                                 std::shared_ptr<ICandidateServiceFinderFactory> candidateFinderFactory,
                                 std::shared_ptr<VNT::LibraryLogger::ILogger> logger);

    std::shared_ptr<IServiceResponse> Execute(std::shared_ptr<IServiceRequest> request, VNT::Cancellation::Token token,
                                              ExecutionDelegate attempt) override;
    // True for a status that another endpoint may answer better.
    bool shouldRetry(std::shared_ptr<IServiceResponse> const& response) const;

private:
    enum class Step
    {
        Final,
        NextAttempt,
        NoCandidateLeft,
        Cancelled,
    };
    struct Outcome
    {
        std::shared_ptr<IServiceResponse> lastResponse;
        bool final = false;
        bool attemptsUsedUp = false;
    };

    Outcome runAttempts(std::uint32_t attempts, ICandidateServiceFinder& candidates, ExecutionDelegate const& attempt,
                        std::string const& verb, VNT::Cancellation::Token const& callToken) const;
    Step attemptOnce(ICandidateServiceFinder& candidates, ExecutionDelegate const& attempt, std::string const& verb,
                     VNT::Cancellation::Token const& callToken, std::shared_ptr<IServiceResponse>& lastResponse) const;
    void logCaught(std::exception const& error) const;
    std::shared_ptr<IServiceResponse> finish(Outcome const& outcome, VNT::Cancellation::Token const& callToken) const;
    void logDebug(char const* function, char const* message) const;

    std::shared_ptr<IServiceFinder> m_finder;
    std::shared_ptr<ICandidateServiceFinderFactory> m_candidateFinderFactory;
    std::shared_ptr<VNT::LibraryLogger::ILogger> m_logger;
    std::set<int> m_retryStatuses;
};

} // namespace VNT::ClientCommunications
