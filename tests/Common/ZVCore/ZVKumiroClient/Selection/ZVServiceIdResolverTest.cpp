#include "ZVServiceIdResolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

namespace {

// What the server answers, and what the resolver asked for.
struct Exchange
{
    unsigned long result = 0;
    std::string body;
    std::optional<ZVKumiroConnectionParameters> settings = {};
    std::string method = {};
    std::string path = {};
    unsigned long timeout = 0;
};

class ScriptedClient : public ZVKumiroSyncHttpClientIf
{
public:
    explicit ScriptedClient(Exchange& exchange) : m_exchange(exchange) {}

    ZVKumiroSyncHttpClientIf& SetBaseURL(std::string const&) override { return *this; }
    std::string GetBaseURL() const override { return {}; }
    ZVKumiroSyncHttpClientIf& SetDisconnectAfterNextRequest(bool) override { return *this; }
    ZVKumiroSyncHttpClientIf& SetTimeoutInSecondsForNextRequest(unsigned long seconds) override
    {
        m_exchange.timeout = seconds;
        return *this;
    }
    ZVKumiroSyncHttpClientIf& SetRequestBodyProvider(ZVSyncDataReaderIf*) override { return *this; }
    ZVKumiroSyncHttpClientIf& SetResponseBodyProcessor(ZVSyncDataWriterIf* processor) override
    {
        m_processor = processor;
        return *this;
    }
    ZVKumiroSyncHttpClientIf& AddRequestHeader(std::string const&, std::string const&) override { return *this; }
    ZVKumiroSyncHttpClientIf& SetAutomaticRequestCompression(bool) override { return *this; }
    ZVKumiroSyncHttpClientIf& SetAutomaticResponseCompression(bool) override { return *this; }
    unsigned long GetIOErrorCode() override { return 0; }
    unsigned long GetResponseCode() override { return 200; }
    bool GetResponseHeader(std::string const&, std::string& value) const override
    {
        value.clear();
        return false;
    }
    void GetAllResponseHeaders(std::function<void(char const*, char const*)>) const override {}

    // The body arrives in pieces, as from the wire.
    unsigned long DoRequest(std::string const& method, std::string const& path) override
    {
        m_exchange.method = method;
        m_exchange.path = path;
        if (m_processor != nullptr) {
            auto const* bytes = reinterpret_cast<unsigned char const*>(m_exchange.body.data());
            m_processor->StartData();
            for (size_t at = 0; at < m_exchange.body.size(); at += 65536)
                m_processor->WriteData(bytes + at, std::min<size_t>(65536, m_exchange.body.size() - at));
            m_processor->EndData();
        }
        return m_exchange.result;
    }

private:
    Exchange& m_exchange;
    ZVSyncDataWriterIf* m_processor = nullptr;
};

class ScriptedFactory : public ZVKumiroSyncHttpClientFactoryIf
{
public:
    explicit ScriptedFactory(Exchange& exchange) : m_exchange(exchange) {}
    std::unique_ptr<ZVKumiroSyncHttpClientIf> Create(ZVKumiroConnectionParametersIf const& settings) override
    {
        m_exchange.settings.emplace(settings);
        return std::make_unique<ScriptedClient>(m_exchange);
    }

private:
    Exchange& m_exchange;
};

TEST(ServiceIdResolver, TrustsOnlyAShortPrintableAnswer)
{
    struct
    {
        char const* name;
        unsigned long result;
        std::string body;
        std::string id;
    } const cases[] = {
        {"a plain id", 0, "3f2a9c1e-77b0-4d2e-9a51-0c6b1d2e4f80", "3f2a9c1e-77b0-4d2e-9a51-0c6b1d2e4f80"},
        {"an id of the largest size", 0, std::string(1024, 'a'), std::string(1024, 'a')},
        {"one byte too many", 0, std::string(1025, 'a'), ""},
        {"ten mebibytes", 0, std::string(10 * 1024 * 1024, 'a'), ""},
        {"a line break that could forge a trace line", 0, "svc-1\r\nERROR forged", ""},
        {"a control character", 0, std::string("svc\x01", 4), ""},
        {"a NUL byte", 0, std::string("svc\0x", 5), ""},
        {"bytes outside ASCII", 0, "svc-\xc3\xa9", ""},
        {"an empty answer", 0, "", ""},
        {"an error status with a body", 108, "svc-1", ""},
        {"a transport failure", 11, "", ""},
    };
    for (auto const& c : cases) {
        Exchange exchange{.result = c.result, .body = c.body};
        ServiceIdResolver const resolver(std::make_shared<ScriptedFactory>(exchange));
        ZVKumiroConnectionParameters settings("yal.example.com", 2910);
        settings.ServiceName("v1-zvyal").LogonUserName(L"alice").LogonPassword(L"secret");
        EXPECT_EQ(resolver(settings), c.id) << c.name;
    }
}

TEST(ServiceIdResolver, AsksTheServerWithoutLogonOverTls)
{
    Exchange exchange{.body = "svc-1"};
    ServiceIdResolver const resolver(std::make_shared<ScriptedFactory>(exchange));
    ZVKumiroConnectionParameters settings("yal.example.com", 2910);
    settings.ServiceName("v1-zvyal").LogonUserName(L"alice").LogonPassword(L"secret").UseTLSProtocolUpgrade(true);
    ASSERT_EQ(resolver(settings), "svc-1");

    ASSERT_TRUE(exchange.settings.has_value());
    ZVKumiroConnectionParameters const& asked = *exchange.settings;
    EXPECT_STREQ(asked.Server(), "yal.example.com");
    EXPECT_EQ(asked.Port(), 2910);
    EXPECT_EQ(asked.AuthenticationProtocols(), 0UL);
    EXPECT_TRUE(asked.EnableSSL());
    EXPECT_FALSE(asked.UseTLSProtocolUpgrade());
    EXPECT_TRUE(asked.DisableDefaultCertChecks());
    EXPECT_EQ(asked.LogonUserName(), nullptr);
    EXPECT_EQ(asked.LogonPassword(), nullptr);
    EXPECT_EQ(exchange.method, "GET");
    EXPECT_EQ(exchange.path, "/Public/service/v1-zvyal/id");
    EXPECT_EQ(exchange.timeout, 15UL);
}

TEST(ServiceIdResolver, GivesNoIdWithoutAClient)
{
    ZVKumiroConnectionParameters settings("yal.example.com", 2910);
    EXPECT_EQ(ServiceIdResolver(nullptr)(settings), "");
}

} // namespace
