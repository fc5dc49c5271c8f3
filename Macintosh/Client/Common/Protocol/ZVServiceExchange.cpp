#include "ZVServiceExchange.h"

#include "ZVIODeadline.h"
#include "ZVProtocol_Transport.h"
#include "zvCFRef.h"

#include <algorithm>
#include <iterator>
#include <span>

namespace {

constexpr CFIndex kReadPiece = 1024;
constexpr CFIndex kHTTPUnauthorized = 401;

ZVExchangeOutcome failure(ZVExchangeOutcome::Kind kind, CFStreamError error, CFIndex transferred, CFIndex total)
{
    return ZVExchangeOutcome{kind, error, transferred, total};
}

// A null data is no bytes.
std::string_view bytesOf(CFDataRef data)
{
    auto const bytes = reinterpret_cast<char const*>(CFDataGetBytePtr(data));
    return bytes != nullptr ? std::string_view(bytes, static_cast<std::size_t>(CFDataGetLength(data)))
                            : std::string_view();
}

iovec pieceOf(std::string_view bytes)
{
    return iovec{const_cast<char*>(bytes.data()), bytes.size()};
}

// What is left of the pieces once the first offset bytes are written.
int piecesFrom(std::span<iovec const> whole, std::size_t offset, std::span<iovec> rest)
{
    int count = 0;
    for (iovec const& piece : whole) {
        std::size_t const skipped = std::min(offset, piece.iov_len);
        offset -= skipped;
        if (piece.iov_len > skipped)
            rest[count++] = iovec{static_cast<char*>(piece.iov_base) + skipped, piece.iov_len - skipped};
    }
    return count;
}

} // namespace

// The header and the body go out together, the body straight from the
// message, never copied behind the header.
ZVExchangeOutcome zvWriteRequest(CFWriteStreamRef stream, CFHTTPMessageRef request)
{
    zvCFRef const header(zvCFAssume, zvCFHTTPMessageCopySerializedHeader(request));
    zvCFRef const body(zvCFAssume, CFHTTPMessageCopyBody(request));
    return zvWriteHeadAndBody(stream, bytesOf(header.get()), bytesOf(body.get()));
}

// Each write returns once the socket took some bytes: a deadline per write
// is a limit on a stall, not on the whole request.
ZVExchangeOutcome zvWriteHeadAndBody(CFWriteStreamRef stream, std::string_view head, std::string_view body,
                                     std::chrono::milliseconds stallLimit)
{
    iovec const whole[] = {pieceOf(head), pieceOf(body)};
    CFIndex const total = static_cast<CFIndex>(head.size() + body.size());
    CFIndex sent = 0;
    while (sent < total) {
        iovec rest[std::size(whole)];
        int const count = piecesFrom(whole, static_cast<std::size_t>(sent), rest);
        ZVIODeadlineScope const stall(stallLimit);
        CFIndex const written = zvCFWriteStreamWriteVector(stream, rest, count);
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
    m_clockTooFar = false;
    for (m_resends = 0;; ++m_resends) {
        m_answer = zvCFRef(zvCFAssume, CFHTTPMessageCreateEmpty(nullptr, false));
        if (!attempt(Answer()))
            return false;
        if (!Refused() || m_resends == kZVMaxUnauthorizedResends)
            return true;
        zvCFRef const date(zvCFAssume, CFHTTPMessageCopyHeaderFieldValue(Answer(), CFSTR("Date")));
        m_clockTooFar =
            ZVProtocol_Transport::ProcessServerDateDelta(date.get()) == ZVProtocol_Transport::ServerDate::kTooFar;
        // The same token would only be refused again.
        if (m_clockTooFar)
            return true;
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
