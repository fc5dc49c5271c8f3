#include "ZVPipe_Frame.h"

#include "ZVFdIO.h"
#include "ZVPipeConstants.h"
#include "zvCFRef.h"
#include "zvErrorLog.h"

#include <cstdint>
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

bool readAll(int socket, void* buffer, unsigned length)
{
    ZVReadResult const result = zvReadAll(socket, buffer, length);
    if (result.end == ZVReadEnd::kFilled)
        return true;
    zvErrorLog().LogPrintf("Connection read failed with error: %d", shortReadCode(result));
    return false;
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

ZVPipe_ReadResult zvPipeReadMessage(int socket, CFDictionaryRef& message)
{
    std::uint32_t length = 0;
    ZVReadResult const head = zvReadAll(socket, &length, sizeof length);
    if (head.count == 0)
        return ZVPipe_ReadResult::NoMessage;
    if (head.end != ZVReadEnd::kFilled) {
        zvErrorLog().LogPrintf("Connection read failed with error: %d", shortReadCode(head));
        return ZVPipe_ReadResult::ReadFailed;
    }
    if (length > kPipe_MaxMessageLength) {
        zvErrorLog().LogPrintf("Message length above the limit: %u", length);
        return ZVPipe_ReadResult::TooLong;
    }
    CFMutableDataRef const body = newBody(length);
    zvCFRef const bodyOwner(zvCFAssume, body);
    if (!readAll(socket, CFDataGetMutableBytePtr(body), length))
        return ZVPipe_ReadResult::ReadFailed;
    CFPropertyListRef const list =
        CFPropertyListCreateWithData(nullptr, body, kCFPropertyListImmutable, nullptr, nullptr);
    if (list == nullptr || CFGetTypeID(list) != CFDictionaryGetTypeID()) {
        zvCFRef const other(zvCFAssume, list);
        return ZVPipe_ReadResult::NotDictionary;
    }
    message = static_cast<CFDictionaryRef>(list);
    return ZVPipe_ReadResult::Message;
}
