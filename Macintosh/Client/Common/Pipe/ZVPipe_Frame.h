#pragma once
// One pipe message on a connected socket, the same in both directions: the
// body length as a 32-bit unsigned integer in host byte order (not network
// order: both ends run on one machine), then the body, an XML property
// list whose root is a dictionary. Blocking; the socket belongs to the
// caller. Failures are traced; message contents never are.
#include "CoreFoundation.h"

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
    TooLong,       // the length is above kPipe_MaxMessageLength: no body was read
    NotDictionary, // the body is no property list with a dictionary at its root
};

// Reads one message; only the announced length is allocated, and only when
// it is within kPipe_MaxMessageLength.
ZVPipe_ReadResult zvPipeReadMessage(int socket, CFDictionaryRef& message);
