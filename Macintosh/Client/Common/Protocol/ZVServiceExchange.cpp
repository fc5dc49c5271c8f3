#include "ZVServiceExchange.h"

#include "zvCFRef.h"

#include <algorithm>

namespace {

constexpr CFIndex kReadPiece = 1024;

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
