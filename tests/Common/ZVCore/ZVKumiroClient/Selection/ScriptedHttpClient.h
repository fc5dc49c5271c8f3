/*
 * A scripted request client and its factory, for the selection tests, that share one caller-owned
 * Exchange. Create stores a copy of the settings it receives and returns a ScriptedClient bound to
 * that same Exchange. The client records the timeout, method and path, streams the scripted body
 * into the response processor and returns the scripted result. Its other setters do nothing but
 * return *this, so chained calls still work. The Exchange must outlive both the factory and every
 * client it makes.
 */
#pragma once
// A request client that answers from a script and keeps what it was asked,
// and a factory of such clients that keeps the settings each was made for.
#include "ZVKumiroSyncHttpClientIf.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

namespace selectiontest {

// What the server answers, and what the resolver asked for.
struct Exchange
{
    // DoRequest returns this value as it is. The default of 0 is what the factory tests expect as
    // success.
    unsigned long result = 0;
    std::string body;
    // Stays empty until the factory's Create runs, so a test can see whether that factory was ever
    // used.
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
    // The I/O error and response code are fixed at 0 and 200, whatever result says.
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
        // Without a processor, the method and path are still recorded, but the body goes nowhere.
        if (m_processor != nullptr) {
            auto const* bytes = reinterpret_cast<unsigned char const*>(m_exchange.body.data());
            m_processor->StartData();
            // Pieces are at most 65536 bytes. A 150000-byte body arrives as 65536, 65536 and
            // 18928, and an empty body gets StartData and EndData with no WriteData in between.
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
        // Each Create overwrites the stored settings, so only the most recent ones are kept.
        m_exchange.settings.emplace(settings);
        return std::make_unique<ScriptedClient>(m_exchange);
    }

private:
    Exchange& m_exchange;
};

} // namespace selectiontest
