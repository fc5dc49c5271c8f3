#pragma once
// A blocking HTTP/1.1 client: DoRequest sends one request over a connection
// lent by a pool (its own single-connection pool when given none), with the
// body read from a provider, and returns when the answer has gone to the
// body processor or the request has failed. A request is sent a second time
// only when it cannot have been acted on: its kept-alive connection broke
// before any of the answer came. One thread at a time per client; nothing
// throws. Per-request settings go back to their defaults after each
// DoRequest; the results stay until the next one.
#include "Cancellation.h"
#include "LibraryLogger.h"
#include "VNTZVKumiroConnectionParameters.h"
#include "VNTZVKumiroSyncConnectionPool.h"

#include <functional>
#include <memory>
#include <string>

namespace VNTZVCore {

// Supplies a request body, from its first byte again after each reset.
class ZVSyncDataReaderIf
{
public:
    virtual ~ZVSyncDataReaderIf() = default;
    virtual bool hasData() const = 0;
    // Rewinds; the total size, 0 when unknown (the body then goes chunked).
    virtual unsigned long ResetDataReader() = 0;
    // length: in, the room in buffer; out, the bytes delivered. False when
    // no more data comes. A known size must be delivered exactly.
    virtual bool ReadData(unsigned char* buffer, unsigned long& length) = 0;
};

// Receives an answer's body; the status and header fields are readable
// from the client once StartData is called.
class ZVSyncDataWriterIf
{
public:
    virtual ~ZVSyncDataWriterIf() = default;
    virtual void StartData() = 0;
    virtual void WriteData(unsigned char const* data, unsigned long length) = 0;
    virtual void EndData() = 0;
};

class ZVKumiroSyncHttpClient_Impl;

class ZVKumiroSyncHttpClient
{
public:
    // The pool is borrowed; without one the client owns a pool of one
    // connection for these parameters.
    ZVKumiroSyncHttpClient(std::shared_ptr<VNT::LibraryLogger::ILogger> logger, bool successTracing,
                           ZVKumiroConnectionParametersIf const& parameters, ZVKumiroSyncConnectionPoolIf* pool);
    ~ZVKumiroSyncHttpClient();
    ZVKumiroSyncHttpClient(ZVKumiroSyncHttpClient&& other) noexcept;
    ZVKumiroSyncHttpClient& operator=(ZVKumiroSyncHttpClient&& other) noexcept;

    // "/" becomes empty; otherwise one leading "/" is ensured and one
    // trailing "/" removed.
    ZVKumiroSyncHttpClient& SetBaseURL(std::string const& baseUrl);
    std::string GetBaseURL() const;
    ZVKumiroSyncHttpClient& SetDisconnectAfterNextRequest(bool disconnect);
    // Seconds the whole request may take, connect, send and answer, before
    // it fails as a time-out (0: no limit); 15 by default.
    ZVKumiroSyncHttpClient& SetTimeoutInSecondsForNextRequest(unsigned long seconds);
    ZVKumiroSyncHttpClient& SetCancellationTokenForNextRequest(VNT::Cancellation::Token token);
    // Borrowed; called on the requesting thread.
    ZVKumiroSyncHttpClient& SetRequestBodyProvider(ZVSyncDataReaderIf* provider);
    ZVKumiroSyncHttpClient& SetResponseBodyProcessor(ZVSyncDataWriterIf* processor);
    // Sent in byte order of the names; a name given twice keeps the last value.
    ZVKumiroSyncHttpClient& AddRequestHeader(std::string const& name, std::string const& value);

    // 0 for a 2xx answer; 108 for another status (the body went to the
    // processor); 11 when no connection could be had or it failed, also
    // after a time-out or cancellation (then GetIOErrorCode() is 13); 5
    // when the provider delivered another length than it announced (the
    // connection is then closed); a connect or send code otherwise.
    unsigned long DoRequest(std::string const& method, std::string const& path) const;

    unsigned long GetIOErrorCode() const;
    // 0 when no answer arrived.
    unsigned long GetResponseCode() const;
    // Names compared exactly as received.
    bool GetResponseHeader(std::string const& name, std::string& value) const;
    void GetAllResponseHeaders(std::function<void(std::string const&, std::string const&)> const& fn) const;

private:
    std::unique_ptr<ZVKumiroSyncHttpClient_Impl> m_impl;
};

} // namespace VNTZVCore
