#pragma once
// One HTTP exchange with the local shared-engine service over an open
// stream pair, shared by the shared-engine calls and the routing-server
// relay: the request is written whole, and the answer read whole (its
// header, then its body up to the Content-Length or, without one, to the
// end of the connection), so that the next request on the same connection
// starts clean. The caps on header and body are those of CFHTTPMessage.
// Blocks without a time-out of its own (but a write's stall limit, and the
// thread's deadline, ZVIODeadline.h); one thread at a time per pair.
#include "CFNetwork.h"
#include "zvCFRef.h"

#include <chrono>
#include <functional>
#include <string_view>

struct ZVExchangeOutcome
{
    enum Kind
    {
        Done,
        // The stream reported an error (in error).
        StreamFailed,
        // The connection ended early, or the answer was not HTTP or too large.
        Incomplete
    };
    Kind kind = Done;
    CFStreamError error{0, 0};
    // Bytes written or read when the exchange stopped, and the request's size.
    CFIndex transferred = 0;
    CFIndex total = 0;
};

// How often a request is sent again after consecutive 401 answers: once is
// what a corrected clock offset needs; a second covers a clock that moved
// meanwhile.
inline constexpr int kZVMaxUnauthorizedResends = 2;

// ZVAuthInfo: the shared-engine service's authorisation header (the time and the system pass phrase, enciphered).
//
// One request under ZVAuthInfo, with the resends that 401 answers call for:
// the service refuses a token made with a stale clock offset, so the
// refusal's "Date" corrects the process-wide offset before the request
// goes again, at most kZVMaxUnauthorizedResends times. Each attempt must
// therefore make its token afresh. One object per request and thread.
class ZVUnauthorizedResend
{
public:
    // One attempt: fills the empty answer message it is given, and returns
    // false when no answer came, which ends the request at once.
    using Attempt = std::function<bool(CFHTTPMessageRef answer)>;

    // True with the last answer held here; false when an attempt failed.
    bool Run(Attempt const& attempt);
    // The last attempt's answer, owned here: not a 401, or a 401 to the
    // last resend. Null before Run.
    CFHTTPMessageRef Answer() const;
    // How often the request went again.
    int Resends() const { return m_resends; }
    // The last answer is a 401: the last resend was refused as well.
    bool Refused() const;
    // The last answer is a 401 whose date was too far from this machine's
    // clock to be taken (ZVProtocol_Transport::kMaxClockOffset): it was not
    // sent again.
    bool ClockTooFar() const { return m_clockTooFar; }

private:
    zvCFRef<CFHTTPMessageRef> m_answer;
    int m_resends = 0;
    bool m_clockTooFar = false;
};

ZVExchangeOutcome zvWriteRequest(CFWriteStreamRef stream, CFHTTPMessageRef request);
// A request already serialised, its header and body apart (a kept header,
// say): written whole, both together wherever the stream takes them. With
// a stall limit, a peer that takes no byte for that long fails the write as
// ETIMEDOUT, however long the whole write takes while bytes keep going.
ZVExchangeOutcome zvWriteHeadAndBody(CFWriteStreamRef stream, std::string_view head, std::string_view body,
                                     std::chrono::milliseconds stallLimit = std::chrono::milliseconds(0));
// answer: an empty response message (CFHTTPMessageCreateEmpty), filled here.
ZVExchangeOutcome zvReadAnswer(CFReadStreamRef stream, CFHTTPMessageRef answer);
