#pragma once
// The pipe: the loopback TCP protocol between a backend and its user's login controller (ports 1950-1960).
//
// One pipe message on a connected socket, the same in both directions: the
// body length as a 32-bit unsigned integer in host byte order (not network
// order: both ends run on one machine), then the body, an XML property
// list whose root is a dictionary. Blocking; the socket belongs to the
// caller. Failures are traced; message contents never are.
#include "CoreFoundation.h"

#include <chrono>

// Writes the message, repeating writes until every byte is out. False
// when it cannot be serialised or is longer than kPipe_MaxMessageLength, or
// when a write fails ("Connection write failed with error: " traced; the
// rest is not written).
bool zvPipeWriteMessage(int socket, CFDictionaryRef message);

enum class ZVPipe_ReadResult
{
    Message,       // message set, retained for the caller
    NoMessage,     // the first read failed or met the end of the stream (not traced)
    ReadFailed,    // the stream failed or ended inside the message (traced)
    TooLong,       // the length is above the reader's limit (traced): no body was read
    NotDictionary, // the body is no property list with a dictionary at its root
    TimedOut,      // zvPipeReadMessageBy only: the deadline passed before the whole message came (traced)
};

// Reads one message; only the announced length is allocated, and only when
// it is within kPipe_MaxMessageLength. Each read waits as the socket's own
// time-outs say.
ZVPipe_ReadResult zvPipeReadMessage(int socket, CFDictionaryRef& message);

// Reads one message of at most maxLength body bytes (TooLong above it, as
// above), all of it by the deadline (steady clock): every read waits at most
// until then, however the bytes trickle in. A cancel (zvSignalWakeNotify,
// ZVSignalWait.h) ends the wait at once: NoMessage before the first byte,
// ReadFailed inside the message.
ZVPipe_ReadResult zvPipeReadMessageBy(int socket, CFDictionaryRef& message, unsigned maxLength,
                                      std::chrono::steady_clock::time_point deadline);
