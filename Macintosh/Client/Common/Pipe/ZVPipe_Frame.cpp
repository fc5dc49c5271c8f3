#include "ZVPipe_Frame.h"

#include "ZVPipeConstants.h"
#include "ZVPipe_Connection.h"
#include "zvCCFAutoRef.h"
#include "zvCFRef.h"
#include "zvErrorLog.h"

#include <cstdint>

namespace {

bool writeAll(int socket, void const* data, unsigned length)
{
    auto const* next = static_cast<unsigned char const*>(data);
    while (length > 0) {
        int const result = ZVPipe_Connection::Write(socket, next, static_cast<int>(length));
        if (result <= 0) {
            zvErrorLog().LogPrintf("Connection write failed with error: %d", result);
            return false;
        }
        next += result;
        length -= static_cast<unsigned>(result);
    }
    return true;
}

bool readAll(int socket, void* buffer, unsigned length)
{
    auto* next = static_cast<unsigned char*>(buffer);
    while (length > 0) {
        int const result = ZVPipe_Connection::Read(socket, next, static_cast<int>(length));
        if (result <= 0) {
            zvErrorLog().LogPrintf("Connection read failed with error: %d", result);
            return false;
        }
        next += result;
        length -= static_cast<unsigned>(result);
    }
    return true;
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
    std::uint32_t const length = static_cast<std::uint32_t>(CFDataGetLength(body));
    return writeAll(socket, &length, sizeof length) && writeAll(socket, CFDataGetBytePtr(body), length);
}

ZVPipe_ReadResult zvPipeReadMessage(int socket, CFDictionaryRef& message)
{
    std::uint32_t length = 0;
    auto* const lengthBytes = reinterpret_cast<unsigned char*>(&length);
    int const first = ZVPipe_Connection::Read(socket, lengthBytes, sizeof length);
    if (first <= 0)
        return ZVPipe_ReadResult::NoMessage;
    if (!readAll(socket, lengthBytes + first, sizeof length - static_cast<unsigned>(first)))
        return ZVPipe_ReadResult::ReadFailed;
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
        zvCCFAutoRef const other(list);
        return ZVPipe_ReadResult::NotDictionary;
    }
    message = static_cast<CFDictionaryRef>(list);
    return ZVPipe_ReadResult::Message;
}
