/*
 * Two socket streams, one for reading and one for writing, share a single ZVSocketConnection
 * through a shared_ptr, while each keeps its own status and error. Either stream's open asks the
 * connection to open, and the connection connects only on its first call, so the second stream
 * just picks up the state already reached. Reads and writes first pass through ready(), which
 * waits for a connection still being made. Each close releases one side of the connection. The C
 * entry points cast the opaque refs back to stream objects and answer -1, null or an error status
 * when the cast yields nothing.
 */
#include "CFStream.h"
#include "Internal/ZVCFNetworkText.h"
#include "Internal/ZVSocketConnection.h"
#include "ZVCFObject.h"
#include "zvCFRef.h"

#include <memory>

const CFStringRef kCFStreamPropertySocketNativeHandle = CFSTR("kCFStreamPropertySocketNativeHandle");

// What both streams of a pair have: the shared connection, and each its
// own status and error.
struct ZVCFStreamBase : ZVCFObject
{
    ZVCFStreamBase(CFTypeID type, std::shared_ptr<ZVSocketConnection> shared)
        : ZVCFObject(type, false, false), connection(std::move(shared))
    {
    }
    // Closing on destruction means a stream released without an explicit close still gives up its
    // side; the guard in close() keeps an explicit close followed by a release from counting
    // twice.
    ~ZVCFStreamBase() override { close(); }

    bool open()
    {
        // Only a stream that was never opened can open, so reopening after a close or an error
        // returns false.
        if (status != kCFStreamStatusNotOpen)
            return false;
        takeState(connection->open());
        return status != kCFStreamStatusError;
    }

    // Ready for a read or write: waits for a connection still being made.
    bool ready()
    {
        // settle(-1) waits without limit until the connection is made or fails.
        if (status == kCFStreamStatusOpening)
            takeState(connection->settle(-1));
        return status == kCFStreamStatusOpen;
    }

    CFStreamStatus currentStatus()
    {
        // settle(0) only polls, so asking for the status never blocks.
        if (status == kCFStreamStatusOpening)
            takeState(connection->settle(0));
        return status;
    }

    void failWith(CFStreamError const& cause)
    {
        status = kCFStreamStatusError;
        error = cause;
    }

    CFTypeRef copyProperty(CFStringRef name) const
    {
        // Error counts as live here, but a failed connection has already dropped its socket, so
        // the handle check below still yields null.
        bool const live = status != kCFStreamStatusNotOpen && status != kCFStreamStatusClosed;
        CFSocketNativeHandle const handle = connection->socket();
        if (!live || handle < 0 || !CFEqual(name, kCFStreamPropertySocketNativeHandle))
            return nullptr;
        // The property is a CFData holding the raw bytes of the int handle.
        return CFDataCreate(nullptr, reinterpret_cast<UInt8 const*>(&handle), sizeof handle);
    }

    void close()
    {
        if (status == kCFStreamStatusClosed)
            return;
        // Status is set before the side is released, so a second close returns early and
        // releaseSide runs at most once per stream.
        status = kCFStreamStatusClosed;
        connection->releaseSide();
    }

    std::shared_ptr<ZVSocketConnection> const connection;
    CFStreamStatus status = kCFStreamStatusNotOpen;
    CFStreamError error{0, 0};

private:
    // Any connection state other than Connected or Connecting becomes Error, carrying the
    // connection's own error.
    void takeState(ZVSocketConnection::State state)
    {
        if (state == ZVSocketConnection::State::Connected)
            status = kCFStreamStatusOpen;
        else if (state == ZVSocketConnection::State::Connecting)
            status = kCFStreamStatusOpening;
        else
            failWith(connection->error());
    }
};

// The read and write streams are separate types with separate type IDs, so a write ref passed to a
// read call fails the cast.
struct ZVCFReadStream final : ZVCFStreamBase
{
    static CFTypeID const kType;
    using ZVCFStreamBase::ZVCFStreamBase;
};

struct ZVCFWriteStream final : ZVCFStreamBase
{
    static CFTypeID const kType;
    using ZVCFStreamBase::ZVCFStreamBase;
};

CFTypeID const ZVCFReadStream::kType = zvCFRegisterTypeID();
CFTypeID const ZVCFWriteStream::kType = zvCFRegisterTypeID();

namespace {

// zvCFCast gives a const pointer; the const_cast lets the C calls change status. A null result
// means the ref is not this stream type.
template <class Stream>
Stream* streamOf(CFTypeRef ref)
{
    return const_cast<Stream*>(zvCFCast<Stream>(ref));
}

} // namespace

void CFStreamCreatePairWithSocketToHost(CFAllocatorRef, CFStringRef host, UInt32 port, CFReadStreamRef* readStream,
                                        CFWriteStreamRef* writeStream)
{
    // A null host becomes an empty string through zvUTF8Of.
    auto const connection = std::make_shared<ZVSocketConnection>(zvUTF8Of(host), port);
    // A stream the caller does not take still counts as closed.
    zvCFRef<CFReadStreamRef> reader(zvCFAssume, new ZVCFReadStream(ZVCFReadStream::kType, connection));
    zvCFRef<CFWriteStreamRef> writer(zvCFAssume, new ZVCFWriteStream(ZVCFWriteStream::kType, connection));
    // release() hands ownership to the caller; if both pointers are null, both streams and the
    // unopened connection are destroyed on return.
    if (readStream != nullptr)
        *readStream = reader.release();
    if (writeStream != nullptr)
        *writeStream = writer.release();
}

Boolean CFReadStreamOpen(CFReadStreamRef stream)
{
    ZVCFReadStream* const reader = streamOf<ZVCFReadStream>(stream);
    return reader != nullptr && reader->open();
}

CFIndex CFReadStreamRead(CFReadStreamRef stream, UInt8* buffer, CFIndex bufferLength)
{
    ZVCFReadStream* const reader = streamOf<ZVCFReadStream>(stream);
    // A negative length is rejected, but a zero length is allowed.
    if (reader == nullptr || buffer == nullptr || bufferLength < 0)
        return -1;
    // Once the stream is at its end, every read returns 0 without touching the socket.
    if (reader->status == kCFStreamStatusAtEnd)
        return 0;
    // This also rejects reads on a stream that is not open, closed or in error.
    if (!reader->ready())
        return -1;
    CFStreamError cause{};
    ssize_t const got = reader->connection->receive(buffer, static_cast<std::size_t>(bufferLength), cause);
    if (got < 0)
        reader->failWith(cause);
    else if (got == 0 && bufferLength > 0)
        reader->status = kCFStreamStatusAtEnd;
    return static_cast<CFIndex>(got);
}

CFStreamError CFReadStreamGetError(CFReadStreamRef stream)
{
    ZVCFReadStream const* const reader = zvCFCast<ZVCFReadStream>(stream);
    return reader != nullptr ? reader->error : CFStreamError{0, 0};
}

void CFReadStreamClose(CFReadStreamRef stream)
{
    if (ZVCFReadStream* const reader = streamOf<ZVCFReadStream>(stream))
        reader->close();
}

Boolean CFWriteStreamOpen(CFWriteStreamRef stream)
{
    ZVCFWriteStream* const writer = streamOf<ZVCFWriteStream>(stream);
    return writer != nullptr && writer->open();
}

CFIndex zvCFWriteStreamWriteVector(CFWriteStreamRef stream, struct iovec const* pieces, int count)
{
    ZVCFWriteStream* const writer = streamOf<ZVCFWriteStream>(stream);
    if (writer == nullptr || pieces == nullptr || count < 0 || !writer->ready())
        return -1;
    CFStreamError cause{};
    ssize_t const sent = writer->connection->sendVector(pieces, count, cause);
    // After a failed send the status is Error, so every later write stops at ready() and returns
    // -1.
    if (sent < 0)
        writer->failWith(cause);
    return static_cast<CFIndex>(sent);
}

CFStreamStatus CFWriteStreamGetStatus(CFWriteStreamRef stream)
{
    ZVCFWriteStream* const writer = streamOf<ZVCFWriteStream>(stream);
    // A null or foreign ref is reported as Error.
    return writer != nullptr ? writer->currentStatus() : kCFStreamStatusError;
}

CFStreamError CFWriteStreamGetError(CFWriteStreamRef stream)
{
    ZVCFWriteStream const* const writer = zvCFCast<ZVCFWriteStream>(stream);
    return writer != nullptr ? writer->error : CFStreamError{0, 0};
}

CFTypeRef CFWriteStreamCopyProperty(CFWriteStreamRef stream, CFStringRef propertyName)
{
    ZVCFWriteStream const* const writer = zvCFCast<ZVCFWriteStream>(stream);
    return writer != nullptr ? writer->copyProperty(propertyName) : nullptr;
}

void CFWriteStreamClose(CFWriteStreamRef stream)
{
    if (ZVCFWriteStream* const writer = streamOf<ZVCFWriteStream>(stream))
        writer->close();
}
