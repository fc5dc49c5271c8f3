#pragma once
// VOK: our role name for the routing server, which holds, prices and releases jobs.
//
// Client of the routing server's request paths (port 2938; "127.0.0.1"
// reaches the local routing daemon): XML requests POSTed through
// ZVProtocol_Transport::CallServer, so they take whatever request-client
// factory the application installed.
//
// Every request returns the transport result and gives the server's
// "RetVal" (0 = success) with its "Message": kNoHost and RetVal 999
// without a host (nothing sent); the transport's code and RetVal 999 when
// the call failed; 0 and RetVal 999 without an answer; 0 and 999999 for an
// answer without "RetVal". Out-values are read from any answer and keep
// their failure values otherwise; whatever is handed out belongs to the
// caller. Nothing is retried or cached.
//
// No lock: one thread at a time; calls block for the transport's time-out.
#include "CoreFoundation.h"
#include "zvCFRef.h"

class ZVProtocol_VOK
{
public:
    enum Result : int
    {
        kNoHost = -1,
    };
    static constexpr unsigned int kNoAnswerCode = 999;
    static constexpr short kPort = 2938;

    // host is retained; may be null.
    explicit ZVProtocol_VOK(CFStringRef host);
    ZVProtocol_VOK(ZVProtocol_VOK const&) = delete;
    ZVProtocol_VOK& operator=(ZVProtocol_VOK const&) = delete;

    // unfoldRounds bounds how often "&amp;" is collapsed before parsing.
    int CallServer(CFStringRef path, CFStringRef body, CFDictionaryRef& answer, unsigned int& retVal,
                   CFStringRef& message, bool unfold, unsigned long unfoldRounds);

    // The accounting server's name and address; without an answer the
    // address is null and the name keeps what it held.
    int GetYALAddress(unsigned int& retVal, CFStringRef& message, CFStringRef& yalName, CFStringRef& yalAddress);
    int GetSiteName(unsigned int& retVal, CFStringRef& message, CFStringRef& siteName);
    int zvReloadPrefs(unsigned int& retVal, CFStringRef& message);
    // jobStatus is 999999 when the server lists no such job, 0 without an answer.
    int GetJobPreviewInfo(unsigned int jobId, unsigned int& retVal, CFStringRef& message,
                          CFDictionaryRef& jobInformation, long& jobStatus);
    // cancel drops the held job; otherwise it is released to print.
    int ReleasePreviewJob(unsigned int jobId, bool cancel, unsigned int& retVal, CFStringRef& message);
    // The printer names, unescaped, without empty ones, sorted without
    // regard to case; null without an answer, left as it was when the
    // answer holds no "Printers".
    int GetPrinters(unsigned int& retVal, CFStringRef& message, CFArrayRef& printers);

private:
    int emptyRequest(CFStringRef path, CFDictionaryRef& answer, unsigned int& retVal, CFStringRef& message);

    zvCFRef<CFStringRef> const m_host;
};
