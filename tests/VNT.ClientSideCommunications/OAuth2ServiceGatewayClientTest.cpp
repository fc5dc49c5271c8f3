// The token client over a scripted gateway: the exact request it builds,
// and what each kind of answer becomes.
#include "OAuth2ServiceGatewayClient.h"
#include "OAuth2Exception.h"
#include "RootRequestMetaData.h"
#include "ServiceRequestFactory.h"
#include "ZVCoreTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace {

using namespace VNT::ClientCommunications;
using VNT::Cancellation::Token;

// Answers with a fixed status and body and no headers, so getHeaderField throws for any name.
class ScriptedResponse : public IStringServiceResponse
{
public:
    ScriptedResponse(int status, std::string body) : m_status(status), m_body(std::move(body)) {}

    int getHttpStatus() override { return m_status; }
    std::shared_ptr<IService> getService() override { return nullptr; }
    bool hasHeaderField(std::string const&) override { return false; }
    std::string getHeaderField(std::string const& name) override { throw std::out_of_range(name); }
    void getAllHeaderFields(HeaderFieldVisitor) override {}
    std::string getBody() override { return m_body; }

private:
    int m_status;
    std::string m_body;
};

// Keeps what each request carried when it was sent and answers as told.
class ScriptedGateway : public IServiceGateway
{
public:
    ScriptedGateway(int status, std::string body) : m_status(status), m_body(std::move(body)) {}

    // Everything is captured at the moment of sending: verb, URL, headers, the body as read, and
    // whether the token can be cancelled. Then the scripted answer is returned.
    std::shared_ptr<IStringServiceResponse> CallForString(std::shared_ptr<IServiceRequest> request,
                                                          Token token) override
    {
        verb = request->getHttpVerb();
        url = request->getRelativeUrl();
        request->getAllHeaderFields(
            [this](std::string const& name, std::string const& value) { headers[name] = value; });
        body = readBody(*request);
        tokenCancellable = token.isCancellable();
        return std::make_shared<ScriptedResponse>(m_status, m_body);
    }
    // Throwing here makes any use of the stream path fail the test, because the token client is
    // expected to call only CallForString.
    std::shared_ptr<IStreamServiceResponse> CallForStream(std::shared_ptr<IServiceRequest>,
                                                          std::shared_ptr<ISyncWriter>, Token) override
    {
        throw std::logic_error("tokens come as strings");
    }

    std::string verb;
    std::string url;
    std::map<std::string, std::string> headers;
    std::string body;
    bool tokenCancellable = false;

private:
    // The reader is reset first so reading starts at the body's beginning. The seven-byte buffer
    // makes any longer body span several reads before read returns 0.
    static std::string readBody(IServiceRequest& request)
    {
        std::string text;
        auto const reader = request.getBodyReader();
        unsigned char buffer[7];
        reader->reset();
        for (unsigned long got; (got = reader->read(buffer, sizeof buffer)) != 0;)
            text.append(reinterpret_cast<char const*>(buffer), got);
        return text;
    }

    int m_status;
    std::string m_body;
};

// Members are built in the order they are declared, so the logger exists before client is built
// with it.
struct Fixture
{
    // Requests get client id "client-1", a client name and datacenter "dc-1", and are posted to
    // the client token path.
    Fixture(int status, std::string answer)
        : gateway(std::make_shared<ScriptedGateway>(status, std::move(answer))),
          client(gateway, ServiceRequestFactory::CreateInstance("client-1", "print client", "dc-1"),
                 "/v1/auth/clients/servicetokens", logger)
    {
    }

    std::shared_ptr<zvtest::RecordingLogger> logger = std::make_shared<zvtest::RecordingLogger>();
    std::shared_ptr<ScriptedGateway> gateway;
    OAuth2ServiceGatewayClient client;
};

TEST(OAuth2ServiceGatewayClientTest, PostsTheGrantWithTheEncodedNameAndReadsTheToken)
{
    Fixture fixture(200, R"({"token_type":"Bearer","access_token":"abc","expires_in":600,"scope":"s"})");
    VNT::Cancellation::TokenSource const source;
    auto const meta = RootRequestMetaData::getInfrastructureMetaData("UpdateJwtToken");

    // The service name holds a space, '&', '=', '/' and '?', all of which need form encoding.
    OAuth2Token const token = fixture.client.GetToken("v1 a&b=c/d?e", meta, source.getToken());

    EXPECT_EQ(token.token_type, "Bearer");
    EXPECT_EQ(token.access_token, "abc");
    EXPECT_EQ(token.expires_in, 600u);
    EXPECT_EQ(token.scope, "s");
    ScriptedGateway const& sent = *fixture.gateway;
    EXPECT_EQ(sent.verb, "POST");
    EXPECT_EQ(sent.url, "/v1/auth/clients/servicetokens");
    // Each of those characters is percent-encoded: ' ' to %20, '&' to %26, '=' to %3D, '/' to %2F
    // and '?' to %3F.
    EXPECT_EQ(sent.body, "grant_type=client_credentials&servicename=v1%20a%26b%3Dc%2Fd%3Fe");
    EXPECT_EQ(sent.headers.at("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(sent.headers.at("Contract-Version"), "1");
    EXPECT_EQ(sent.headers.at("SF-Source-Client-Id"), "client-1");
    EXPECT_EQ(sent.headers.at("SF-Root-Request-Type"), "UpdateJwtToken");
    EXPECT_EQ(sent.headers.at("SF-Root-Request-Is-Infrastructure"), "true");
    // The source's token is cancellable, so this shows the client passed the caller's token on
    // rather than none.
    EXPECT_TRUE(sent.tokenCancellable);
}

TEST(OAuth2ServiceGatewayClientTest, AMissingFieldStaysEmptyAndABodyThatIsNotJsonThrows)
{
    Fixture partial(200, R"({"access_token":"abc"})");
    // Null metadata still yields a request, typed "ClientToService" as checked below.
    OAuth2Token const token = partial.client.GetToken("svc", nullptr, Token::none());
    EXPECT_EQ(token.access_token, "abc");
    // A field missing from the answer comes back as its empty value: expires_in reads 0.
    EXPECT_EQ(token.expires_in, 0u);
    EXPECT_EQ(partial.gateway->headers.at("SF-Root-Request-Type"), "ClientToService");

    Fixture garbage(200, "<html>ok</html>");
    EXPECT_THROW(garbage.client.GetToken("svc", nullptr, Token::none()), std::runtime_error);
}

// A 2xx answer that does not map: the error says where, and neither it nor
// the log holds any byte of the token.
TEST(OAuth2ServiceGatewayClientTest, AnAnswerThatDoesNotMapLeavesNoTokenByteInTheErrorOrTheLog)
{
    std::string const token = "eyJhbGciOiJSUzI1NiJ9.c2VjcmV0LXBheWxvYWQ.c2lnbmF0dXJl";
    // One answer has expires_in as a string, the wrong type; the other is valid JSON followed by
    // extra text. Both are 2xx answers that do not map.
    std::string const answers[] = {
        R"({"token_type":"Bearer","access_token":")" + token + R"(","expires_in":"x"})",
        R"({"token_type":"Bearer","access_token":")" + token + R"(","expires_in":600} trailing)",
    };
    for (std::string const& answer : answers) {
        Fixture fixture(200, answer);
        std::string what;
        try {
            fixture.client.GetToken("svc", nullptr, Token::none());
            ADD_FAILURE() << "no error for " << answer;
        } catch (std::runtime_error const& error) {
            what = error.what();
        }
        // The error must begin with "ERROR: ".
        EXPECT_EQ(what.rfind("ERROR: ", 0), 0u) << what;
        // Ten-byte pieces from the start, the middle (offset 21) and the end of the token must
        // appear neither in the error nor in any log record.
        for (std::string const& piece : {token.substr(0, 10), token.substr(21, 10), token.substr(token.size() - 10)}) {
            EXPECT_EQ(what.find(piece), std::string::npos) << what;
            for (auto const& record : fixture.logger->records)
                EXPECT_EQ(record.message.find(piece), std::string::npos) << record.message;
        }
    }
}

struct RefusalCase
{
    char const* name;
    int status;
    std::string body;
    // Set when an OAuth2Exception with this error code is expected.
    std::optional<std::string> oauth2Error; // none: a plain runtime error
    std::string what;
    // Set when the logged body differs from the raw body, after escaping and cutting.
    std::optional<std::string> loggedBody = std::nullopt; // none: the body as it came
};

class OAuth2RefusalTest : public testing::TestWithParam<RefusalCase>
{
};

TEST_P(OAuth2RefusalTest, ThrowsTheErrorAnswerOrNamesStatusAndBody)
{
    // The status and body from each case are what the scripted gateway answers with.
    Fixture fixture(GetParam().status, GetParam().body);
    try {
        fixture.client.GetToken("svc", nullptr, Token::none());
        FAIL() << "no exception";
    } catch (OAuth2Exception const& error) {
        ASSERT_TRUE(GetParam().oauth2Error);
        EXPECT_EQ(error.error, *GetParam().oauth2Error);
        EXPECT_EQ(error.what(), GetParam().what);
    } catch (std::runtime_error const& error) {
        EXPECT_FALSE(GetParam().oauth2Error);
        EXPECT_EQ(error.what(), GetParam().what);
    }
    // Every refusal logs one Error record naming the service, the status and the body; the last
    // record is the one checked.
    ASSERT_FALSE(fixture.logger->records.empty());
    auto const& logged = fixture.logger->records.back();
    EXPECT_EQ(logged.severity, VNT::LibraryLogger::ILogger::Error);
    EXPECT_EQ(logged.message, "Failed to get token for svc.  HTTP status: " + std::to_string(GetParam().status) +
                                  ", response body: " + GetParam().loggedBody.value_or(GetParam().body));
}

// In HostileLongPage, the raw body is 6 + 2 + 19 = 27 bytes before the run of 'x' plus 300 more,
// which gives 327 bytes in all. The first 27 + 229 = 256 bytes are kept, with CR and LF written as
// \r and \n, and then the full length is noted. In ErrorCodeWithALineBreak, JSON decodes the
// "\r\n" into real CR LF, and these come back escaped in both the code and the log. An empty
// "error" is treated like a missing one. Each case's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(
    Answers, OAuth2RefusalTest,
    testing::Values(RefusalCase{.name = "UnknownClient",
                                .status = 401,
                                .body = R"({"error":"invalid_client","error_description":"who?","error_uri":""})",
                                .oauth2Error = "invalid_client",
                                .what = "invalid_client"},
                    // Without an error code the status and the body say what happened.
                    RefusalCase{.name = "ErrorWithoutErrorField",
                                .status = 400,
                                .body = R"({"error_description":"bad"})",
                                .oauth2Error = std::nullopt,
                                .what = "OAuth2 request failed with response code 400 and response body "
                                        R"({"error_description":"bad"})"},
                    RefusalCase{.name = "EmptyErrorField",
                                .status = 401,
                                .body = R"({"error":""})",
                                .oauth2Error = std::nullopt,
                                .what = "OAuth2 request failed with response code 401 and response body "
                                        R"({"error":""})"},
                    RefusalCase{.name = "HtmlPage",
                                .status = 500,
                                .body = "<html><body>Internal Server Error</body></html>",
                                .oauth2Error = std::nullopt,
                                .what = "OAuth2 request failed with response code 500 and response body "
                                        "<html><body>Internal Server Error</body></html>"},
                    RefusalCase{.name = "HostileLongPage",
                                .status = 502,
                                .body = "<html>\r\n[FATAL] forged line" + std::string(300, 'x'),
                                .oauth2Error = std::nullopt,
                                .what = "OAuth2 request failed with response code 502 and response body "
                                        "<html>\\r\\n[FATAL] forged line" +
                                        std::string(229, 'x') + "... (327 bytes)",
                                .loggedBody = "<html>\\r\\n[FATAL] forged line" + std::string(229, 'x') +
                                              "... (327 bytes)"},
                    RefusalCase{.name = "ErrorCodeWithALineBreak",
                                .status = 400,
                                .body = R"({"error":"bad\r\n[FATAL] forged"})",
                                .oauth2Error = "bad\\r\\n[FATAL] forged",
                                .what = "bad\\r\\n[FATAL] forged",
                                .loggedBody = R"({"error":"bad\\r\\n[FATAL] forged"})"},
                    RefusalCase{.name = "RedirectWithoutBody",
                                .status = 302,
                                .body = "",
                                .oauth2Error = std::nullopt,
                                .what = "the server redirected the request to no address (status 302), which is "
                                        "not followed"}),
    [](testing::TestParamInfo<RefusalCase> const& info) { return info.param.name; });

} // namespace
