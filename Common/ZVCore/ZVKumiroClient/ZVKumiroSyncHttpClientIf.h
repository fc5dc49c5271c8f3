#pragma once
// The blocking request client both transports offer (the Kumiro one and the
// service-gateway one), so that the request-kind adapters run over either;
// its body sources and sinks; and the factory the transport selection asks
// for one client per server call. The slot order of each interface is fixed.
#include "ZVKumiroConnectionParameters.h"

#include <functional>
#include <memory>
#include <string>

// Supplies a request body, from its first byte again after each reset.
class ZVSyncDataReaderIf
{
public:
    virtual bool hasData() const = 0;
    // Rewinds; the total size, 0 when unknown (the body then goes chunked).
    virtual unsigned long ResetDataReader() = 0;
    // length: in, the room in buffer; out, the bytes delivered. False when
    // no more data comes.
    virtual bool ReadData(unsigned char* buffer, unsigned long& length) = 0;

protected:
    ~ZVSyncDataReaderIf() = default;
};

// Receives an answer's body, whatever its status.
class ZVSyncDataWriterIf
{
public:
    virtual void StartData() = 0;
    virtual void WriteData(unsigned char const* data, unsigned long length) = 0;
    virtual void EndData() = 0;

protected:
    ~ZVSyncDataWriterIf() = default;
};

// Per-request inputs go back to their defaults after each DoRequest; the
// results stay until the next one. One thread at a time.
class ZVKumiroSyncHttpClientIf
{
public:
    virtual ZVKumiroSyncHttpClientIf& SetBaseURL(std::string const& url) = 0;
    virtual std::string GetBaseURL() const = 0;
    virtual ZVKumiroSyncHttpClientIf& SetDisconnectAfterNextRequest(bool disconnect) = 0;
    virtual ZVKumiroSyncHttpClientIf& SetTimeoutInSecondsForNextRequest(unsigned long seconds) = 0;
    // Borrowed until the request ends.
    virtual ZVKumiroSyncHttpClientIf& SetRequestBodyProvider(ZVSyncDataReaderIf* provider) = 0;
    virtual ZVKumiroSyncHttpClientIf& SetResponseBodyProcessor(ZVSyncDataWriterIf* processor) = 0;
    // A later value of the same name replaces an earlier one.
    virtual ZVKumiroSyncHttpClientIf& AddRequestHeader(std::string const& name, std::string const& value) = 0;
    virtual ZVKumiroSyncHttpClientIf& SetAutomaticRequestCompression(bool on) = 0;
    virtual ZVKumiroSyncHttpClientIf& SetAutomaticResponseCompression(bool on) = 0;
    virtual unsigned long GetIOErrorCode() = 0;
    virtual unsigned long GetResponseCode() = 0;
    // Names compared without case; false, with value cleared, when absent.
    virtual bool GetResponseHeader(std::string const& name, std::string& value) const = 0;
    virtual void GetAllResponseHeaders(std::function<void(char const*, char const*)> callback) const = 0;
    // 0 for a 2xx answer, 108 for another status, else a transport code.
    virtual unsigned long DoRequest(std::string const& method, std::string const& path) = 0;
    virtual ~ZVKumiroSyncHttpClientIf() = default;
};

class ZVKumiroSyncHttpClientFactoryIf
{
public:
    virtual std::unique_ptr<ZVKumiroSyncHttpClientIf> Create(ZVKumiroConnectionParametersIf const& settings) = 0;
    virtual ~ZVKumiroSyncHttpClientFactoryIf() = default;
};
