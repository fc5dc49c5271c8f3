/*
 * Tests RequestExecutionDelegate by handing it a scripted send in place of a real HTTP call.
 * ScriptedSends builds the ServiceCall the delegate invokes: at each send it records the request's
 * fields and the gateway it was given, then answers with the next scripted status.
 * CountingGatewayFactory records the service id of each gateway it makes. RenewingAuthenticator
 * issues numbered bearer values and allows a set number of renewals. runOnce wires these together
 * for one call and captures every send, the fields left on the request afterwards and the final
 * status. The tests cover retries on refused credentials, the per-attempt SF- fields and their
 * removal, fields set by the caller, attempt numbering across copies, and a send that throws.
 */
#include "RequestExecutionDelegate.h"
#include "Base64.h"
#include "ClientAuthenticator.h"
#include "EmptyAuthenticator.h"
#include "RequestTestSupport.h"
#include "Service.h"
#include "ServiceRequest.h"
#include "ServiceRequestFactory.h"
#include "StringServiceResponse.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <stdexcept>
#include <vector>

namespace {

using namespace VNT::ClientCommunications;
using VNT::Cancellation::Token;
using Fields = std::map<std::string, std::string>;
using requesttest::fieldsOf;

// The name "v1-service" and namespace "ns" set here are what the SF-Destination-Service-Name and
// -Namespace checks expect, and the id becomes SF-Destination-Service-Id.
std::shared_ptr<IService> service(std::string const& id)
{
    ServiceDto record;
    record.id = id;
    record.serviceName = "v1-service";
    record.serviceNamespace = "ns";
    record.endpointUrl = "https://host/" + id;
    return Service::Create(record);
}

// Answers each send with the next scripted status and keeps the fields the
// request carried at that moment.
class ScriptedSends
{
public:
    explicit ScriptedSends(std::deque<int> statuses) : m_statuses(std::move(statuses)) {}

    ServiceCall call(std::shared_ptr<IServiceRequest> request)
    {
        // Capturing this ties the returned call to this ScriptedSends, so it must outlive every
        // call of the delegate. The shared request is the same object the delegate edits, so
        // fieldsOf sees exactly the fields present at that send.
        return [this, request](std::shared_ptr<IServiceGateway> gateway, Token) -> std::shared_ptr<IServiceResponse> {
            // Raw pointers are kept only to compare gateway identities between attempts.
            gateways.push_back(gateway.get());
            sent.push_back(fieldsOf(*request));
            // An empty script makes the send throw, which
            // AFailingSendPassesThroughAndLeavesNoScopedField relies on.
            if (m_statuses.empty())
                throw std::runtime_error("no answer scripted");
            int const status = m_statuses.front();
            m_statuses.pop_front();
            // Only the status matters to the delegate's decisions here, so the response carries a
            // null second argument, no third and an empty body.
            return std::make_shared<StringServiceResponse>(ServiceResponse(status, nullptr, {}), "");
        };
    }

    std::vector<Fields> sent;
    std::vector<IServiceGateway*> gateways;

private:
    std::deque<int> m_statuses;
};

// The scripted call never uses the gateway, so this one only needs to be a distinct object for
// each Create; both calls just return null.
class NullGateway : public IServiceGateway
{
public:
    std::shared_ptr<IStringServiceResponse> CallForString(std::shared_ptr<IServiceRequest>, Token) override
    {
        return nullptr;
    }
    std::shared_ptr<IStreamServiceResponse> CallForStream(std::shared_ptr<IServiceRequest>,
                                                          std::shared_ptr<ISyncWriter>, Token) override
    {
        return nullptr;
    }
};

class CountingGatewayFactory : public IHttpClientServiceGatewayFactory
{
public:
    std::shared_ptr<IServiceGateway> Create(std::shared_ptr<IService> service) override
    {
        // One entry is pushed per gateway made, which lets a test check one gateway per attempt
        // and for which service.
        services.push_back(service->getId());
        return std::make_shared<NullGateway>();
    }
    std::vector<std::string> services;
};

// Hands out "Bearer 1", then "Bearer 2"... and has fresh credentials the
// number of times it is told.
class RenewingAuthenticator : public IAuthenticator
{
public:
    explicit RenewingAuthenticator(int renewals) : m_renewals(renewals) {}
    void AddAuthentication(std::shared_ptr<IServiceRequest> request, std::shared_ptr<IService>, Token) override
    {
        // Pre-increment makes the first value "Bearer 1", and each renewal goes through here for
        // the next number.
        request->addHeader("Authorization", "Bearer " + std::to_string(++m_issued));
    }
    bool AddFreshAuthentication(std::shared_ptr<IServiceRequest> request, std::shared_ptr<IService> service,
                                Token token) override
    {
        // Post-decrement: with renewals = 1, the first call tests 1 <= 0 (false) and renews,
        // leaving 0; the second tests 0 <= 0 and refuses.
        if (m_renewals-- <= 0)
            return false;
        AddAuthentication(std::move(request), std::move(service), std::move(token));
        return true;
    }

private:
    int m_renewals;
    int m_issued = 0;
};

// The secret holds a colon, so the Basic test shows the id:secret join keeps the secret whole.
class FixedCredentials : public IClientCredentials
{
public:
    std::string getName() override { return "name"; }
    std::string getId() override { return "client-id"; }
    std::string getSecret() override { return "s3cr:et"; }
};

struct DelegateRun
{
    std::vector<Fields> sent;
    // The request's fields after the delegate returns, used to check which scoped fields were
    // removed.
    Fields after;
    int status = 0;
};

// Every run gets fresh sends and a fresh factory and makes one delegate call for service "svc-1".
// isLocalDc defaults to true.
DelegateRun runOnce(std::shared_ptr<IServiceRequest> const& request, std::shared_ptr<IAuthenticator> authenticator,
                    std::deque<int> statuses, bool isLocalDc = true)
{
    ScriptedSends sends(std::move(statuses));
    RequestExecutionDelegate delegate(request, std::make_shared<CountingGatewayFactory>(), std::move(authenticator),
                                      sends.call(request));
    DelegateRun run;
    // Any retry happens inside this single call: the scripted 401-then-200 cases record two sends
    // from it.
    run.status = delegate(service("svc-1"), isLocalDc, Token::none())->getHttpStatus();
    run.sent = sends.sent;
    run.after = fieldsOf(*request);
    return run;
}

TEST(ClientAuthenticator, BasicCredentialsDecodeToIdColonSecret)
{
    // The request already carries a bearer value so the test can show that it is replaced by a
    // Basic one.
    auto const request = ServiceRequest::Create("POST", "/v1/auth/clients/servicetokens", "1");
    request->addHeader("Authorization", "Bearer old");
    ClientAuthenticator authenticator(std::make_shared<FixedCredentials>());
    authenticator.AddAuthentication(request, nullptr, Token::none());
    std::string const field = request->getHeader("Authorization");
    // rfind at position 0 only matches at the start, so this is a prefix test; substr(6) then
    // skips "Basic ".
    ASSERT_EQ(field.rfind("Basic ", 0), 0u) << field;
    EXPECT_EQ(VNT::Base64::decode(field.substr(6)), "client-id:s3cr:et");
    // Fixed credentials have nothing fresh to offer, which is why the first case below returns its
    // 401 after a single send.
    EXPECT_FALSE(authenticator.AddFreshAuthentication(request, nullptr, Token::none()));
}

TEST(RequestExecutionDelegate, RefusedCredentialsAreRetriedOnlyWhenTheAuthenticatorHasFreshOnes)
{
    struct Case
    {
        char const* title;
        std::shared_ptr<IAuthenticator> authenticator;
        std::deque<int> statuses;
        int status;
        // A case names the authenticator and the statuses the sends answer with. The expected
        // outcome is the final status and one authorization per send.
        std::vector<std::string> authorizations; // per send; "" for none
    } const cases[] = {
        {.title = "basic credentials: a 401 is returned at once",
         .authenticator = std::make_shared<ClientAuthenticator>(std::make_shared<FixedCredentials>()),
         .statuses = {401},
         .status = 401,
         .authorizations = {"Basic " + VNT::Base64::encode("client-id:s3cr:et")}},
        {.title = "no authentication: a 403 is returned unchanged",
         .authenticator = std::make_shared<EmptyAuthenticator>(),
         .statuses = {403},
         .status = 403,
         .authorizations = {""}},
        {.title = "fresh credentials after a 401: one more send",
         .authenticator = std::make_shared<RenewingAuthenticator>(5),
         .statuses = {401, 200},
         .status = 200,
         .authorizations = {"Bearer 1", "Bearer 2"}},
        {.title = "a second refusal is returned unchanged",
         .authenticator = std::make_shared<RenewingAuthenticator>(5),
         .statuses = {403, 401},
         .status = 401,
         .authorizations = {"Bearer 1", "Bearer 2"}},
        {.title = "other statuses are not retried here",
         .authenticator = std::make_shared<RenewingAuthenticator>(5),
         .statuses = {503},
         .status = 503,
         .authorizations = {"Bearer 1"}},
    };
    for (auto const& c : cases) {
        // A new request per case keeps one case's fields out of the next.
        auto const request = ServiceRequest::Create("GET", "/x", "1");
        DelegateRun const run = runOnce(request, c.authenticator, c.statuses);
        EXPECT_EQ(run.status, c.status) << c.title;
        ASSERT_EQ(run.sent.size(), c.authorizations.size()) << c.title;
        for (std::size_t i = 0; i < run.sent.size(); ++i) {
            auto const found = run.sent[i].find("Authorization");
            // A send without an Authorization field is compared as "", matching the
            // EmptyAuthenticator case.
            EXPECT_EQ(found == run.sent[i].end() ? "" : found->second, c.authorizations[i]) << c.title;
        }
    }
}

TEST(RequestExecutionDelegate, EachSendIsMarkedAndEveryScopedFieldIsGoneAfterwards)
{
    auto const request = ServiceRequest::Create("GET", "/x", "1");
    // One renewal allows exactly one resend after the 401. isLocalDc false shows up as "false" in
    // the local-DC field.
    DelegateRun const run = runOnce(request, std::make_shared<RenewingAuthenticator>(1), {401, 200}, false);
    ASSERT_EQ(run.sent.size(), 2u);
    // Each attempt gets its own request id of 36 characters, while SF-Root-Attempt counts 1 and
    // then 2.
    EXPECT_NE(run.sent[0].at("SF-Request-Id"), run.sent[1].at("SF-Request-Id"));
    EXPECT_EQ(run.sent[0].at("SF-Request-Id").size(), 36u);
    EXPECT_EQ(run.sent[0].at("SF-Root-Attempt"), "1");
    EXPECT_EQ(run.sent[1].at("SF-Root-Attempt"), "2");
    for (auto const& sent : run.sent) {
        EXPECT_EQ(sent.at("SF-Destination-Service-Id"), "svc-1");
        EXPECT_EQ(sent.at("SF-Destination-Service-Name"), "v1-service");
        EXPECT_EQ(sent.at("SF-Destination-Service-Namespace"), "ns");
        EXPECT_EQ(sent.at("SF-Destination-Service-Is-Local-DC"), "false");
    }
    // After the call only the last issued authorization and Contract-Version remain: every SF-
    // field added per attempt has been taken off.
    EXPECT_EQ(run.after, (Fields{{"Authorization", "Bearer 2"}, {"Contract-Version", "1"}}));
}

TEST(RequestExecutionDelegate, FieldsTheCallerSetAreKeptForEveryAttemptAndLeftInPlace)
{
    auto const request = ServiceRequestFactory::CreateInstance("c", "n", "d")->Create("GET", "/x", "1");
    // Fields the caller set beforehand must win over the ones the delegate would add.
    request->addHeader("SF-Destination-Service-Id", "chosen-by-caller");
    request->addHeader("SF-Request-Id", "caller-request");
    Fields const before = fieldsOf(*request);
    DelegateRun const run = runOnce(request, std::make_shared<EmptyAuthenticator>(), {200});
    ASSERT_EQ(run.sent.size(), 1u);
    EXPECT_EQ(run.sent[0].at("SF-Destination-Service-Id"), "chosen-by-caller");
    EXPECT_EQ(run.sent[0].at("SF-Request-Id"), "caller-request");
    EXPECT_EQ(run.sent[0].at("SF-Root-Attempt"), "1");
    // Equality with the snapshot shows the caller's fields were neither changed nor removed
    // afterwards.
    EXPECT_EQ(run.after, before);
}

// The attempt counter goes on across the executor's calls of one delegate
// (a copy carries it), and one gateway is made per attempt, for the
// service given.
TEST(RequestExecutionDelegate, AttemptsAreNumberedAcrossTheCallsOfOneDelegate)
{
    auto const request = ServiceRequest::Create("GET", "/x", "1");
    ScriptedSends sends({503, 200});
    auto const factory = std::make_shared<CountingGatewayFactory>();
    // The 503 is not retried inside the first call, because EmptyAuthenticator offers no fresh
    // credentials, so the second send comes from the copy.
    RequestExecutionDelegate delegate(request, factory, std::make_shared<EmptyAuthenticator>(), sends.call(request));
    delegate(service("a"), true, Token::none());
    RequestExecutionDelegate copy = delegate;
    copy(service("b"), false, Token::none());
    ASSERT_EQ(sends.sent.size(), 2u);
    // "2" proves the copy took over the attempt counter from the original rather than starting
    // again at 1.
    EXPECT_EQ(sends.sent[1].at("SF-Root-Attempt"), "2");
    EXPECT_EQ(factory->services, (std::vector<std::string>{"a", "b"}));
    // Different addresses show each attempt got its own gateway.
    EXPECT_NE(sends.gateways[0], sends.gateways[1]);
}

TEST(RequestExecutionDelegate, AFailingSendPassesThroughAndLeavesNoScopedField)
{
    auto const request = ServiceRequest::Create("GET", "/x", "1");
    ScriptedSends sends({});
    RequestExecutionDelegate delegate(request, std::make_shared<CountingGatewayFactory>(),
                                      std::make_shared<EmptyAuthenticator>(), sends.call(request));
    EXPECT_THROW(delegate(service("a"), true, Token::none()), std::runtime_error);
    // Even when the send throws, only the request's own Contract-Version is left: the scoped
    // fields are removed on the exception path too.
    EXPECT_EQ(fieldsOf(*request), (Fields{{"Contract-Version", "1"}}));
}

} // namespace
