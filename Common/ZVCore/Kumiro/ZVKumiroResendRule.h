#pragma once
// When a request client may send a request a second time. Only a
// kept-alive connection that broke before any answer came can have been
// closed by the server before it read the request; on a fresh connection
// the server may have acted on it, and a wait that ran out says nothing
// about the request. So no request (a POST least of all) reaches a server
// twice.
#include "ZVKumiroInterfaces.h"
#include "ZVResultCodes.h"

// Asked before ConnectIfNecessary: whether the request goes out on a
// connection that an earlier request left open.
inline bool zvKumiroConnectionIsReused(ZVKumiroSyncConnectionIf& connection)
{
    return connection.IsConnected() && !connection.GetConnection()->IsConnectionCloseRequired();
}

// After an attempt that failed the connection: ioResult is the wait's code,
// answerStarted whether any part of an answer reached the client.
inline bool zvKumiroMayResend(bool reused, unsigned long ioResult, bool answerStarted)
{
    return reused && ioResult != eRC_Timeout && !answerStarted;
}
