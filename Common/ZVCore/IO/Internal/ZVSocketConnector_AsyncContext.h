#pragma once
// One asynchronous connect of the connector: the shared race context
// (ZVConnectRaceContext.h) over this revision's interfaces and settings.
#include "ZVConnectRaceContext.h"
#include "ZVSocketConnector.h"

#include <string>

struct ZVAsyncConnectSettings
{
    std::string host;
    unsigned short port = 0;
    bool trace = false;
    std::string clientHost; // empty: none
    unsigned short clientPort = 0;
    bool ipv4Only = false;
};

using ZVSocketConnector_AsyncContext =
    ZVConnectRaceContext<ZVSocketConnector, ZVConnectAsyncWaitIf, ZVConnectAsyncWaitNotifyIf, ZVAsyncConnectSettings>;

template <>
unsigned long ZVSocketConnector_AsyncContext::startConnect();
