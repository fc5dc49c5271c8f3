#pragma once
// One asynchronous connect of the connector: the core's shared race
// context (ZVConnectRaceContext.h) over this revision's interfaces and
// settings.
#include "VNTZVSocketConnector.h"
#include "ZVConnectRaceContext.h"

#include <memory>
#include <string>

namespace VNTZVCore {

struct ZVAsyncConnectSettings
{
    std::string host;
    unsigned short port = 0;
    std::shared_ptr<VNT::LibraryLogger::ILogger> logger;
    std::string clientHost; // empty: none
    unsigned short clientPort = 0;
};

using ZVSocketConnector_AsyncContext =
    ZVConnectRaceContext<ZVSocketConnector, ZVConnectAsyncWaitIf, ZVConnectAsyncWaitNotifyIf, ZVAsyncConnectSettings>;

} // namespace VNTZVCore

template <>
unsigned long VNTZVCore::ZVSocketConnector_AsyncContext::startConnect();
