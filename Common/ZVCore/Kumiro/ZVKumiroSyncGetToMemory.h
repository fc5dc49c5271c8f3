#pragma once
// The core's synchronous request client: one DoRequest sends one request
// (a body in memory or a multipart form) over a Kumiro connection, its own
// or one lent by a pool for the request, and returns with the whole answer
// in memory. A request that may not have reached the server (a kept-alive
// connection that broke before any answer came) is sent once more on a
// new connection; a request that a fresh connection carried is never sent
// twice. Never throws; one request at a time, on the calling thread.
#include "ZVKumiroInterfaces.h"

#include <memory>
#include <string>

class ZVKumiroSyncGetToMemory_Impl;

class ZVKumiroSyncGetToMemory final : public ZVKumiroSyncGetToMemoryIf
{
public:
    // Bound to nothing: every DoRequest gives 7 until Initialize.
    ZVKumiroSyncGetToMemory();
    ZVKumiroSyncGetToMemory(ZVKumiroConnectionParametersIf const& settings, ZVKumiroSyncConnectionPoolIf* pool);
    ~ZVKumiroSyncGetToMemory() override;
    ZVKumiroSyncGetToMemory(ZVKumiroSyncGetToMemory const&) = delete;
    ZVKumiroSyncGetToMemory& operator=(ZVKumiroSyncGetToMemory const&) = delete;

    // With a pool (borrowed), each request borrows a connection from it;
    // without one, the client makes its own. 0.
    unsigned long Initialize(ZVKumiroConnectionParametersIf const& settings, ZVKumiroSyncConnectionPoolIf* pool);
    // Forgets the answer and the pool; the own connection logs off.
    unsigned long Terminate();
    // The answer's field of this name is kept for the next request only,
    // under this spelling.
    void RegisterForResponseHeader(std::string const& name);

    void SetBaseURL(std::string const& baseUrl) override;
    // timeoutSeconds (0: none) bounds the whole request: connect, upgrade,
    // logon, send and answer. 0 for a 2xx answer; 108 for another status
    // (the answer is kept); 7 unbound; 11 the connection failed, the time
    // ran out, or the pool lent no connection; a connect, upgrade, logon or
    // send code.
    unsigned long DoRequest(char const* method, char const* path, unsigned long length, void* body, bool closeAfter,
                            unsigned long timeoutSeconds) override;
    // A form of length 0 goes out as one request with an empty body.
    unsigned long DoRequest(char const* method, char const* path, std::shared_ptr<ZVHttpMultipartFormData> form,
                            bool closeAfter, unsigned long timeoutSeconds) override;
    unsigned long GetIOErrorCode() override;
    unsigned long GetResponseCode() override;
    unsigned long GetResponseDataSize() override;
    char const* GetResponseData() override;
    unsigned long ClearResponse() override;
    char const* GetETagFromLastResponse() override;
    void SetIfNoneMatchesForNextRequest(char const* etag) override;
    void AddRequestHeader(std::string const& name, std::string const& value) override;
    bool GetResponseHeader(std::string const& name, std::string& value) override;

private:
    std::shared_ptr<ZVKumiroSyncGetToMemory_Impl> m_impl;
};
