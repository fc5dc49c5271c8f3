#pragma once
// The legacy transport's request client: one DoRequest borrows a Kumiro
// connection (from the shared pool, or from a single connection of its
// own), sends one request with its body streamed from a reader, hands the
// answer's body to a writer and gives the connection back. A request is
// sent again only when it cannot have reached the server: on a reused
// connection that broke before any byte of the answer. Never throws; one
// thread at a time.
#include "ITokenProvider.h"
#include "ZVKumiroInterfaces.h"
#include "ZVKumiroSyncHttpClientIf.h"

#include <memory>
#include <string>

class ZVKumiroSyncHttpClient_Impl;

class ZVKumiroSyncHttpClient final : public ZVKumiroSyncHttpClientIf
{
public:
    // Keeps a copy of the settings. The pool is borrowed; without one the
    // client makes a single connection of its own.
    ZVKumiroSyncHttpClient(ZVKumiroConnectionParametersIf const& settings, ZVKumiroSyncConnectionPoolIf* pool);
    ~ZVKumiroSyncHttpClient() override;
    ZVKumiroSyncHttpClient(ZVKumiroSyncHttpClient const&) = delete;
    ZVKumiroSyncHttpClient& operator=(ZVKumiroSyncHttpClient const&) = delete;

    // "/" gives no base; otherwise one leading "/" and no trailing one.
    ZVKumiroSyncHttpClientIf& SetBaseURL(std::string const& url) override;
    std::string GetBaseURL() const override;
    ZVKumiroSyncHttpClientIf& SetDisconnectAfterNextRequest(bool disconnect) override;
    ZVKumiroSyncHttpClientIf& SetTimeoutInSecondsForNextRequest(unsigned long seconds) override;
    ZVKumiroSyncHttpClientIf& SetRequestBodyProvider(ZVSyncDataReaderIf* provider) override;
    ZVKumiroSyncHttpClientIf& SetResponseBodyProcessor(ZVSyncDataWriterIf* processor) override;
    ZVKumiroSyncHttpClientIf& AddRequestHeader(std::string const& name, std::string const& value) override;
    ZVKumiroSyncHttpClientIf& SetAutomaticRequestCompression(bool on) override;
    ZVKumiroSyncHttpClientIf& SetAutomaticResponseCompression(bool on) override;
    unsigned long GetIOErrorCode() override;
    unsigned long GetResponseCode() override;
    bool GetResponseHeader(std::string const& name, std::string& value) const override;
    void GetAllResponseHeaders(std::function<void(char const*, char const*)> callback) const override;
    // The next request's timeout bounds it whole: connect, upgrade, logon,
    // the streamed bodies and the answer. 0 for a 2xx answer; 108 for
    // another status (headers and body kept); 11 when the connection
    // failed, the time ran out or no connection was lent; a connect,
    // upgrade, logon or send code.
    unsigned long DoRequest(std::string const& method, std::string const& path) override;

    // Borrowed. With a provider every request carries its bearer token, and
    // a 401 or 403 with a Bearer challenge fetches a new one and retries.
    ZVKumiroSyncHttpClient& SetTokenProvider(VNT::SecurityFramework::ITokenProvider* provider);
    VNT::SecurityFramework::ITokenProvider* GetTokenProvider() const;
    // Kept only while a provider is installed; by default the key is the
    // method and the path without its query.
    ZVKumiroSyncHttpClient& SetTokenProviderCacheKeyForNextRequest(std::string const& key);
    // Every answer header is kept anyway.
    ZVKumiroSyncHttpClient& RegisterForResponseHeader(std::string const& name);

private:
    std::shared_ptr<ZVKumiroSyncHttpClient_Impl> m_impl;
};
