#pragma once
// The contracts between the Kumiro connections, the request clients made
// on them, the pools that lend connections, and the factory through which
// the message layer gets a request client. Two request clients implement
// ZVKumiroSyncGetToMemoryIf (the Kumiro one here, the service-gateway one
// of the applications), so the slot order of every interface is fixed.
#include "ZVHttpInterfaces.h"
#include "ZVIOInterfaces.h"
#include "ZVKumiroConnectionParameters.h"

#include <memory>
#include <string>

// One connection to one Kumiro server, made, upgraded and logged on when
// first needed. Not deleted through this interface.
class ZVKumiroSyncConnectionIf
{
public:
    virtual ZVKumiroConnectionParametersIf const& GetParameters() const = 0;
    virtual unsigned long ConnectIfNecessary() = 0;
    virtual void Disconnect() = 0;
    virtual unsigned long Reconnect() = 0;
    virtual bool IsConnected() = 0;
    virtual ZVHttpClientConnectionIf* GetConnection() = 0;
    virtual ZVSyncIOControllerIf* GetIOController() = 0;
    // Bytes the connection's engine has received in its life, answers and
    // the parts of them that never made a whole head alike.
    virtual unsigned long long BytesReceived() = 0;

protected:
    ~ZVKumiroSyncConnectionIf() = default;
};

// Lends a connection for one request; the borrower gives it back.
class ZVKumiroSyncConnectionPoolIf
{
public:
    virtual ZVKumiroSyncConnectionIf* GetConnection(ZVKumiroConnectionParametersIf const& settings) = 0;
    // 0, or 5 for null or a connection this pool did not lend.
    virtual unsigned long ReleaseConnection(ZVKumiroSyncConnectionIf* connection) = 0;

protected:
    ~ZVKumiroSyncConnectionPoolIf() = default;
};

// A multipart form body; the request client reads it in pieces.
class ZVHttpMultipartFormData
{
public:
    virtual ~ZVHttpMultipartFormData() = default;
    virtual bool IsMultipart() = 0;
    virtual unsigned long GetContentLength() = 0;
    // Fills at most count bytes and sets count to the number filled;
    // false when nothing is left.
    virtual bool ReadFormData(void* buffer, unsigned long& count) = 0;
    virtual std::string GetBoundary() = 0;
};

// One synchronous request with the whole answer kept in memory.
class ZVKumiroSyncGetToMemoryIf
{
public:
    virtual void SetBaseURL(std::string const& baseUrl) = 0;
    virtual unsigned long DoRequest(char const* method, char const* path, unsigned long length, void* body,
                                    bool closeAfter, unsigned long timeoutSeconds) = 0;
    virtual unsigned long DoRequest(char const* method, char const* path, std::shared_ptr<ZVHttpMultipartFormData> form,
                                    bool closeAfter, unsigned long timeoutSeconds) = 0;
    virtual unsigned long GetIOErrorCode() = 0;
    virtual unsigned long GetResponseCode() = 0;
    virtual unsigned long GetResponseDataSize() = 0;
    virtual char const* GetResponseData() = 0;
    virtual unsigned long ClearResponse() = 0;
    virtual char const* GetETagFromLastResponse() = 0;
    virtual void SetIfNoneMatchesForNextRequest(char const* etag) = 0;
    virtual void AddRequestHeader(std::string const& name, std::string const& value) = 0;
    virtual bool GetResponseHeader(std::string const& name, std::string& value) = 0;
    virtual ~ZVKumiroSyncGetToMemoryIf() = default;
};

// The request-kind clients the transport selection declares and makes;
// this layer only passes them through.
class ZVKumiroClientIf;
class ZVKumiroSyncGetFileIf;
class ZVKumiroSyncHttpClientIf;

// Makes the request clients of every server call; each object it returns
// belongs to the caller. Failure to make one is thrown.
class ZVKumiroClientFactoryIf
{
public:
    virtual ZVKumiroClientIf* makeKumiroClient(ZVKumiroConnectionParametersIf const& settings) = 0;
    virtual ZVKumiroSyncGetToMemoryIf* makeMemoryGetter(ZVKumiroConnectionParametersIf const& settings) = 0;
    virtual ZVKumiroSyncGetFileIf* makeFileGetter(ZVKumiroConnectionParametersIf const& settings) = 0;
    virtual std::unique_ptr<ZVKumiroSyncHttpClientIf>
    makeHttpClient(ZVKumiroConnectionParametersIf const& settings) = 0;
    virtual ~ZVKumiroClientFactoryIf() = default;
};
