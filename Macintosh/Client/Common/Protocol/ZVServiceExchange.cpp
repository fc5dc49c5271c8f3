#include "ZVServiceExchange.h"

#include "ZVProtocol_Transport.h"
#include "zvCFRef.h"

#include <algorithm>

namespace {

constexpr CFIndex kReadPiece = 1024;
constexpr CFIndex kHTTPUnauthorized = 401;

ZVExchangeOutcome failure(ZVExchangeOutcome::Kind kind, CFStreamError error, CFIndex transferred, CFIndex total)
{
    return ZVExchangeOutcome{kind, error, transferred, total};
}

} // namespace

ZVExchangeOutcome zvWriteRequest(CFWriteStreamRef stream, CFHTTPMessageRef request)
{
    zvCFRef const serialised(zvCFAssume, CFHTTPMessageCopySerializedMessage(request));
    auto const data = serialised.get();
    CFIndex const total = CFDataGetLength(data);
    UInt8 const* const bytes = CFDataGetBytePtr(data);
    CFIndex sent = 0;
    while (sent < total) {
        CFIndex const written = CFWriteStreamWrite(stream, bytes + sent, total - sent);
        if (written < 0)
            return failure(ZVExchangeOutcome::StreamFailed, CFWriteStreamGetError(stream), sent, total);
        if (written == 0)
            return failure(ZVExchangeOutcome::Incomplete, CFStreamError{0, 0}, sent, total);
        sent += written;
    }
    return ZVExchangeOutcome{ZVExchangeOutcome::Done, {0, 0}, sent, total};
}

// The header first, in pieces of up to 1024 bytes; then exactly the body
// bytes still missing, or everything up to the end when the answer has no
// length.
ZVExchangeOutcome zvReadAnswer(CFReadStreamRef stream, CFHTTPMessageRef answer)
{
    UInt8 buffer[kReadPiece];
    CFIndex received = 0;
    for (;;) {
        bool const headerComplete = CFHTTPMessageIsHeaderComplete(answer);
        CFIndex const missing = headerComplete ? zvCFHTTPMessageGetMissingBodyLength(answer) : -1;
        if (missing == 0)
            return ZVExchangeOutcome{ZVExchangeOutcome::Done, {0, 0}, received, 0};
        CFIndex const wanted = missing > 0 ? std::min(missing, kReadPiece) : kReadPiece;
        CFIndex const got = CFReadStreamRead(stream, buffer, wanted);
        if (got < 0)
            return failure(ZVExchangeOutcome::StreamFailed, CFReadStreamGetError(stream), received, 0);
        if (got == 0)
            return headerComplete && missing < 0
                       ? ZVExchangeOutcome{ZVExchangeOutcome::Done, {0, 0}, received, 0}
                       : failure(ZVExchangeOutcome::Incomplete, CFStreamError{0, 0}, received, 0);
        received += got;
        if (!CFHTTPMessageAppendBytes(answer, buffer, got))
            return failure(ZVExchangeOutcome::Incomplete, CFStreamError{0, 0}, received, 0);
    }
}

bool ZVUnauthorizedResend::Run(Attempt const& attempt)
{
    for (m_resends = 0;; ++m_resends) {
        m_answer = zvCFRef(zvCFAssume, CFHTTPMessageCreateEmpty(nullptr, false));
        if (!attempt(Answer()))
            return false;
        if (!Refused() || m_resends == kZVMaxUnauthorizedResends)
            return true;
        zvCFRef const date(zvCFAssume, CFHTTPMessageCopyHeaderFieldValue(Answer(), CFSTR("Date")));
        ZVProtocol_Transport::ProcessServerDateDelta(date.get());
    }
}

CFHTTPMessageRef ZVUnauthorizedResend::Answer() const
{
    return m_answer.get();
}

bool ZVUnauthorizedResend::Refused() const
{
    return Answer() != nullptr && CFHTTPMessageGetResponseStatusCode(Answer()) == kHTTPUnauthorized;
}
