/*
 * Runs one request as up to maxRetries + 1 attempts, each against the next endpoint that a fresh
 * candidate finder yields. An answer ends the call unless its status is retryable and ResendRule
 * lets the verb move on; failures and foreign cancellations are held to the same rule. When the
 * loop stops without a final answer, finish returns the last response received or throws.
 */
#include "ServiceIteratePolicyExecutor.h"

#include "CommunicationsError.h"
#include "ResendRule.h"

#include "LogMessage.h"

namespace VNT::ClientCommunications {

using VNT::Cancellation::Token;
using VNT::Cancellation::TokenSource;
using VNT::LibraryLogger::ILogger;

namespace {

// A 404 from a server that announces itself so is taken for an application
// missing on that endpoint, not for a missing resource.
constexpr std::string_view kRetryableNotFoundServer = "Microsoft-IIS/";

} // namespace

// The retryable statuses are fixed here. Any other status is final unless the 404 rule in
// shouldRetry applies.
ServiceIteratePolicyExecutor::ServiceIteratePolicyExecutor(
    std::shared_ptr<IServiceFinder> finder, std::shared_ptr<ICandidateServiceFinderFactory> candidateFinderFactory,
    std::shared_ptr<ILogger> logger)
    : m_finder(std::move(finder)), m_candidateFinderFactory(std::move(candidateFinderFactory)),
      m_logger(std::move(logger)), m_retryStatuses{408, 410, 500, 501, 502, 503, 504, 507}
{
}

std::shared_ptr<IServiceResponse> ServiceIteratePolicyExecutor::Execute(std::shared_ptr<IServiceRequest> request,
                                                                        Token token, ExecutionDelegate attempt)
{
    TokenSource const overall = request->makeOverallCancellationTokenSource();
    // The call token fires on the request's overall deadline, on the request's own token or on the
    // caller's token, whichever comes first.
    TokenSource const linked = TokenSource::createLinkedTokenSource(overall.getToken(), token);
    Token const callToken = linked.getToken();
    // A new candidate finder for each call, so the iteration state of one call never carries into
    // the next.
    std::unique_ptr<ICandidateServiceFinder> const candidates = m_candidateFinderFactory->create(m_finder);
    // maxRetries + 1 counted on 32 bits without sign: -1 makes no attempt.
    auto const attempts = static_cast<std::uint32_t>(request->getMaxRetries()) + 1u;
    Outcome const outcome = runAttempts(attempts, *candidates, attempt, request->getHttpVerb(), callToken);
    // A final answer is returned as it is, even with an error status, and skips finish and its
    // logging.
    if (outcome.final)
        return outcome.lastResponse;
    return finish(outcome, callToken);
}

bool ServiceIteratePolicyExecutor::shouldRetry(std::shared_ptr<IServiceResponse> const& response) const
{
    int const status = response->getHttpStatus();
    if (m_retryStatuses.contains(status))
        return true;
    // Example: a 404 whose Server header starts with the prefix retries, while a 404 without a
    // Server header is final.
    if (status != 404 || !response->hasHeaderField("Server"))
        return false;
    return response->getHeaderField("Server").starts_with(kRetryableNotFoundServer);
}

ServiceIteratePolicyExecutor::Outcome ServiceIteratePolicyExecutor::runAttempts(std::uint32_t attempts,
                                                                                ICandidateServiceFinder& candidates,
                                                                                ExecutionDelegate const& attempt,
                                                                                std::string const& verb,
                                                                                Token const& callToken) const
{
    Outcome outcome;
    // Example: maxRetries 2 gives three passes; if all three yield NextAttempt, the loop ends with
    // attemptsUsedUp set.
    for (std::uint32_t made = 0; made < attempts; ++made) {
        switch (attemptOnce(candidates, attempt, verb, callToken, outcome.lastResponse)) {
        case Step::Final:
            outcome.final = true;
            return outcome;
        // Running out of candidates, or cancellation, stops early without setting attemptsUsedUp;
        // finish uses that flag only to pick its log line.
        case Step::NoCandidateLeft:
        case Step::Cancelled:
            return outcome;
        case Step::NextAttempt:
            break;
        }
    }
    outcome.attemptsUsedUp = true;
    return outcome;
}

ServiceIteratePolicyExecutor::Step
ServiceIteratePolicyExecutor::attemptOnce(ICandidateServiceFinder& candidates, ExecutionDelegate const& attempt,
                                          std::string const& verb, Token const& callToken,
                                          std::shared_ptr<IServiceResponse>& lastResponse) const
{
    try {
        // A CommunicationsError or cancellation thrown by next is handled below, just like one
        // thrown by the attempt.
        CandidateService const candidate = candidates.next(callToken);
        if (!candidate.service)
            return Step::NoCandidateLeft;
        // lastResponse is replaced on every answered attempt; a later failure leaves the previous
        // answer in place for finish.
        lastResponse = attempt(candidate.service, candidate.isLocalDc, callToken);
        // When the rule does not allow moving on, the answer is final and the current candidate is
        // reported as a success.
        if (mayMoveOnAfterAnswer(verb, lastResponse->getHttpStatus(), shouldRetry(lastResponse)))
            return Step::NextAttempt;
        candidates.succeededWithCurrentCandidate();
        return Step::Final;
    } catch (VNT::Cancellation::OperationCancelledException const& error) {
        logCaught(error);
        // Only a cancellation of the call itself stops the loop; any other cancellation is weighed
        // like a communications failure.
        if (callToken.isCancelled())
            return Step::Cancelled;
        if (!mayMoveOnAfterFailure(verb, error))
            throw;
        return Step::NextAttempt;
    } catch (CommunicationsError const& error) {
        logCaught(error);
        if (!mayMoveOnAfterFailure(verb, error))
            throw;
        return Step::NextAttempt;
    }
}

void ServiceIteratePolicyExecutor::logCaught(std::exception const& error) const
{
    VNT::LibraryLogger::LogMessage(m_logger, __FILE__, __LINE__, "attemptOnce", ILogger::Debug,
                                   "Caught exception: ", error.what());
}

std::shared_ptr<IServiceResponse> ServiceIteratePolicyExecutor::finish(Outcome const& outcome,
                                                                       Token const& callToken) const
{
    // The log line prefers cancellation, then used-up attempts, then running out of candidates.
    if (callToken.isCancelled())
        logDebug(__func__, "Operation was cancelled.");
    else if (outcome.attemptsUsedUp)
        logDebug(__func__, "maxRetries was reached.");
    else
        logDebug(__func__, "Failure from all servers.");
    if (!outcome.lastResponse) {
        // With no answer at all, a cancelled call throws the cancellation instead of a
        // CommunicationsError.
        callToken.throwExceptionIfCancelled();
        logDebug(__func__, "Throwing exception since no server responded.");
        throw CommunicationsError("No IServiceResponse from any servers.");
    }
    logDebug(__func__, "Returning last response from a server.");
    return outcome.lastResponse;
}

void ServiceIteratePolicyExecutor::logDebug(char const* function, char const* message) const
{
    VNT::LibraryLogger::LogMessage(m_logger, __FILE__, __LINE__, function, ILogger::Debug, message);
}

} // namespace VNT::ClientCommunications
