#pragma once
// The interfaces a connection's layers are stacked on: socket I/O at the
// bottom, then TLS, then HTTP. Requests travel down (StartRead, StartWrite,
// StartShutdown), completions travel up (CompleteTask, AbortTask,
// ShutdownComplete). Every layer keeps plain pointers to its neighbours; the
// owner of the stack owns them all and destroys each through its own type,
// which is why none of these has a virtual destructor (the protected ones
// keep a delete through an interface from compiling).
// Results are the core's codes (ZVResultCodes.h): 0 success.

class ZVTaskIf;

// Receives the completions of one I/O object (or one socket).
class ZVIOCompletionHandlerIf
{
public:
    enum TaskType
    {
        eRead = 0,
        eWrite = 1,
    };

    // Exactly one per started operation; bytes is 0 with success when the
    // peer closed the stream, and the all-ones value after a failed call.
    virtual void CompleteTask(TaskType type, bool success, unsigned long bytes) = 0;
    virtual void AbortTask(TaskType type) = 0;
    virtual void ShutdownComplete() = 0;

protected:
    ~ZVIOCompletionHandlerIf() = default;
};

// Drives the reads and writes of registered sockets for their handlers.
class ZVIOTaskManagerIf
{
public:
    // 200 when the socket is registered already, 1 when the table is full.
    virtual unsigned long RegisterForIOCompletion(int socket, ZVIOCompletionHandlerIf* handler) = 0;
    // Forgets the socket; its pending operations are dropped unannounced.
    virtual void HandleClosed(int socket) = 0;
    virtual bool ShutdownIfNotInHandler(int socket) = 0;
    // 201 unregistered, 202/203 when a read/write is pending already. The
    // buffer stays the caller's and must live until the completion.
    virtual unsigned long StartIO(ZVIOCompletionHandlerIf::TaskType type, int socket, unsigned long bytes,
                                  void* buffer) = 0;
    virtual void SetSuccessTracing(bool on) = 0;

protected:
    ~ZVIOTaskManagerIf() = default;
};

// Runs the pending I/O and queued tasks on the calling thread.
class ZVSyncIOControllerIf
{
public:
    virtual bool IOIsPending() = 0;
    // timeoutSeconds bounds each wait, not the call; 0 waits without limit.
    // The whole call ends at the thread's deadline too (ZVIODeadline.h).
    // 13 when a wait or the deadline ran out, else 0.
    virtual unsigned long DoPendingIO(unsigned long timeoutSeconds) = 0;

protected:
    ~ZVSyncIOControllerIf() = default;
};

// Queues a task to run on the driving thread; the queue does not own it.
class ZVUserTaskScheduleIf
{
public:
    virtual unsigned long ScheduleTask(ZVTaskIf* task) = 0;

protected:
    ~ZVUserTaskScheduleIf() = default;
};

class ZVUserTaskCancelIf
{
public:
    // Takes every queued occurrence of the task off the queue.
    virtual void CancelUserTask(ZVTaskIf* task) = 0;

protected:
    ~ZVUserTaskCancelIf() = default;
};

class ZVTaskIf
{
public:
    virtual void DoTask() = 0;

protected:
    ~ZVTaskIf() = default;
};

// One layer of a connection, as the layer above sees it.
class ZVIOObjectIf
{
public:
    // 7 when the object is not ready to take a handler.
    virtual unsigned long RegisterIOCompletionHandler(ZVIOCompletionHandlerIf* handler) = 0;
    virtual void UnRegisterIOCompletionHandler() = 0;
    // 7 without a registered handler; otherwise the lower layer's answer.
    virtual unsigned long StartRead(unsigned long bytes, void* buffer) = 0;
    virtual unsigned long StartWrite(unsigned long bytes, void* buffer) = 0;
    // Answered later by ShutdownComplete on the registered handler.
    virtual void StartShutdown() = 0;

protected:
    ~ZVIOObjectIf() = default;
};

// Lets a layer say whether its object may still be used; nothing in the
// system implements it and every caller passes none.
class ZVUsageReferenceIf
{
public:
    virtual bool AddUsageReference() = 0;
    virtual void ReleaseUsageReference() = 0;

protected:
    ~ZVUsageReferenceIf() = default;
};

// Ends the connection that owns a stack, called from inside the stack.
class ZVTerminatorIf
{
public:
    virtual void Terminate() = 0;

protected:
    ~ZVTerminatorIf() = default;
};
