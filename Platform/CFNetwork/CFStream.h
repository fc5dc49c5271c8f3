#pragma once
// Socket streams: a read stream and a write stream over one TCP connection
// to a host and port, as far as the message layer uses them. Calls block;
// there is no run loop and no time-out of their own.
//
// Opening: the first of the pair to open resolves the host and connects;
// it waits up to one second for the connection, which is enough to learn
// that a local or near peer refuses it (open then fails, status Error).
// When the connection is still under way after that, open succeeds with
// status Opening and the first read or write waits for it.
//
// Read returns the bytes read (at most the buffer), 0 at the end of the
// stream (status AtEnd), -1 on an error (status Error). Write returns the
// bytes written, which may be fewer than asked, or -1 on an error (also
// after the peer has gone, without a signal). After an error both keep
// returning -1, and GetError tells the domain and code: POSIX errno
// values, or kCFStreamErrorDomainNetDB with a getaddrinfo code when the
// host cannot be resolved.
//
// The socket is closed once both streams are closed or released. A pair
// belongs to one thread at a time.
#include "CoreFoundation.h"

#include <sys/uio.h>

typedef struct ZVCFReadStream* CFReadStreamRef;
typedef struct ZVCFWriteStream* CFWriteStreamRef;
typedef int CFSocketNativeHandle;

enum CFStreamStatus : CFIndex
{
    kCFStreamStatusNotOpen = 0,
    kCFStreamStatusOpening = 1,
    kCFStreamStatusOpen = 2,
    kCFStreamStatusReading = 3,
    kCFStreamStatusWriting = 4,
    kCFStreamStatusAtEnd = 5,
    kCFStreamStatusClosed = 6,
    kCFStreamStatusError = 7
};

enum CFStreamErrorDomain : CFIndex
{
    kCFStreamErrorDomainCustom = -1,
    kCFStreamErrorDomainPOSIX = 1,
    kCFStreamErrorDomainMacOSStatus = 2,
    kCFStreamErrorDomainNetDB = 12
};

struct CFStreamError
{
    CFIndex domain;
    SInt32 error;
};

// The connection's socket as a CFData holding one CFSocketNativeHandle;
// present once the stream is open.
extern const CFStringRef kCFStreamPropertySocketNativeHandle;

// Both streams are made not yet open; either pointer may be null.
void CFStreamCreatePairWithSocketToHost(CFAllocatorRef, CFStringRef host, UInt32 port, CFReadStreamRef* readStream,
                                        CFWriteStreamRef* writeStream);

Boolean CFReadStreamOpen(CFReadStreamRef stream);
CFIndex CFReadStreamRead(CFReadStreamRef stream, UInt8* buffer, CFIndex bufferLength);
CFStreamError CFReadStreamGetError(CFReadStreamRef stream);
void CFReadStreamClose(CFReadStreamRef stream);

Boolean CFWriteStreamOpen(CFWriteStreamRef stream);
// As CFWriteStreamWrite for the pieces one after another, in one call to
// the socket where it takes them: the bytes written of all the pieces
// together, which may end inside any piece.
CFIndex zvCFWriteStreamWriteVector(CFWriteStreamRef stream, struct iovec const* pieces, int count);
CFStreamStatus CFWriteStreamGetStatus(CFWriteStreamRef stream);
CFStreamError CFWriteStreamGetError(CFWriteStreamRef stream);
CFTypeRef CFWriteStreamCopyProperty(CFWriteStreamRef stream, CFStringRef propertyName);
void CFWriteStreamClose(CFWriteStreamRef stream);
