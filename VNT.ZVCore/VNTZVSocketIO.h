#pragma once
// This revision's socket I/O object (the core's ZVSocketIOCore.h): a
// shutdown reports the scheduler's result, and 0 when the usage reference
// refuses it.
#include "VNTIOInterfaces.h"
#include "ZVSocketIOCore.h"

namespace VNTZVCore {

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
    unsigned long StartShutdown() override { return scheduleShutdown(); }
};

} // namespace VNTZVCore
