#pragma once
// What the three request kinds share over any request client, legacy or
// gateway: the client they own, and the conditional-GET pair (an ETag given
// back is sent once as "If-None-Match"; the ETag of the last answer is
// kept). One thread at a time.
#include "ZVKumiroSyncHttpClientIf.h"

#include <memory>
#include <string>

template <typename RequestIf>
class ZVKumiroClientBaseImpl : public RequestIf
{
public:
    explicit ZVKumiroClientBaseImpl(std::unique_ptr<ZVKumiroSyncHttpClientIf> client) : m_client(std::move(client)) {}

    unsigned long GetIOErrorCode() override { return m_client->GetIOErrorCode(); }
    unsigned long GetResponseCode() override { return m_client->GetResponseCode(); }
    char const* GetETagFromLastResponse() override { return m_etag.empty() ? nullptr : m_etag.c_str(); }
    void SetIfNoneMatchesForNextRequest(char const* etag) override { m_ifNoneMatch = etag == nullptr ? "" : etag; }

protected:
    ZVKumiroSyncHttpClientIf& client() { return *m_client; }

    // The client's result, or 5 for a null method or path; the body provider
    // and processor must already be set.
    unsigned long ExecuteRequest(char const* method, char const* path, bool disconnect, unsigned long timeoutSeconds,
                                 bool noResponseCompression)
    {
        m_etag.clear();
        if (method == nullptr || path == nullptr)
            return 5;
        if (!m_ifNoneMatch.empty()) {
            m_client->AddRequestHeader("If-None-Match", m_ifNoneMatch);
            m_ifNoneMatch.clear();
        }
        if (disconnect)
            m_client->SetDisconnectAfterNextRequest(true);
        m_client->SetTimeoutInSecondsForNextRequest(timeoutSeconds);
        m_client->SetAutomaticResponseCompression(!noResponseCompression);
        unsigned long const result = m_client->DoRequest(method, path);
        m_client->GetResponseHeader("ETag", m_etag);
        return result;
    }

private:
    std::unique_ptr<ZVKumiroSyncHttpClientIf> m_client;
    std::string m_ifNoneMatch;
    std::string m_etag;
};
