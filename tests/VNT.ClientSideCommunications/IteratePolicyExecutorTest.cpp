// The executor: how many attempts a call makes, which statuses and errors
// move it to the next candidate, and how a call without any answer ends.
#include "CommunicationsError.h"
#include "ExponentialDelayRetryIteratorFactory.h"
#include "FailedServices.h"
#include "FailoverTestSupport.h"
#include "IStringServiceResponse.h"
#include "IterateAfterMaxFailuresPolicyCandidateFinderFactory.h"
#include "ResendRule.h"
#include "ServiceIteratePolicyExecutor.h"
#include "ServiceIteratePolicyFactory.h"
#include "ServiceRequest.h"

#include "../VNT.ZVCore/ZVCoreTestSupport.h"
#include "Cancellation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <thread>

namespace {

using namespace VNT::ClientCommunications;
using namespace std::chrono_literals;
using VNT::Cancellation::Token;

// Lower-cases a copy of the text byte by byte. The cast to unsigned char keeps std::tolower
// defined for bytes above 127. For example, "Server" and "SERVER" both become "server".
std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// An answer with a status and at most a "Server" field.
class ScriptedResponse : public IStringServiceResponse
{
public:
    // An empty server string stores no field, so an answer made by status(code) with no second
    // argument reports no Server header at all.
    ScriptedResponse(int status, std::shared_ptr<IService> service, std::string server)
        : m_status(status), m_service(std::move(service))
    {
        if (!server.empty())
            m_fields["server"] = server;
    }
    int getHttpStatus() override { return m_status; }
    std::shared_ptr<IService> getService() override { return m_service; }
    // The field name is lowered before lookup, but the stored value keeps its case. This is why
    // the two 404 rows whose Server values differ only in case can give different outcomes.
    bool hasHeaderField(std::string const& name) override { return m_fields.contains(lower(name)); }
    // at() throws std::out_of_range when the field is absent, so a caller checks hasHeaderField
    // first.
    std::string getHeaderField(std::string const& name) override { return m_fields.at(lower(name)); }
    void getAllHeaderFields(HeaderFieldVisitor visitor) override
    {
        for (auto const& [name, value] : m_fields)
            visitor(name, value);
    }
    std::string getBody() override { return {}; }

private:
    int m_status;
    std::shared_ptr<IService> m_service;
    // Keys are stored lower-cased, and std::map makes getAllHeaderFields visit them in sorted
    // order.
    std::map<std::string, std::string> m_fields;
};

// Chooses which exception a scripted attempt throws instead of returning a response. None returns
// the scripted status.
enum class Fault
{
    None,
    Communications,
    Timeout,
    Runtime,
    // The same failures after a connection was made for the request.
    ArrivedCommunications,
    ArrivedTimeout,
};

// One scripted outcome of an attempt. A default Answer is a 200 with no Server field and no fault,
// and every attempt past the end of a script gets one.
struct Answer
{
    int status = 200;
    std::string server{};
    Fault fault = Fault::None;
};

Answer status(int code, std::string server = {})
{
    return {.status = code, .server = std::move(server)};
}

// The status stays at its default of 200, which is never returned, because a faulted attempt
// throws before building a response.
Answer fault(Fault kind)
{
    return {.fault = kind};
}

// Fixture: a finder offering candidates a, b and c, and a failure registry built with 1 ms and 2
// ms delays and a one-minute span. It also holds a candidate factory given 1 and the registry.
// Tests that loop over cases build a fresh executor per case, so candidate state from one case is
// not inherited.
class IteratePolicyExecutorTest : public ::testing::Test
{
protected:
    // Answers the attempts in script order and records which service each
    // went to; a cancelled token ends an attempt as it ends a send.
    ExecutionDelegate scriptedAttempt(std::vector<Answer> script)
    {
        return [this, script = std::move(script)](std::shared_ptr<IService> service, bool, Token token) {
            // The index is read before the push, so the first attempt uses script[0]. The service
            // is recorded even when the token is already cancelled; this is why the cancellation
            // test counts one attempt.
            size_t const index = attempted.size();
            attempted.push_back(service->getId());
            // Runs before the answer is chosen, so a cancelled token throws
            // OperationCancelledException instead of any scripted fault or status.
            token.throwExceptionIfCancelled();
            // Attempts beyond the script get a plain 200. For example, script {503} gives 503 on a
            // and then 200 on b.
            Answer const answer = index < script.size() ? script[index] : Answer{};
            switch (answer.fault) {
            case Fault::Communications:
                throw CommunicationsError("refused");
            case Fault::Timeout:
                throw VNT::Cancellation::TimeoutException("Error 11.13");
            case Fault::Runtime:
                throw std::runtime_error("pin mismatch");
            // These throw the same error types wrapped in ArrivedFailure. The resend test expects
            // the wrapped forms to stop a POST, while the bare forms let it move on.
            case Fault::ArrivedCommunications:
                throw ArrivedFailure<CommunicationsError>("Error 11.5");
            case Fault::ArrivedTimeout:
                throw ArrivedFailure<VNT::Cancellation::TimeoutException>("Error 11.13");
            case Fault::None:
                break;
            }
            return std::shared_ptr<IServiceResponse>(
                std::make_shared<ScriptedResponse>(answer.status, service, answer.server));
        };
    }
    // The request targets "/x" with the given verb. A maxRetries of -1 is accepted, and the
    // retries test expects it to make no attempt.
    std::shared_ptr<IServiceRequest> request(int maxRetries, std::string const& verb = "GET")
    {
        auto made = ServiceRequest::Create(verb, "/x", "1");
        made->setMaxRetries(maxRetries);
        return made;
    }
    // Compares the whole message exactly. Records pile up across Execute calls unless a test
    // clears them.
    bool logged(std::string const& message) const
    {
        return std::any_of(logger->records.begin(), logger->records.end(),
                           [&](auto const& record) { return record.message == message; });
    }

    // One registry is shared by every executor in the fixture, so a failure marked in one case
    // persists. This is why the loops call succeeded for a, b and c before each case.
    std::shared_ptr<FailedServices> registry =
        std::make_shared<FailedServices>(std::make_shared<ExponentialDelayRetryIteratorFactory>(1ms, 2ms), 1min);
    std::shared_ptr<zvtest::RecordingLogger> logger = std::make_shared<zvtest::RecordingLogger>();
    std::shared_ptr<IterateAfterMaxFailuresPolicyCandidateFinderFactory> candidates =
        std::make_shared<IterateAfterMaxFailuresPolicyCandidateFinderFactory>(1, registry, logger);
    std::shared_ptr<zvtest::FixedFinder> finder =
        std::make_shared<zvtest::FixedFinder>(zvtest::makeServices({"a", "b", "c"}), ServiceList{});
    ServiceIteratePolicyExecutor executor{finder, candidates, logger};
    std::vector<std::string> attempted;
};

// A status of 0 means Execute is expected to throw. closing is the log line expected to end the
// call.
struct RetriesCase
{
    char const* name;
    int maxRetries;
    std::vector<Answer> script;
    std::vector<std::string> attempted;
    int status; // 0: no answer
    char const* closing;
};

TEST_F(IteratePolicyExecutorTest, MakesMaxRetriesPlusOneAttemptsAtMost)
{
    // maxRetries N allows at most N+1 attempts, each on the next candidate. With the largest int,
    // three candidates run out first: 503, 502 and 504 from a, b and c return the last one, 504,
    // and log the all-servers line.
    RetriesCase const cases[] = {
        {"-1 makes no attempt", -1, {}, {}, 0, "maxRetries was reached."},
        {"0 makes one attempt", 0, {status(503)}, {"a"}, 503, "maxRetries was reached."},
        {"1 makes two attempts on two candidates",
         1,
         {status(503), status(503)},
         {"a", "b"},
         503,
         "maxRetries was reached."},
        {"the default runs out of candidates first",
         2147483647,
         {status(503), status(502), status(504)},
         {"a", "b", "c"},
         504,
         "Failure from all servers."},
    };
    for (RetriesCase const& c : cases) {
        attempted.clear();
        logger->records.clear();
        for (char const* id : {"a", "b", "c"})
            registry->succeeded(id);
        // A new candidate factory per case, so the shared candidate and its counts start empty.
        ServiceIteratePolicyExecutor fresh{
            finder, std::make_shared<IterateAfterMaxFailuresPolicyCandidateFinderFactory>(1, registry, logger), logger};
        std::shared_ptr<IServiceResponse> response;
        // When no attempt returns a response, the call throws CommunicationsError with the
        // no-response text rather than returning null.
        if (c.status == 0) {
            try {
                fresh.Execute(request(c.maxRetries), Token::none(), scriptedAttempt(c.script));
                ADD_FAILURE() << c.name << ": no exception";
            } catch (CommunicationsError const& error) {
                EXPECT_STREQ(error.what(), "No IServiceResponse from any servers.") << c.name;
            }
        } else {
            response = fresh.Execute(request(c.maxRetries), Token::none(), scriptedAttempt(c.script));
            ASSERT_TRUE(response) << c.name;
            EXPECT_EQ(response->getHttpStatus(), c.status) << c.name;
            // When the attempts end on a status, the last response is returned rather than an
            // error.
            EXPECT_TRUE(logged("Returning last response from a server.")) << c.name;
        }
        // Comparing the lists checks both the number of attempts and that each one moved to the
        // next candidate in order.
        EXPECT_EQ(attempted, c.attempted) << c.name;
        EXPECT_TRUE(logged(c.closing)) << c.name;
    }
}

struct StatusCase
{
    // The answer to the first attempt. The second attempt is always scripted as a 200.
    Answer first;
    bool retried;
};

TEST_F(IteratePolicyExecutorTest, RetriesOnlyTheRetryStatusesAndA404OfAnAnnouncedMissingApplication)
{
    // Retried here: 408, 410, 500–504 and 507. A 404 moves on only with the exact-case Server
    // value in the first 404 row; the lower-case copy, another value or no field return the 404.
    // 505 and the other codes are returned as they are.
    StatusCase const cases[] = {
        {status(408), true},
        {status(410), true},
        {status(500), true},
        {status(501), true},
        {status(502), true},
        {status(503), true},
        {status(504), true},
        {status(507), true},
        {status(404, "Microsoft-IIS/10.0"), true},
        {status(404, "microsoft-iis/10.0"), false},
        {status(404, "other/1.0"), false},
        {status(404), false},
        {status(200), false},
        {status(302), false},
        {status(400), false},
        {status(401), false},
        {status(403), false},
        {status(505), false},
    };
    for (StatusCase const& c : cases) {
        attempted.clear();
        for (char const* id : {"a", "b", "c"})
            registry->succeeded(id);
        ServiceIteratePolicyExecutor fresh{
            finder, std::make_shared<IterateAfterMaxFailuresPolicyCandidateFinderFactory>(1, registry, logger), logger};
        // maxRetries 5 leaves room for a second attempt, so only the first answer decides whether
        // one happens.
        auto const response = fresh.Execute(request(5), Token::none(), scriptedAttempt({c.first, status(200)}));
        std::string const name = std::to_string(c.first.status) + " " + c.first.server;
        EXPECT_EQ(attempted.size(), c.retried ? 2u : 1u) << name;
        EXPECT_EQ(response->getHttpStatus(), c.retried ? 200 : c.first.status) << name;
    }
}

TEST_F(IteratePolicyExecutorTest, AFinalRefusalCountsAsSuccessForTheCandidate)
{
    // a answers 503 and b answers 403. The checks expect b to become the shared candidate with one
    // shared success, b to be absent from the failure registry, and a to be recorded in it. So a
    // 403 ends the call yet counts as the server working.
    auto const response = executor.Execute(request(5), Token::none(), scriptedAttempt({status(503), status(403)}));
    EXPECT_EQ(response->getHttpStatus(), 403);
    auto const shared = candidates->snapshot();
    EXPECT_EQ(shared.candidate.service->getId(), "b");
    EXPECT_EQ(shared.sharedSuccesses, 1);
    EXPECT_FALSE(registry->find("b").found);
    EXPECT_TRUE(registry->find("a").found);
}

TEST_F(IteratePolicyExecutorTest, TransportFailuresMoveOnButAPlainRuntimeErrorEndsTheCall)
{
    // A CommunicationsError or TimeoutException thrown before arrival counts as a failed
    // candidate. The next candidate's 200 is returned after two attempts.
    for (Fault const kind : {Fault::Communications, Fault::Timeout}) {
        attempted.clear();
        auto const response = executor.Execute(request(5), Token::none(), scriptedAttempt({fault(kind), status(200)}));
        EXPECT_EQ(response->getHttpStatus(), 200);
        EXPECT_EQ(attempted.size(), 2u);
    }
    attempted.clear();
    // A std::runtime_error propagates out of Execute right after the first attempt.
    EXPECT_THROW(executor.Execute(request(5), Token::none(), scriptedAttempt({fault(Fault::Runtime), status(200)})),
                 std::runtime_error);
    EXPECT_EQ(attempted.size(), 1u) << "kept as designed: no other endpoint is tried";
}

struct ResendCase
{
    char const* verb;
    Answer first;
    // True when the second candidate's 200 is expected.
    bool movedOn;
};

// A request that may have reached a server moves on only when its method
// may be repeated or the server said it did nothing with it.
TEST_F(IteratePolicyExecutorTest, ARequestThatMayHaveArrivedMovesOnOnlyWhenItsMethodOrTheServerAllows)
{
    // POST moves on after 503, 429 or a failure thrown before arrival. Other retry statuses and
    // arrived failures end POST and PATCH. GET moves on after 500 and an arrived timeout but
    // returns a 429. PUT, DELETE and HEAD move on after arrived failures and 502.
    ResendCase const cases[] = {
        {.verb = "POST", .first = status(503), .movedOn = true},
        {.verb = "POST", .first = status(429), .movedOn = true},
        {.verb = "POST", .first = status(500), .movedOn = false},
        {.verb = "POST", .first = status(502), .movedOn = false},
        {.verb = "POST", .first = status(504), .movedOn = false},
        {.verb = "POST", .first = status(404, "Microsoft-IIS/10.0"), .movedOn = false},
        {.verb = "PATCH", .first = status(408), .movedOn = false},
        {.verb = "POST", .first = fault(Fault::Communications), .movedOn = true},
        {.verb = "POST", .first = fault(Fault::Timeout), .movedOn = true},
        {.verb = "POST", .first = fault(Fault::ArrivedCommunications), .movedOn = false},
        {.verb = "POST", .first = fault(Fault::ArrivedTimeout), .movedOn = false},
        {.verb = "PATCH", .first = fault(Fault::ArrivedTimeout), .movedOn = false},
        {.verb = "GET", .first = status(500), .movedOn = true},
        {.verb = "GET", .first = status(429), .movedOn = false},
        {.verb = "GET", .first = fault(Fault::ArrivedTimeout), .movedOn = true},
        {.verb = "PUT", .first = fault(Fault::ArrivedCommunications), .movedOn = true},
        {.verb = "DELETE", .first = status(502), .movedOn = true},
        {.verb = "HEAD", .first = fault(Fault::ArrivedCommunications), .movedOn = true},
    };
    for (ResendCase const& c : cases) {
        attempted.clear();
        for (char const* id : {"a", "b", "c"})
            registry->succeeded(id);
        ServiceIteratePolicyExecutor fresh{
            finder, std::make_shared<IterateAfterMaxFailuresPolicyCandidateFinderFactory>(1, registry, logger), logger};
        // The fault appears as its enum number. For example, an ArrivedCommunications row is named
        // "POST 200 fault 4", since status defaults to 200 and the enumerators count from None as
        // 0.
        std::string const name = std::string(c.verb) + " " + std::to_string(c.first.status) + " fault " +
                                 std::to_string(static_cast<int>(c.first.fault));
        auto const execute = [&] {
            // maxRetries 1 allows exactly two attempts, so a case that moves on always ends on b.
            return fresh.Execute(request(1, c.verb), Token::none(), scriptedAttempt({c.first, status(200)}));
        };
        if (c.movedOn) {
            EXPECT_EQ(execute()->getHttpStatus(), 200) << name;
            EXPECT_EQ(attempted, (std::vector<std::string>{"a", "b"})) << name;
        } else if (c.first.fault == Fault::None) {
            EXPECT_EQ(execute()->getHttpStatus(), c.first.status) << name;
            EXPECT_EQ(attempted, std::vector<std::string>{"a"}) << name;
        } else {
            EXPECT_THROW(execute(), std::runtime_error) << name;
            EXPECT_EQ(attempted, std::vector<std::string>{"a"}) << name;
        }
    }
}

TEST(ResendRuleTest, OnlyTheIdempotentMethodsAreRepeatedWhateverTheServerMayHaveDone)
{
    // Matching is case-sensitive: "get" and "Put" are not idempotent, and neither is an empty
    // verb.
    for (char const* verb : {"GET", "HEAD", "PUT", "DELETE", "OPTIONS", "TRACE"})
        EXPECT_TRUE(isIdempotentMethod(verb)) << verb;
    for (char const* verb : {"POST", "PATCH", "CONNECT", "get", "Put", ""})
        EXPECT_FALSE(isIdempotentMethod(verb)) << verb;
    // A bare CommunicationsError lets even POST move on. Wrapping it in ArrivedFailure stops POST
    // but not GET.
    EXPECT_TRUE(mayMoveOnAfterFailure("POST", CommunicationsError("refused")));
    EXPECT_FALSE(mayMoveOnAfterFailure("POST", ArrivedFailure<CommunicationsError>("broke")));
    EXPECT_TRUE(mayMoveOnAfterFailure("GET", ArrivedFailure<CommunicationsError>("broke")));
}

TEST_F(IteratePolicyExecutorTest, EveryTransportFailureEndsWithTheCommunicationsError)
{
    // Three transport failures use up all three candidates. The call ends with CommunicationsError
    // even though the last failure was a timeout.
    EXPECT_THROW(executor.Execute(request(5), Token::none(),
                                  scriptedAttempt({fault(Fault::Communications), fault(Fault::Communications),
                                                   fault(Fault::Timeout)})),
                 CommunicationsError);
    EXPECT_EQ(attempted.size(), 3u);
    EXPECT_TRUE(logged("Throwing exception since no server responded."));
}

TEST_F(IteratePolicyExecutorTest, AnEmptySetGivesTheCommunicationsError)
{
    // The finder is replaced before the executor is built, because the fixture's executor keeps
    // the finder it was given.
    finder = std::make_shared<zvtest::FixedFinder>(ServiceList{}, ServiceList{});
    ServiceIteratePolicyExecutor empty{finder, candidates, logger};
    EXPECT_THROW(empty.Execute(request(5), Token::none(), scriptedAttempt({})), CommunicationsError);
    EXPECT_TRUE(attempted.empty());
    EXPECT_TRUE(logged("Failure from all servers."));
}

TEST_F(IteratePolicyExecutorTest, TheOverallTimeOutEndsAnUnansweredCallWithTheTimeOutException)
{
    auto const slow = request(5);
    // The 100 ms overall timeout is expected to cancel the token given to the attempt. hang polls
    // it every 5 ms, so the call should end well under 1 s with TimeoutException rather than the
    // CommunicationsError thrown afterwards.
    slow->setOverallTimeout(100ms);
    ExecutionDelegate const hang = [this](std::shared_ptr<IService> service, bool,
                                          Token token) -> std::shared_ptr<IServiceResponse> {
        attempted.push_back(service->getId());
        token.throwExceptionIfCancelled();
        while (!token.isCancelled())
            std::this_thread::sleep_for(5ms);
        throw CommunicationsError("refused");
    };
    auto const started = std::chrono::steady_clock::now();
    EXPECT_THROW(executor.Execute(slow, Token::none(), hang), VNT::Cancellation::TimeoutException);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    EXPECT_TRUE(logged("Operation was cancelled."));
}

TEST_F(IteratePolicyExecutorTest, AnAlreadyCancelledCallerEndsWithTheCancellation)
{
    VNT::Cancellation::TokenSource cancelled;
    cancelled.cancel();
    // maxRetries -1 makes no attempt, yet a cancelled caller still gets the cancellation rather
    // than CommunicationsError. With 5 retries, one attempt is recorded before the token check
    // throws.
    EXPECT_THROW(executor.Execute(request(-1), cancelled.getToken(), scriptedAttempt({})),
                 VNT::Cancellation::OperationCancelledException);
    EXPECT_THROW(executor.Execute(request(5), cancelled.getToken(), scriptedAttempt({})),
                 VNT::Cancellation::OperationCancelledException);
    EXPECT_EQ(attempted.size(), 1u) << "the cancelled send ends the call instead of moving on";
    EXPECT_TRUE(logged("Operation was cancelled."));
}

TEST(IteratePolicyFactoryTest, EachExecutorOfAPolicyHasItsOwnFailoverState)
{
    auto const registry =
        std::make_shared<FailedServices>(std::make_shared<ExponentialDelayRetryIteratorFactory>(1ms, 2ms), 1min);
    // The registry is shared by both policies, and no logger is given.
    ServiceIteratePolicyFactory policies(registry, nullptr);
    auto const finder = std::make_shared<zvtest::FixedFinder>(zvtest::makeServices({"a", "b"}), ServiceList{});
    // Two executors from one policy: the first gets 503 from a and moves to b. After a is marked
    // succeeded, the second starts at a again, so b was not carried over.
    for (auto const& policy :
         {policies.MakeIterateServiceAfterMaxFailuresPolicy(1), policies.MakeIndefinitelyStickyServicePolicy()}) {
        auto const first = policy->MakeExecutor(finder);
        auto const second = policy->MakeExecutor(finder);
        std::vector<std::string> ids;
        ExecutionDelegate const answer = [&](std::shared_ptr<IService> service, bool, Token) {
            ids.push_back(service->getId());
            // ids accumulates across both executors, so only the very first attempt overall
            // answers 503.
            int const code = ids.size() == 1 ? 503 : 200;
            return std::shared_ptr<IServiceResponse>(std::make_shared<ScriptedResponse>(code, service, ""));
        };
        auto const made = ServiceRequest::Create("GET", "/x", "1");
        first->Execute(made, Token::none(), answer);
        registry->succeeded("a");
        second->Execute(made, Token::none(), answer);
        EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "a"}))
            << "the second executor starts afresh on the first endpoint";
    }
}

} // namespace
