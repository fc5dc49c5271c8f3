#pragma once
// This revision's socket I/O object (ZVSocketIOCore.h): a shutdown is
// answered by ShutdownComplete from the task queue.
#include "ZVIOInterfaces.h"
#include "ZVSocketIOCore.h"

struct ZVSocketIOInterfaces
{
    using IOObject = ZVIOObjectIf;
    using CompletionHandler = ZVIOCompletionHandlerIf;
    using Task = ZVTaskIf;
    using TaskManager = ZVIOTaskManagerIf;
    using Scheduler = ZVUserTaskScheduleIf;
    using Usage = ZVUsageReferenceIf;
};

class ZVSocketIO final : public ZVSocketIOCore<ZVSocketIOInterfaces>
{
public:
    void StartShutdown() override { scheduleShutdown(); }
};
