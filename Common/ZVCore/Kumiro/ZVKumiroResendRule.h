#pragma once
// When a request client may send a request a second time. Only a
// kept-alive connection that broke before any byte of an answer came can
// have been closed by the server before it read the request; a part of an
// answer head is an answer begun, whether or not it made a whole head. On
// a fresh connection the server may have acted on it, and a wait that ran
// out says nothing about the request. So no request (a POST least of all)
// reaches a server twice.
#include "ZVKumiroInterfaces.h"
#include "ZVResultCodes.h"

// Asked before ConnectIfNecessary: whether the request goes out on a
// connection that an earlier request left open.
inline bool zvKumiroConnectionIsReused(ZVKumiroSyncConnectionIf& connection)
{
    return connection.IsConnected() && !connection.GetConnection()->IsConnectionCloseRequired();
}

// After an attempt that failed the connection: ioResult is the wait's code,
// receivedBefore the connection's BytesReceived() when the attempt began.
inline bool zvKumiroMayResend(bool reused, unsigned long ioResult, ZVKumiroSyncConnectionIf& connection,
                              unsigned long long receivedBefore)
{
    return reused && ioResult != eRC_Timeout && connection.BytesReceived() == receivedBefore;
}
