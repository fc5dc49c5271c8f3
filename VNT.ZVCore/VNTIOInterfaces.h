#pragma once
// The interfaces a second-revision connection's layers are stacked on:
// requests travel down (StartRead, StartWrite, StartShutdown), completions
// travel up (CompleteTask, AbortTask, ShutdownComplete). Every layer keeps
// plain pointers to its neighbours and owns none of them. Results are the
// codes of VNTResultCodes.h: 0 success. The byte buffer is the core's one.
#include "Cancellation.h"
#include "ZVIOBuffer.h"

namespace VNTZVCore {

using ::ZVIOBuffer;
using ::ZVIOBufferIf;

class ZVTaskIf;

// Receives the completions of one I/O object (or one descriptor).
class ZVIOCompletionHandlerIf
{
public:
    enum TaskType
    {
        eRead = 0,
        eWrite = 1,
    };

    virtual ~ZVIOCompletionHandlerIf() = default;
    // Exactly one per started operation; success with 0 bytes when the peer
    // closed the stream, the all-ones count after a failed call.
    virtual void CompleteTask(TaskType type, bool success, unsigned long bytes) = 0;
    virtual void AbortTask(TaskType type) = 0;
    virtual void ShutdownComplete() = 0;
};

class ZVIOTaskManagerIf
{
public:
    virtual ~ZVIOTaskManagerIf() = default;
    // 200 when the descriptor is registered already, 1 when 1024 are.
    virtual unsigned long RegisterForIOCompletion(int fd, ZVIOCompletionHandlerIf* handler) = 0;
    // Forgets the descriptor; its pending operations end unannounced.
    virtual void HandleClosed(int fd) = 0;
    virtual bool ShutdownIfNotInHandler(int fd) = 0;
    // 201 unregistered, 202/203 when a read/write is pending already. The
    // buffer stays the caller's and must live until the completion.
    virtual unsigned long StartIO(ZVIOCompletionHandlerIf::TaskType type, int fd, unsigned long bytes,
                                  void* buffer) = 0;
    virtual void SetSuccessTracing(bool on) = 0;
};

class ZVSyncIOControllerIf
{
public:
    virtual ~ZVSyncIOControllerIf() = default;
    virtual bool IOIsPending() = 0;
    // Drives the pending I/O until none is left (0), or until the connection
    // has been idle for timeoutSeconds (0: no limit), the thread's deadline
    // has passed (ZVIODeadline.h) or the token is cancelled (13).
    virtual unsigned long DoPendingIO(unsigned long timeoutSeconds, VNT::Cancellation::Token token) = 0;
};

// Queues a task to run on the driving thread; the queue does not own it.
class ZVUserTaskScheduleIf
{
public:
    virtual ~ZVUserTaskScheduleIf() = default;
    virtual unsigned long ScheduleTask(ZVTaskIf* task) = 0;
};

class ZVUserTaskCancelIf
{
public:
    virtual ~ZVUserTaskCancelIf() = default;
    // Takes every queued occurrence of the task off the queue.
    virtual void CancelUserTask(ZVTaskIf* task) = 0;
};

class ZVTaskIf
{
public:
    virtual ~ZVTaskIf() = default;
    virtual void DoTask() = 0;
};

// One layer of a connection, as the layer above sees it.
class ZVIOObjectIf
{
public:
    virtual ~ZVIOObjectIf() = default;
    // 7 when the object is not ready to take a handler.
    virtual unsigned long RegisterIOCompletionHandler(ZVIOCompletionHandlerIf* handler) = 0;
    virtual void UnRegisterIOCompletionHandler() = 0;
    // 7 without a registered handler; otherwise the lower layer's answer.
    virtual unsigned long StartRead(unsigned long bytes, void* buffer) = 0;
    virtual unsigned long StartWrite(unsigned long bytes, void* buffer) = 0;
    // Answered later by ShutdownComplete on the registered handler.
    virtual unsigned long StartShutdown() = 0;
};

// Lets a layer ask whether its object may be used once more; nothing in the
// system implements it and every caller passes none.
class ZVUsageReferenceIf
{
public:
    virtual ~ZVUsageReferenceIf() = default;
    virtual bool AddUsageReference() = 0;
    virtual void ReleaseUsageReference() = 0;
};

// Ends the connection that owns a stack, called from inside the stack.
class ZVTerminatorIf
{
public:
    virtual ~ZVTerminatorIf() = default;
    virtual void Terminate() = 0;
};

} // namespace VNTZVCore
