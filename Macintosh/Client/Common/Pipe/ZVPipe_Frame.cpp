#include "ZVPipe_Frame.h"

#include "ZVFdIO.h"
#include "ZVPipeConstants.h"
#include "ZVSignalWait.h"
#include "zvCFRef.h"
#include "zvErrorLog.h"

#include <cstdint>
#include <optional>
#include <string>

namespace {

bool writeAll(int socket, void const* data, unsigned length)
{
    if (zvWriteAll(socket, data, length))
        return true;
    zvErrorLog().LogPrintf("Connection write failed with error: -1");
    return false;
}

// The code traced for a read that came short: 0 at the end of the stream,
// -1 when a read failed.
int shortReadCode(ZVReadResult const& result)
{
    return result.end == ZVReadEnd::kEndOfStream ? 0 : -1;
}

// How the reads of one message wait: as the socket says, or each until one
// deadline.
struct FrameReads
{
    int socket;
    std::optional<std::chrono::steady_clock::time_point> deadline;

    ZVReadResult readAll(void* buffer, unsigned length) const
    {
        return deadline ? zvReadAllBy(socket, buffer, length, *deadline) : zvReadAll(socket, buffer, length);
    }
};

// The result of a read that came short, traced.
ZVPipe_ReadResult shortRead(ZVReadResult const& result)
{
    if (result.end == ZVReadEnd::kTimedOut) {
        zvErrorLog().LogPrintf("Connection read timed out.");
        return ZVPipe_ReadResult::TimedOut;
    }
    zvErrorLog().LogPrintf("Connection read failed with error: %d", shortReadCode(result));
    return ZVPipe_ReadResult::ReadFailed;
}

// A new data of exactly length zero bytes, to be read into; the caller
// releases it.
CFMutableDataRef newBody(unsigned length)
{
    CFMutableDataRef const body = CFDataCreateMutable(nullptr, length);
    CFDataSetLength(body, length);
    return body;
}

} // namespace

bool zvPipeWriteMessage(int socket, CFDictionaryRef message)
{
    zvCFRef const serialised(zvCFAssume,
                             CFPropertyListCreateData(nullptr, message, kCFPropertyListXMLFormat_v1_0, 0, nullptr));
    auto const body = serialised.get();
    if (body == nullptr || static_cast<unsigned long>(CFDataGetLength(body)) > kPipe_MaxMessageLength) {
        zvErrorLog().LogPrintf("Can't serialise the message.");
        return false;
    }
    // One write for the frame: a length sent alone holds its body back
    // until the peer acknowledges it, which a delayed acknowledgement makes
    // tens of milliseconds.
    std::uint32_t const length = static_cast<std::uint32_t>(CFDataGetLength(body));
    std::string frame(reinterpret_cast<char const*>(&length), sizeof length);
    frame.append(reinterpret_cast<char const*>(CFDataGetBytePtr(body)), length);
    return writeAll(socket, frame.data(), static_cast<unsigned>(frame.size()));
}

namespace {

// Only a length within the limit is allocated: a larger one ends the read
// before its body.
ZVPipe_ReadResult readMessage(FrameReads const& reads, unsigned maxLength, CFDictionaryRef& message)
{
    std::uint32_t length = 0;
    ZVReadResult const head = reads.readAll(&length, sizeof length);
    if (head.count == 0 && head.end != ZVReadEnd::kTimedOut)
        return ZVPipe_ReadResult::NoMessage;
    if (head.end != ZVReadEnd::kFilled)
        return shortRead(head);
    if (length > maxLength) {
        zvErrorLog().LogPrintf("Message length above the limit: %u", length);
        return ZVPipe_ReadResult::TooLong;
    }
    CFMutableDataRef const body = newBody(length);
    zvCFRef const bodyOwner(zvCFAssume, body);
    ZVReadResult const read = reads.readAll(CFDataGetMutableBytePtr(body), length);
    if (read.end != ZVReadEnd::kFilled)
        return shortRead(read);
    CFPropertyListRef const list =
        CFPropertyListCreateWithData(nullptr, body, kCFPropertyListImmutable, nullptr, nullptr);
    if (list == nullptr || CFGetTypeID(list) != CFDictionaryGetTypeID()) {
        zvCFRef const other(zvCFAssume, list);
        return ZVPipe_ReadResult::NotDictionary;
    }
    message = static_cast<CFDictionaryRef>(list);
    return ZVPipe_ReadResult::Message;
}

} // namespace

ZVPipe_ReadResult zvPipeReadMessage(int socket, CFDictionaryRef& message)
{
    return readMessage({socket, std::nullopt}, kPipe_MaxMessageLength, message);
}

ZVPipe_ReadResult zvPipeReadMessageBy(int socket, CFDictionaryRef& message, unsigned maxLength,
                                      std::chrono::steady_clock::time_point deadline)
{
    return readMessage({socket, deadline}, maxLength, message);
}
