// The gateway request client over a scripted gateway: how a request of the
// first-revision interface becomes a service request, how answers and
// failures come back as codes, and that per-request inputs do not leak into
// the next request.
#include "ZVServiceGatewayHttpClient.h"
#include "CancellationExceptions.h"
#include "CommunicationsError.h"
#include "Service.h"
#include "ServiceRequestFactory.h"
#include "StreamServiceResponse.h"
#include "StringServiceResponse.h"
#include "TraceFileFixture.h"
#include "ZVIOBuffer.h"
#include "ZVSyncDataSources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace VNT::ClientCommunications;

// What ScriptedGateway::record copies out of each service request, so tests can compare it with
// what the client was told to send. timeoutMicros is the count of the request's communications
// timeout, which the tests read as microseconds: a 7 second timeout shows as 7'000'000.
struct SentRequest
{
    std::string verb;
    std::string url;
    std::map<std::string, std::string> headers;
    long long timeoutMicros = 0;
    int maxRetries = 0;
    // hasBody tells a request with no body reader apart from one whose reader yields nothing; body
    // is empty in both cases.
    bool hasBody = false;
    std::string body;
    // True when the client went through CallForStream rather than CallForString.
    bool streamed = false;
};

// Collects every byte of a reader, starting from its beginning.
std::string drain(ISyncReader& reader)
{
    std::string bytes;
    // Rewinding first lets a reader the client has already consumed still yield its whole content.
    reader.reset();
    // The loop reads in seven-byte pieces and ends on the first read that returns zero, so
    // "a=1&b=2" takes one full read and then one empty read.
    unsigned char piece[7];
    while (unsigned long const got = reader.read(piece, sizeof piece))
        bytes.append(reinterpret_cast<char const*>(piece), got);
    return bytes;
}

// Answers every call with the scripted status, fields and body (or throws
// what `failure` throws), and records what each request carried.
class ScriptedGateway final : public IServiceGateway
{
public:
    std::shared_ptr<IStringServiceResponse> CallForString(std::shared_ptr<IServiceRequest> request,
                                                          VNT::Cancellation::Token) override
    {
        // record runs before any response is built and may throw the scripted failure, so a failed
        // call still appears in sent.
        record(*request, false);
        return std::make_shared<StringServiceResponse>(response(), body);
    }

    std::shared_ptr<IStreamServiceResponse> CallForStream(std::shared_ptr<IServiceRequest> request,
                                                          std::shared_ptr<ISyncWriter> writer,
                                                          VNT::Cancellation::Token) override
    {
        record(*request, true);
        // Above 299 the body travels inside the response and the writer is never started. For 200
        // to 299 the body goes through the writer and the response body is empty. The tests still
        // expect the processor to receive the body in both cases.
        if (status > 299)
            return std::make_shared<StreamServiceResponse>(response(), body);
        writer->start();
        writer->write(reinterpret_cast<unsigned char const*>(body.data()), body.size());
        writer->end();
        return std::make_shared<StreamServiceResponse>(response(), "");
    }

    int status = 200;
    ServiceResponse::HeaderFields fields;
    std::string body;
    // When set, this runs after the request is recorded, and whatever it throws leaves the Call
    // method.
    std::function<void()> failure;
    // One entry per call, in call order; tests read back() for the latest request.
    std::vector<SentRequest> sent;

private:
    void record(IServiceRequest& request, bool streamed)
    {
        SentRequest seen;
        seen.verb = request.getHttpVerb();
        seen.url = request.getRelativeUrl();
        // Headers go into a map, so a later field with the same name replaces an earlier one.
        request.getAllHeaderFields(
            [&](std::string const& name, std::string const& value) { seen.headers[name] = value; });
        seen.timeoutMicros = request.getCommunicationsTimeout().count();
        seen.maxRetries = request.getMaxRetries();
        if (auto const reader = request.getBodyReader()) {
            seen.hasBody = true;
            seen.body = drain(*reader);
        }
        seen.streamed = streamed;
        sent.push_back(seen);
        if (failure)
            failure();
    }

    // The response is built afresh from the current status and fields on every call, so changing
    // them between requests takes effect at once.
    ServiceResponse response()
    {
        ServiceDto record;
        record.endpointUrl = "https://print.example.com:9443/api";
        return ServiceResponse(status, Service::Create(record), fields);
    }
};

class GatewayClientTest : public testing::Test
{
protected:
    // The client holds this same gateway, so a test scripts the gateway and reads back its sent
    // list.
    std::shared_ptr<ScriptedGateway> m_gateway = std::make_shared<ScriptedGateway>();
    ZVServiceGatewayHttpClient m_client{m_gateway, ServiceRequestFactory::CreateInstance("id", "name", "dc")};
};

// The stored base gains a leading slash and loses a trailing one, and "/" or "" is stored as "".
// The URL is the base, then one slash, then the path without its leading slash. An empty path
// gives the base alone. For example, "api/" with "/jobs" stores "/api" and sends "/api/jobs".
TEST_F(GatewayClientTest, JoinsTheNormalisedBaseUrlAndThePath)
{
    struct Case
    {
        char const* base;
        char const* path;
        char const* kept;
        char const* url;
    };
    for (Case const& c : {Case{.base = "/", .path = "jobs", .kept = "", .url = "/jobs"},
                          Case{.base = "api/", .path = "/jobs", .kept = "/api", .url = "/api/jobs"},
                          Case{.base = "/api", .path = "jobs?x=1", .kept = "/api", .url = "/api/jobs?x=1"},
                          Case{.base = "/api/v2/", .path = "", .kept = "/api/v2", .url = "/api/v2"},
                          Case{.base = "", .path = "jobs", .kept = "", .url = "/jobs"}}) {
        m_client.SetBaseURL(c.base);
        EXPECT_EQ(m_client.GetBaseURL(), c.kept) << c.base;
        m_client.DoRequest("GET", c.path);
        EXPECT_EQ(m_gateway->sent.back().url, c.url) << c.base << " + " << c.path;
    }
}

// Every setting made before a request applies to that request only. The second request has no
// Connection: close, no X-Job, the default 15 second timeout and no body.
TEST_F(GatewayClientTest, CarriesTheRequestInputsOnceThenFallsBackToDefaults)
{
    unsigned char const* body = reinterpret_cast<unsigned char const*>("a=1&b=2");
    ZVSyncMemoryReader reader(body, 7);
    m_client.SetDisconnectAfterNextRequest(true)
        .SetTimeoutInSecondsForNextRequest(7)
        .SetRequestBodyProvider(&reader)
        .AddRequestHeader("X-Job", "first")
        .AddRequestHeader("x-job", "second");
    EXPECT_EQ(m_client.DoRequest("POST", "/submit"), 0UL);
    EXPECT_EQ(m_client.DoRequest("GET", "/status"), 0UL);

    ASSERT_EQ(m_gateway->sent.size(), 2U);
    SentRequest const& first = m_gateway->sent[0];
    EXPECT_EQ(first.verb, "POST");
    EXPECT_EQ(first.headers.at("Connection"), "close");
    EXPECT_EQ(first.headers.at("X-Job"), "second");
    EXPECT_EQ(first.headers.count("x-job"), 0U);
    EXPECT_EQ(first.timeoutMicros, 7'000'000);
    // With disconnect-after set, the request also carries a maxRetries of 1.
    EXPECT_EQ(first.maxRetries, 1);
    EXPECT_EQ(first.body, "a=1&b=2");
    EXPECT_FALSE(first.streamed);

    SentRequest const& second = m_gateway->sent[1];
    EXPECT_EQ(second.headers.count("Connection"), 0U);
    EXPECT_EQ(second.headers.count("X-Job"), 0U);
    EXPECT_EQ(second.timeoutMicros, 15'000'000);
    EXPECT_FALSE(second.hasBody);
}

// A status from 200 to 299 gives 0 and any other gives 108, including 304. GetResponseCode still
// reports the raw status, and every body reaches the processor.
TEST_F(GatewayClientTest, GivesTheStatusAsACodeAndHandsEveryBodyToTheProcessor)
{
    struct Case
    {
        int status;
        unsigned long result;
    };
    for (Case const& c : {Case{200, 0}, Case{204, 0}, Case{299, 0}, Case{304, 108}, Case{404, 108}, Case{500, 108}}) {
        m_gateway->status = c.status;
        m_gateway->body = "body of " + std::to_string(c.status);
        // Lookup ignores case, and when two fields differ only in case it returns the first one.
        m_gateway->fields = {{"ETag", "\"v1\""}, {"X-Trace", "a"}, {"x-trace", "b"}};
        // A fresh buffer each round, so the body comparison sees only this round's bytes.
        ZVIOBuffer buffer(16, 64);
        ZVSyncMemoryWriter writer(buffer);
        m_client.SetResponseBodyProcessor(&writer);

        EXPECT_EQ(m_client.DoRequest("GET", "/file"), c.result) << c.status;
        EXPECT_EQ(m_client.GetResponseCode(), static_cast<unsigned long>(c.status));
        EXPECT_EQ(m_client.GetIOErrorCode(), 0UL);
        EXPECT_EQ(std::string(reinterpret_cast<char const*>(buffer.data()), buffer.length()), m_gateway->body);
        std::string value;
        EXPECT_TRUE(m_client.GetResponseHeader("etag", value));
        EXPECT_EQ(value, "\"v1\"");
        EXPECT_TRUE(m_client.GetResponseHeader("X-TRACE", value));
        EXPECT_EQ(value, "a") << "the answer's first of two same-named fields";
        // With a body processor set, the client uses CallForStream.
        EXPECT_TRUE(m_gateway->sent.back().streamed);
    }
}

// Any exception from the gateway gives 11, both as the result and as the IO error code. It also
// sets the response code to 0 and drops the previous answer's header fields.
TEST_F(GatewayClientTest, ReportsEveryGatewayFailureAsAConnectionFailure)
{
    std::vector<std::function<void()>> const failures = {
        [] { throw CommunicationsError("no service answered"); },
        [] { throw VNT::Cancellation::TimeoutException("timed out"); },
        [] { throw std::runtime_error("token refused"); },
    };
    for (auto const& failure : failures) {
        m_gateway->status = 200;
        m_gateway->fields = {{"ETag", "\"old\""}};
        m_gateway->failure = nullptr;
        // A successful request comes first, so the failure has earlier fields to clear.
        ASSERT_EQ(m_client.DoRequest("GET", "/a"), 0UL);

        m_gateway->failure = failure;
        // A failing request still uses up the one-shot inputs: the request after it carries
        // neither X-Once nor the 3 second timeout.
        m_client.AddRequestHeader("X-Once", "1").SetTimeoutInSecondsForNextRequest(3);
        EXPECT_EQ(m_client.DoRequest("GET", "/b"), 11UL);
        EXPECT_EQ(m_client.GetIOErrorCode(), 11UL);
        EXPECT_EQ(m_client.GetResponseCode(), 0UL);
        // Starting with "stale" shows that a failed lookup also empties the out value.
        std::string value = "stale";
        EXPECT_FALSE(m_client.GetResponseHeader("ETag", value)) << "the previous answer's fields are gone";
        EXPECT_EQ(value, "");

        m_gateway->failure = nullptr;
        EXPECT_EQ(m_client.DoRequest("GET", "/c"), 0UL);
        EXPECT_EQ(m_gateway->sent.back().headers.count("X-Once"), 0U);
        EXPECT_EQ(m_gateway->sent.back().timeoutMicros, 15'000'000);
    }
}

// A server's text inside a failure reaches the trace as one escaped, short
// line: it can neither forge a record of its own nor flood the file.
class GatewayClientTraceTest : public zvtest::TraceFileTest
{
protected:
    std::shared_ptr<ScriptedGateway> m_gateway = std::make_shared<ScriptedGateway>();
    ZVServiceGatewayHttpClient m_client{m_gateway, ServiceRequestFactory::CreateInstance("id", "name", "dc")};
};

TEST_F(GatewayClientTraceTest, AHostileFailureTextStaysOneEscapedShortLine)
{
    // The text holds CR LF, then a line shaped like a trace record, then 100000 z's.
    m_gateway->failure = [] {
        throw std::runtime_error("refused\r\n[FATAL][2026-01-01 00:00:00.000] forged\n" + std::string(100000, 'z'));
    };
    EXPECT_EQ(m_client.DoRequest("POST", "/a"), 11UL);
    // Flushing first makes sure lines() sees the failure line.
    ZVTrace::forceFlush();

    std::vector<zvtest::TraceLine> const traced = lines();
    auto const failed = std::find_if(traced.begin(), traced.end(), [](zvtest::TraceLine const& line) {
        return line.message.find(" failed:") != std::string::npos;
    });
    ASSERT_NE(failed, traced.end());
    EXPECT_EQ(failed->level, "ERROR");
    // The control characters appear as backslash escapes, so the forged record stays inside the
    // ERROR message.
    EXPECT_NE(failed->message.find("failed:refused\\r\\n[FATAL][2026-01-01 00:00:00.000] forged\\nzzz"),
              std::string::npos)
        << failed->message;
    // The text is cut short and reports its full length: 9 bytes of "refused\r\n", plus 40 for the
    // forged line and its newline, plus 100000 z's, gives 100049.
    EXPECT_NE(failed->message.find("... (100049 bytes)"), std::string::npos) << failed->message;
    EXPECT_LT(failed->message.size(), 1024u);
    // No traced line starts with "forged", so the embedded newline did not open a line of its own.
    for (zvtest::TraceLine const& line : traced)
        EXPECT_EQ(line.message.rfind("forged", 0), std::string::npos) << line.message;
}

} // namespace
