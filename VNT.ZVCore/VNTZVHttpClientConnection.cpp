/*
 * Fits the shared core HTTP engine in m_core to the second revision's interfaces. Lower hands the
 * engine's I/O calls to the borrowed m_io, and registers this connection as m_io's handler so that
 * completions reach the engine's handler through CompleteTask and AbortTask. Neighbours gives the
 * engine a terminator, a task queue and a body notifier. The Handler and Notifier adapters wrap
 * each request's handler and notifier, and are dropped once finished or once the engine holds no
 * request. Initialize must succeed before any request is made, and Terminate, also run by the
 * destructor, clears every borrowed pointer.
 */
#include "VNTZVHttpClientConnection.h"

#include "VNTResultCodes.h"

#include <algorithm>

namespace VNTZVCore {

namespace {

// This revision never compresses a request nor asks for a compressed answer.
constexpr bool kNoCompression = true;
// Both flags go with every StartRequest and SendRequest, so no caller can turn compression on.
constexpr bool kNoAcceptEncoding = true;

::ZVHttpEngineRules secondRevisionRules()
{
    return {.folds = ::ZVHttpHeaderParser::Folds::kOneSpace, .strictUpgrade = true};
}

} // namespace

// The I/O object as the shared engine sees it: the second revision's one.
class ZVHttpClientConnection::Lower final : public ::ZVIOObjectIf
{
public:
    explicit Lower(ZVHttpClientConnection& owner) : m_owner(owner) {}

    unsigned long RegisterIOCompletionHandler(::ZVIOCompletionHandlerIf* handler) override
    {
        // The engine's handler is stored before this connection registers below it, so any
        // completion from then on finds the handler to pass on to.
        m_owner.m_coreHandler = handler;
        return m_owner.m_io->RegisterIOCompletionHandler(&m_owner);
    }
    void UnRegisterIOCompletionHandler() override
    {
        m_owner.m_io->UnRegisterIOCompletionHandler();
        // After unregistering, completions that still arrive are dropped by the null checks in
        // CompleteTask and AbortTask.
        m_owner.m_coreHandler = nullptr;
    }
    unsigned long StartRead(unsigned long bytes, void* buffer) override
    {
        return m_owner.m_io->StartRead(bytes, buffer);
    }
    unsigned long StartWrite(unsigned long bytes, void* buffer) override
    {
        return m_owner.m_io->StartWrite(bytes, buffer);
    }
    void StartShutdown() override { m_owner.m_io->StartShutdown(); }

private:
    ZVHttpClientConnection& m_owner;
};

// The terminator, the task queue and the body's sender as the shared engine
// sees them. The engine queues a task only to ask for a body's next piece,
// which is what this connection's own task does.
class ZVHttpClientConnection::Neighbours final : public ::ZVTerminatorIf,
                                                 public ::ZVUserTaskScheduleIf,
                                                 public ::ZVHttpNotifierIf
{
public:
    explicit Neighbours(ZVHttpClientConnection& owner) : m_owner(owner) {}

    // m_terminator is used without a check, so the engine must only call this between a successful
    // Initialize and Terminate.
    void Terminate() override { m_owner.m_terminator->Terminate(); }
    unsigned long ScheduleTask(::ZVTaskIf*) override
    {
        // The engine's own task is ignored, and this connection is queued in its place. Its DoTask
        // asks the caller's body sender for the next piece. Without a scheduler, the answer is
        // eRC_InvalidArgument.
        return m_owner.m_scheduler != nullptr ? m_owner.m_scheduler->ScheduleTask(&m_owner) : eRC_InvalidArgument;
    }
    // The engine's direct "next piece" call takes the same path as the queued task.
    void ReadyForNextChunk() override { m_owner.DoTask(); }

private:
    ZVHttpClientConnection& m_owner;
};

// One request's handler as the shared engine sees it; finished once the
// engine has let go of it to tell it the end of its answer. Marked before
// the call, so that a new request made from inside it may drop it: nothing
// here touches the adapter once the call is made.
class ZVHttpClientConnection::Handler final : public ::ZVHttpResponseHandlerIf
{
public:
    explicit Handler(VNTZVCore::ZVHttpResponseHandlerIf* target) : m_target(target) {}

    long StartHandlingChunkedResponse(unsigned long status, unsigned long contentLength) override
    {
        // Each result is passed on unchanged but converted to the engine's long.
        return static_cast<long>(m_target->StartHandlingChunkedResponse(status, contentLength));
    }
    long HandleResponseChunk(unsigned long length, void* data) override
    {
        return static_cast<long>(m_target->HandleResponseChunk(length, data));
    }
    long FinishHandlingChunkedResponse() override
    {
        finished = true;
        return static_cast<long>(m_target->FinishHandlingChunkedResponse());
    }
    long HandleResponse(unsigned long status, void* data, unsigned long length) override
    {
        finished = true;
        return static_cast<long>(m_target->HandleResponse(status, data, length));
    }
    void FatalError() override
    {
        finished = true;
        m_target->FatalError();
    }

    // Read by dropFinishedAdapters to decide which adapters it may remove.
    bool finished = false;

private:
    VNTZVCore::ZVHttpResponseHandlerIf* m_target;
};

class ZVHttpClientConnection::Notifier final : public ::ZVHttpRequestNotifierIf
{
public:
    explicit Notifier(VNTZVCore::ZVHttpRequestNotifierIf* target) : m_target(target) {}

    void ReadyForNextRequest() override
    {
        // As with Handler, the flag is set before the target runs, so the target may start a new
        // request that drops this adapter.
        finished = true;
        m_target->ReadyForNextRequest();
    }
    void FatalError() override
    {
        finished = true;
        m_target->FatalError();
    }

    bool finished = false;

private:
    VNTZVCore::ZVHttpRequestNotifierIf* m_target;
};

// Lower and Neighbours keep a reference to this object, so it must stay at its address while the
// engine uses them.
ZVHttpClientConnection::ZVHttpClientConnection()
    : m_lower(std::make_unique<Lower>(*this)), m_neighbours(std::make_unique<Neighbours>(*this)),
      m_core(secondRevisionRules())
{
}

ZVHttpClientConnection::~ZVHttpClientConnection()
{
    // The engine is ended before the adapter lists and the Lower and Neighbours objects it points
    // at are destroyed.
    Terminate();
}

unsigned long ZVHttpClientConnection::Initialize(ZVIOObjectIf* io, ZVTerminatorIf* terminator, char const* host,
                                                 ZVUserTaskScheduleIf* scheduler, ZVSSLControlIf* sslControl)
{
    // scheduler and sslControl may be null; with no scheduler, the engine's ScheduleTask gets
    // eRC_InvalidArgument.
    if (io == nullptr || terminator == nullptr)
        return eRC_InvalidArgument;
    m_io = io;
    m_terminator = terminator;
    m_scheduler = scheduler;
    // Neighbours serves both as terminator and as task queue, and is also used later as the body
    // notifier.
    long const result = m_core.Initialize(m_lower.get(), m_neighbours.get(), host, m_neighbours.get(), sslControl);
    // A refused Initialize leaves no borrowed pointer behind, so the connection is as it was
    // before the call.
    if (result != eRC_Success) {
        m_io = nullptr;
        m_terminator = nullptr;
        m_scheduler = nullptr;
    }
    return static_cast<unsigned long>(result);
}

void ZVHttpClientConnection::Terminate()
{
    // The engine is ended before adapters are dropped; any adapter it still holds survives only if
    // it is unfinished and the engine still holds requests.
    m_core.Terminate();
    m_io = nullptr;
    m_terminator = nullptr;
    m_scheduler = nullptr;
    dropFinishedAdapters();
}

unsigned long ZVHttpClientConnection::StartRequest(char const* method, char const* url, bool closeConnection,
                                                   ZVHttpResponseHandlerIf* handler, ZVHttpRequestNotifierIf* notifier,
                                                   ZVHttpNotifierIf* bodyNotifier, bool chunked,
                                                   unsigned long contentLength)
{
    // Old adapters are dropped before new ones are added, which keeps the lists from growing
    // across requests. m_bodyNotifier is replaced even when the engine then refuses the request.
    dropFinishedAdapters();
    m_bodyNotifier = bodyNotifier;
    // When a streamed body is sent, the engine's ReadyForNextChunk lands on Neighbours, which runs
    // DoTask and so reaches the caller's bodyNotifier.
    return static_cast<unsigned long>(m_core.StartRequest(method, url, closeConnection, adapt(handler), adapt(notifier),
                                                          bodyNotifier != nullptr ? m_neighbours.get() : nullptr,
                                                          chunked, contentLength, kNoCompression, kNoAcceptEncoding));
}

unsigned long ZVHttpClientConnection::ContinueRequest(unsigned long length, void* data)
{
    return static_cast<unsigned long>(m_core.ContinueRequest(length, data));
}

unsigned long ZVHttpClientConnection::EndRequest()
{
    // Cleared before the engine ends the request, so a task still queued afterwards asks nobody
    // for a piece.
    m_bodyNotifier = nullptr;
    return static_cast<unsigned long>(m_core.EndRequest());
}

unsigned long ZVHttpClientConnection::SendRequest(char const* method, char const* url, bool closeConnection,
                                                  ZVHttpResponseHandlerIf* handler, ZVHttpRequestNotifierIf* notifier,
                                                  unsigned long length, void* body)
{
    dropFinishedAdapters();
    // The whole body is given at once, so no body notifier is involved and m_bodyNotifier is left
    // as it is.
    return static_cast<unsigned long>(m_core.SendRequest(method, url, closeConnection, adapt(handler), adapt(notifier),
                                                         length, body, kNoCompression, kNoAcceptEncoding));
}

unsigned long ZVHttpClientConnection::AddHeaderField(char const* name, char const* value)
{
    return static_cast<unsigned long>(m_core.AddHeaderField(name, value));
}

void ZVHttpClientConnection::CompleteTask(TaskType type, bool success, unsigned long bytes)
{
    // Completions that arrive while the engine has no handler registered are ignored; the task
    // type is cast to the engine's enum.
    if (m_coreHandler != nullptr)
        m_coreHandler->CompleteTask(static_cast<::ZVIOCompletionHandlerIf::TaskType>(type), success, bytes);
}

void ZVHttpClientConnection::AbortTask(TaskType type)
{
    if (m_coreHandler != nullptr)
        m_coreHandler->AbortTask(static_cast<::ZVIOCompletionHandlerIf::TaskType>(type));
}

void ZVHttpClientConnection::DoTask()
{
    // A queued task that runs after EndRequest finds no notifier and does nothing.
    if (m_bodyNotifier != nullptr)
        m_bodyNotifier->ReadyForNextChunk();
}

::ZVHttpResponseHandlerIf* ZVHttpClientConnection::adapt(ZVHttpResponseHandlerIf* handler)
{
    if (handler == nullptr)
        return nullptr;
    // The engine keeps this adapter's address until dropFinishedAdapters removes it. A null
    // handler gets no adapter, and the engine is given null.
    return &m_handlers.emplace_back(handler);
}

::ZVHttpRequestNotifierIf* ZVHttpClientConnection::adapt(ZVHttpRequestNotifierIf* notifier)
{
    if (notifier == nullptr)
        return nullptr;
    return &m_notifiers.emplace_back(notifier);
}

// While the engine holds no request, no adapter is in use, those of refused
// requests included, which were never finished.
void ZVHttpClientConnection::dropFinishedAdapters()
{
    // With the engine idle, every adapter goes, finished or not. Otherwise only finished ones go:
    // for example, one finished and one unfinished handler with a request held leaves the
    // unfinished one.
    bool const idle = !m_core.HoldsRequests();
    m_handlers.remove_if([idle](Handler const& handler) { return idle || handler.finished; });
    m_notifiers.remove_if([idle](Notifier const& notifier) { return idle || notifier.finished; });
}

} // namespace VNTZVCore
