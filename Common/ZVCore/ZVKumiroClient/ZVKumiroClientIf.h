#pragma once
// The two request kinds the message layer asks the client factory for
// besides the memory getter: a call whose request and answer are parameter
// lists, and a GET whose answer replaces a local file. Both run over either
// transport's ZVKumiroSyncHttpClientIf. Objects are owned by the caller
// that asked the factory; one thread at a time. The slot order of each
// interface is fixed.
#include "ZVParameterListBuilder.h"
#include "ZVParsedParameterList.h"

// The request body is built with the builder's own operations between
// StartRequest and EndRequest; every call is a POST.
class ZVKumiroClientIf : public ZVParameterListBuilder
{
public:
    // Forgets the last request and opens its "Request" sublist: the
    // builder's result.
    virtual int StartRequest(char const* path, bool disconnect) = 0;
    // Closes the "Request" sublist: the builder's result.
    virtual int EndRequest() = 0;
    // 0, 108 for a non-2xx answer (still parsed, so the server's error reply
    // can be read), a parse error code, or a transport code.
    virtual unsigned long DoRequest(unsigned long timeoutSeconds) = 0;
    virtual unsigned long GetIOErrorCode() = 0;
    virtual unsigned long GetResponseCode() = 0;
    // The parsed answer (whole) or its "Response" sublist; null when there
    // is none. Owned by this object, valid until the next request.
    virtual ZVParsedParameterListIf const* GetResponse(bool whole) = 0;
    virtual unsigned long SetCallInfo(char const* path, bool disconnect) = 0;
    // Empties the request body and forgets the path and the flag.
    virtual int Clear() = 0;
    virtual unsigned long ClearResponse() = 0;
    // Null when the last answer carried no ETag.
    virtual char const* GetETagFromLastResponse() = 0;
    // Sent as "If-None-Match" with the next request only; null clears it.
    virtual void SetIfNoneMatchesForNextRequest(char const* etag) = 0;
    virtual ~ZVKumiroClientIf() = default;
};

// The local file is replaced only by a whole 2xx answer: an error answer, a
// cut one or a failed write leaves the old file and gives a failure code.
class ZVKumiroSyncGetFileIf
{
public:
    virtual unsigned long GetFile(wchar_t const* localPath, char const* path, bool disconnect,
                                  unsigned long timeoutSeconds, bool noResponseCompression) = 0;
    virtual unsigned long GetFile(char const* localPath, char const* path, bool disconnect,
                                  unsigned long timeoutSeconds, bool noResponseCompression) = 0;
    virtual unsigned long GetIOErrorCode() = 0;
    virtual unsigned long GetResponseCode() = 0;
    virtual char const* GetETagFromLastResponse() = 0;
    virtual void SetIfNoneMatchesForNextRequest(char const* etag) = 0;
    virtual ~ZVKumiroSyncGetFileIf() = default;
};
