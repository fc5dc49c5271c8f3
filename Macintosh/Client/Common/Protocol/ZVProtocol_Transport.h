#pragma once
// The Mac client layer's gateway to the servers, all static.
//
// Server calls: CallServer sends one request through a request client that
// the process-wide factory makes for the call and destroys after it. A
// program that installs no factory (SetKumiroClientFactoryIf) gets 42 from
// every call. The factory may be replaced at any time, also while other
// threads call: each call keeps the factory it started with until it ends.
// Nothing is thrown.
//
// Raw connections: blocking TCP sockets for callers that speak their own
// wire. Every wait is bounded by its time-out in whole seconds (0 looks
// once), also on blocking sockets, so a silent peer never hangs a caller.
//
// The authorisation token of the requests to the local shared-engine
// service and the process-wide clock offset that keeps it acceptable.
//
// Token: "<time>:3:<system pass phrase>" enciphered by ZVProtocol_Encrypt,
// key and phrase the shared-engine service's (zvSharedEngineKeys, which
// root alone may read), where time is the current Unix time plus the
// offset. The offset is the difference between the service's clock (the
// "Date" of its 401 answer, read as GMT as HTTP dates are) and the local
// clock; 0 at start. Any thread may read or set it; the last writer wins.
// Tokens and the pass phrase are never traced.
#include "CoreFoundation.h"
#include "ZVKumiroInterfaces.h"

#include <atomic>
#include <climits>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

struct addrinfo;

class ZVProtocol_Transport
{
public:
    ZVProtocol_Transport() = delete;

    // A passLimit that collapses "&amp;" until none is left.
    static constexpr unsigned long kUnfoldUntilDone = ULONG_MAX;

    // A fresh token; "" when the shared-engine keys are missing or refused
    // (the keys' loader traces why) or the encryption fails.
    static std::string GetAuthorizationString();

    // What became of a server's date.
    enum class ServerDate
    {
        kTaken,      // the offset is the date's difference from the clock
        kUnreadable, // null, unreadable or implausible: nothing changed
        kTooFar,     // more than kMaxClockOffset away: nothing changed
    };
    // No server's clock moves the tokens' time further than this: a server
    // that names the year 9999 must not make every later token useless, nor
    // one that names a past time make tokens that can be replayed.
    static constexpr long kMaxClockOffset = 86400;

    // Sets the offset from an HTTP date ("Thu, 01 Jan 2026 10:00:00 GMT")
    // against the clock (now: the clock's time to use). Month and day names
    // compare without regard to case; an unknown month name counts as
    // January.
    static ServerDate ProcessServerDateDelta(CFStringRef date);
    static ServerDate ProcessServerDateDelta(char const* date);
    static ServerDate ProcessServerDateDelta(char const* date, std::time_t now);
    // The words for a date that was too far, for the job's line.
    static std::string ClockOffsetRefusal(char const* server);

    // Seconds to add to the local clock.
    static inline std::atomic<long> kTimeDelta{0};

    // Results of the server calls and raw connections beside 0, -1 (a
    // connection, send or receive failure), the request client's own
    // codes and socket errors.
    enum : long
    {
        kTimedOut = 60,
        kNoClient = 42,
        kInvalidArgument = -50,
        kNoMemory = -108,
        kNoServer = 70002,
        kServerNotText = 70080,
        kPathNotText = 70100,
        kHttpError = 70102,
        kAnswerNotClean = 70103,
        kAnswerNotDictionary = 70104,
        kNoResponseElement = 70105,
        kBodyNotAvailable = 70120,
        // The local service's port on this machine is held by an account
        // other than root's or a local service account's: nothing was sent.
        kLocalServiceNotTrusted = 70121,
    };

    // Replaces the factory of every later call (the previous one is released).
    static void SetKumiroClientFactoryIf(std::shared_ptr<ZVKumiroClientFactoryIf> factory);

    // The body as UTF-8 ("_" for what UTF-8 cannot carry), then the CFData form.
    static long CallServer(CFStringRef server, short port, CFStringRef path, CFStringRef body,
                           CFDictionaryRef& response, bool xml, bool* spare, bool unescapeAll, unsigned long passLimit);
    // POST (xml) or GET of the path with the body. On 0 the caller owns
    // response: with xml the answer's "Response" element as a dictionary,
    // else a dictionary whose "Response" is the raw answer body. On any
    // other result response is left as it was. The spare arguments are
    // neither read nor written.
    static long CallServer(CFStringRef server, short port, CFStringRef path, CFDataRef body, CFDictionaryRef& response,
                           bool xml, bool* spare, bool unescapeAll, unsigned int spare2, unsigned long passLimit);
    // A request client of the installed factory for the server; empty when
    // there is no factory, the name is not Mac Roman text or the factory
    // throws. "127.0.0.1" and "localhost" (any case) force the Kumiro transport.
    static std::unique_ptr<ZVKumiroSyncGetToMemoryIf> MakeKumiroCaller(CFStringRef server, short port);

    // 0 with a connected blocking socket (a socket already in the argument
    // is closed first), the resolver's code, or -1 when no address connects
    // within 10 seconds. The CFString form takes Mac Roman text.
    static long zvOpenConnection(char const* server, short port, int& socket);
    static long zvOpenConnection(CFStringRef server, short port, int& socket);
    // 0 with a list the caller frees with freeaddrinfo, the resolver's code,
    // or -1 for an empty list.
    static long zvResolveAddresses(char const* server, short port, addrinfo*& addresses);
    // Shuts the socket down, closes it and sets it to -1; -50 for -1.
    static long zvCloseConnection(int& socket);
    // The whole length (each wait for room up to 30 seconds), 0 for
    // nothing to send, -1 with errno in error (when given) on failure.
    static long zvSendBuffer(int socket, void const* data, unsigned long length, int flags, int* error);
    // 0 when exactly length bytes came, else the first failure of zvReceiveBuffer.
    static long zvReceiveAllData(void* buffer, unsigned int length, int socket, unsigned int timeoutSeconds, int flags);
    // 0 with length set to what one recv got; -1 when the peer closed or
    // recv failed (errno in error), or the failed wait's result (60).
    static long zvReceiveBuffer(void* buffer, unsigned int& length, int socket, unsigned int timeoutSeconds, int flags,
                                int* error);
    // 0 when ready, 60 on time-out, a pending socket error, or -1 (errno in
    // error, ECANCELED when zvSignalWakeNotify ended the wait).
    static long zvWaitSocketReady4Write(int socket, unsigned int timeoutSeconds, int* error);
    static long zvWaitDataAvail4Read(int socket, unsigned int timeoutSeconds, int* error);

private:
    static std::shared_ptr<ZVKumiroClientFactoryIf> CurrentKumiroClientFactory();

    // Guarded by a lock rather than held in std::atomic<std::shared_ptr>:
    // the lock costs nothing beside a server call, and the thread checker
    // sees it.
    static inline std::mutex kumiroClientFactoryLock_;
    static inline std::shared_ptr<ZVKumiroClientFactoryIf> kumiroClientFactory_;
};
