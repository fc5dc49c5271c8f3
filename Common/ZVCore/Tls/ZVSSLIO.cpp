/*
 * Implements a TLS filter layer between an upper completion handler and a lower I/O object. While
 * TLS is off, reads and writes pass straight through. While it is on, a memory-only session is
 * driven: ciphertext read from below into the receive buffer is injected, ciphertext extracted
 * into the send buffer is written below, and the upper layer's one pending read and one pending
 * write are served with plaintext. Lower completions enter through CompleteTask, which updates the
 * buffers under the state lock and runs ContinueSSL. Completions to the upper layer leave from a
 * scheduled task (SchedulePendingNotifications, DoTask, DoPendingNotifications), or directly at
 * the end of CompleteTask. The state lock guards TLS state, the session and both buffers; the
 * notify lock guards task scheduling, unregistering and the shutdown flags, and
 * ContinueShutdownHandshake takes them in that order.
 */
#include "ZVSSLIO.h"

#include "ZVResultCodes.h"
#include "ZVTraceFunction.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <sched.h>
#include <type_traits>

namespace {
// Ciphertext comes up in blocks of at most kBlockSize and goes down in
// blocks of at most kSendBlockSize: the larger block makes a large body cost
// a few system calls per step of plaintext rather than a poll and a send
// every 8 KiB.
constexpr unsigned long kBlockSize = 8096;
constexpr unsigned long kSendBlockSize = 65536;
// Step by which RecoverBufferedData grows a full receive buffer, e.g. from 8096 to 9120 bytes.
constexpr unsigned long kRecoveryGrowth = 1024;
// A completion count of all ones is taken as no count: CompleteStaleRead adds nothing to the held
// bytes for it.
constexpr unsigned long kFailedBytes = ~0UL;

// Session calls take int sizes, so a larger count is offered as INT_MAX; whatever the session does
// not take stays held for a later pass.
int clampToInt(unsigned long count)
{
    return count > static_cast<unsigned long>(INT_MAX) ? INT_MAX : static_cast<int>(count);
}

// Gives the calling thread the filter's trace session id for one
// operation, unless it has one of its own.
class sessionid_helper
{
public:
    // The id is set only when the filter has a nonzero id and the thread carries none; m_set
    // remembers this, so the destructor clears only an id this guard set.
    explicit sessionid_helper(unsigned long sessionId)
        : m_set(sessionId != 0 && ZVTrace::getCurrentThreadSessionId() == 0), m_id(sessionId)
    {
        if (m_set)
            ZVTrace::setCurrentThreadSessionId(m_id);
    }
    ~sessionid_helper()
    {
        if (m_set)
            ZVTrace::setCurrentThreadSessionId(0);
    }
    sessionid_helper(sessionid_helper const&) = delete;
    sessionid_helper& operator=(sessionid_helper const&) = delete;

private:
    bool m_set;
    unsigned long m_id;
};

// Removes count bytes from the front of the first held bytes of buffer.
void dropFront(ZVIOBuffer& buffer, unsigned long& held, unsigned long count)
{
    // Dropping more than is held empties the buffer. Example: with 10 held and a count of 4, bytes
    // 4..9 move to 0..5 and held becomes 6, so data() always starts at the oldest byte.
    count = std::min(count, held);
    held -= count;
    if (held != 0)
        std::memmove(buffer.data(), buffer.data() + count, held);
}
} // namespace

// The id guard is built first, so it is destroyed after the trace object and the id stays set
// while tracing ends. Calls are traced only with verbose logging on and a reporter that traces
// calls.
#define ZVSSLIO_OPERATION(name, type, result)                                                                          \
    sessionid_helper sessionGuard(m_sessionId);                                                                        \
    ZVTraceFunction tracer(L"ZVSSLIO::" name, type, result, m_verbose && m_reporter->TracesCalls())

template <typename Text>
void ZVSSLIO::Detail(Text text) const
{
    // A callable text is invoked only past this check, so messages built with std::to_string cost
    // nothing when verbose logging is off.
    if (!m_verbose)
        return;
    if constexpr (std::is_invocable_v<Text>)
        m_reporter->Record(ZVTlsReporterIf::Level::kDetail, nullptr, text());
    else
        m_reporter->Record(ZVTlsReporterIf::Level::kDetail, nullptr, text);
}

void ZVSSLIO::Fail(std::string const& text) const
{
    // Failures are recorded whatever the verbose setting.
    m_reporter->Record(ZVTlsReporterIf::Level::kFailure, nullptr, text);
}

ZVSSLIO::ZVSSLIO()
    : m_receive(ZVIOBuffer::kDefaultInitialSize, ZVIOBuffer::kDefaultGrowthStep),
      m_send(ZVIOBuffer::kDefaultInitialSize, ZVIOBuffer::kDefaultGrowthStep)
{
}

unsigned long ZVSSLIO::Initialize(ZVSSLConnectionManagerIf* manager, ZVIOObjectIf* lower,
                                  ZVUserTaskScheduleIf* scheduler, unsigned long sessionId, ZVSSLNotifierIf* notifier,
                                  ZVUserTaskCancelIf* canceller, ZVUsageReferenceIf* usage)
{
    // Stays eRC_InvalidArgument when no canceller is given. The fields are stored only after both
    // buffers have their lengths, so any failure leaves the filter without a lower layer.
    unsigned long result = eRC_InvalidArgument;
    ZVSSLIO_OPERATION("Initialize", eFuncRetResultCode, &result);
    // Without a canceller, unregistering would wait for a queued task that
    // only this thread can run.
    if (canceller == nullptr)
        return result;
    // The receive length (8096) bounds an early read below, and the send length (65536) bounds how
    // much ciphertext is collected before one lower write.
    result = static_cast<unsigned long>(m_receive.SetLength(kBlockSize));
    if (result == 0)
        result = static_cast<unsigned long>(m_send.SetLength(kSendBlockSize));
    if (result != 0)
        return result;
    m_manager = manager;
    m_lower = lower;
    m_scheduler = scheduler;
    m_sessionId = sessionId;
    m_notifier = notifier;
    m_canceller = canceller;
    m_usage = usage;
    return result;
}

void ZVSSLIO::Terminate()
{
    ZVSSLIO_OPERATION("Terminate", eFuncRetVoid, nullptr);
    ZVSimpleLock lock(m_stateLock);
    // Unlike ReleaseSession, this gives the session back without telling the notifier.
    if (m_manager != nullptr && m_session != nullptr)
        m_manager->ReleaseConnection(m_session);
    m_session = nullptr;
    m_manager = nullptr;
    m_lower = nullptr;
    m_scheduler = nullptr;
    m_sessionId = 0;
    m_notifier = nullptr;
    m_canceller = nullptr;
    m_usage = nullptr;
    m_upper = nullptr;
    m_received = m_sendBytes = 0;
    m_lowerReadPending = m_lowerWritePending = false;
    m_shutdownRequested = m_lowerShutdownStarted = m_lowerShutdownComplete = false;
    m_taskScheduled = m_taskRunning = m_unregistering = false;
    m_readBuffer = nullptr;
    m_readSize = m_readDelivered = 0;
    m_writeBuffer = nullptr;
    m_writeSize = m_writeTaken = 0;
    m_verbose = m_stopFlag = m_peerEnded = false;
    m_earlyStart = 0;
    m_state = eOff;
}

void ZVSSLIO::SetVerboseLogging(bool on)
{
    ZVSimpleLock lock(m_stateLock);
    m_verbose = on;
    if (m_session != nullptr)
        m_session->SetVerboseLogging(on);
}

void ZVSSLIO::SSLMightStart()
{
    ZVSimpleLock lock(m_stateLock);
    // 1 sends the next read made while TLS is off into the receive buffer; its completion then
    // starts TLS, and its bytes become the first ciphertext.
    m_earlyStart = 1;
}

void ZVSSLIO::SSLWontStart()
{
    ZVSimpleLock lock(m_stateLock);
    // 2 also reads into the receive buffer, but the completion copies those bytes into the upper
    // read as plain data (CompleteEarlyStartRead).
    m_earlyStart = 2;
}

bool ZVSSLIO::TakeSession()
{
    // Called with the state lock held. A new session has moved no plaintext yet, so
    // m_sessionEstablished restarts at false and ReadWanted keeps reading for its handshake.
    m_session = m_manager != nullptr ? m_manager->GetConnection() : nullptr;
    m_sessionEstablished = false;
    if (m_session != nullptr)
        m_session->SetVerboseLogging(m_verbose);
    return m_session != nullptr;
}

void ZVSSLIO::ReleaseSession()
{
    // Reached only with a session that TakeSession got from m_manager. The notifier is told while
    // the caller still holds the state lock.
    m_manager->ReleaseConnection(m_session);
    m_session = nullptr;
    if (m_notifier != nullptr)
        m_notifier->SSLIsStopped();
}

void ZVSSLIO::StartSSL()
{
    ZVSSLIO_OPERATION("StartSSL", eFuncRetVoid, nullptr);
    ZVSimpleLock lock(m_stateLock);
    // After the peer's close_notify the stream stays ended, and no new session is started on it.
    if (m_state == eOn || m_state == eRestart || m_state == eClosedByPeer)
        return;
    // While our own stop is still writing its closing records, the start is kept as eRestart; Stop
    // takes the new session once the old one is released.
    if (m_state == eStopping) {
        if (!m_peerEnded)
            m_state = eRestart;
        return;
    }
    // The state is set before the take, so a failed take is reported by HandleFatalError with the
    // state left at eOn.
    m_state = eOn;
    if (!TakeSession()) {
        HandleFatalError();
        return;
    }
    ContinueSSL();
}

void ZVSSLIO::StopSSL(bool flag)
{
    ZVSSLIO_OPERATION("StopSSL", eFuncRetVoid, nullptr);
    ZVSimpleLock lock(m_stateLock);
    // Stopping from eRestart drops the pending restart: Stop then sees eStopping and ends in
    // EndTLS.
    if (m_state != eOn && m_state != eRestart)
        return;
    m_state = eStopping;
    // Passed to the session's shutdown on each ShutDownSession call.
    m_stopFlag = flag;
    ContinueSSL();
}

void ZVSSLIO::PrepareForSSLStopFromPeer()
{
    ZVSimpleLock lock(m_stateLock);
    // The flag is what the session's shutdown receives when the peer's close_notify starts the
    // stop in BeginStop.
    m_stopFlag = true;
}

unsigned long ZVSSLIO::RegisterIOCompletionHandler(ZVIOCompletionHandlerIf* handler)
{
    unsigned long result = eRC_NotInitialized;
    ZVSSLIO_OPERATION("RegisterIOCompletionHandler", eFuncRetResultCode, &result);
    if (m_lower == nullptr)
        return result;
    // The filter registers itself below, so every lower completion reaches CompleteTask here. Only
    // then is the upper handler stored and any waiting ciphertext or read started; ContinueSSL
    // skips StartPendingIO while m_upper is null.
    result = m_lower->RegisterIOCompletionHandler(this);
    if (result != 0)
        return result;
    ZVSimpleLock lock(m_stateLock);
    m_upper = handler;
    result = StartPendingIO();
    return result;
}

void ZVSSLIO::UnRegisterIOCompletionHandler()
{
    ZVSSLIO_OPERATION("UnRegisterIOCompletionHandler", eFuncRetVoid, nullptr);
    {
        ZVSimpleLock lock(m_notifyLock);
        // From here SchedulePendingNotifications queues nothing, so the loop only has to outlast a
        // task that is already queued or running.
        m_unregistering = true;
    }
    // A queued task is cancelled and its usage reference returned. A running DoTask cannot be
    // cancelled, so the thread yields until the task clears m_taskRunning.
    for (;;) {
        {
            ZVSimpleLock lock(m_notifyLock);
            if (m_taskScheduled) {
                m_canceller->CancelUserTask(this);
                m_taskScheduled = false;
                if (m_usage != nullptr)
                    m_usage->ReleaseUsageReference();
            }
            if (!m_taskRunning)
                break;
        }
        sched_yield();
    }
    if (m_lower != nullptr) {
        Detail("Unregistering with next layer...");
        m_lower->UnRegisterIOCompletionHandler();
    } else
        Detail("There is no next layer -- not unregistering with it.");
    ZVSimpleLock lock(m_notifyLock);
    m_upper = nullptr;
    m_unregistering = false;
}

unsigned long ZVSSLIO::StartRead(unsigned long bytes, void* buffer)
{
    unsigned long result = 0;
    ZVSSLIO_OPERATION("StartRead", eFuncRetResultCode, &result);
    {
        ZVSimpleLock lock(m_stateLock);
        // The filter holds one upper read at a time in these fields.
        m_readBuffer = buffer;
        m_readSize = bytes;
        m_readDelivered = 0;
        // With TLS on or stopping, ContinueSSL decides whether ciphertext must be read; the read
        // completes later through the scheduled task.
        if (m_state != eOff)
            result = ContinueSSL();
        else if (m_earlyStart != 0) {
            Detail("SSL might start -- doing read on underlying channel to own buffer");
            m_lowerReadPending = true;
            // At most kBlockSize bytes go into the start of the receive buffer, e.g. a 20000-byte
            // read asks the lower layer for 8096.
            result = m_lower->StartRead(std::min(bytes, kBlockSize), m_receive.data());
            // Set before the call and cleared again when the lower read fails to start.
            m_lowerReadPending = result == 0;
            return result;
        } else if (m_received != 0) {
            Detail("SSL is off -- satisfying read from local buffer");
            CopyHeldIntoRead();
        } else if (m_lowerReadPending) {
            return result; // the read started for the stopped session fills it
        } else {
            Detail("SSL is off -- passing through to next layer");
            // A pass-through read leaves no record here; its completion goes up through
            // CompleteTask's pass-through branch.
            m_readBuffer = nullptr;
            m_readSize = 0;
            result = m_lower->StartRead(bytes, buffer);
            return result;
        }
    }
    // DoPendingNotifications finds nothing to deliver when no plaintext has arrived yet, so
    // scheduling early costs only a task pass.
    if (result == 0)
        result = SchedulePendingNotifications();
    return result;
}

unsigned long ZVSSLIO::StartWrite(unsigned long bytes, void* buffer)
{
    unsigned long result = 0;
    ZVSSLIO_OPERATION("StartWrite", eFuncRetResultCode, &result);
    {
        ZVSimpleLock lock(m_stateLock);
        if (m_state == eOff) {
            Detail("SSL is off -- passing through to next layer");
            // Writes keep no held plain data, so with TLS off they go straight down.
            result = m_lower->StartWrite(bytes, buffer);
            return result;
        }
        // The write completes once the session has taken any of its plaintext, reporting
        // m_writeTaken, which can be less than bytes.
        m_writeBuffer = buffer;
        m_writeSize = bytes;
        m_writeTaken = 0;
        result = ContinueSSL();
    }
    if (result == 0)
        result = SchedulePendingNotifications();
    return result;
}

void ZVSSLIO::StartShutdown()
{
    ZVSSLIO_OPERATION("StartShutdown", eFuncRetVoid, nullptr);
    {
        ZVSimpleLock lock(m_notifyLock);
        // Only a flag: the handshake runs in ContinueShutdownHandshake from the task, once no
        // lower read or write is pending.
        m_shutdownRequested = true;
    }
    SchedulePendingNotifications();
}

void ZVSSLIO::ShutdownComplete()
{
    ZVSSLIO_OPERATION("ShutdownComplete", eFuncRetVoid, nullptr);
    {
        ZVSimpleLock lock(m_notifyLock);
        // The next task pass reports the completed shutdown upward.
        m_lowerShutdownComplete = true;
    }
    SchedulePendingNotifications();
}

// Moves what the receive buffer holds into the pending read, behind what
// was delivered into it already.
void ZVSSLIO::CopyHeldIntoRead()
{
    // Requires a pending read. Example: with 300 held and a 256-byte read with nothing delivered,
    // 256 are copied and 44 stay at the front.
    unsigned long const count = std::min(m_received, m_readSize - m_readDelivered);
    std::memcpy(static_cast<unsigned char*>(m_readBuffer) + m_readDelivered, m_receive.data(), count);
    m_readDelivered += count;
    dropFront(m_receive, m_received, count);
}

unsigned long ZVSSLIO::ContinueSSL()
{
    unsigned long result = 0;
    ZVSSLIO_OPERATION("ContinueSSL", eFuncRetResultCode, &result);
    // Runs with the state lock held. Each pass feeds ciphertext in, collects ciphertext out, then
    // runs the exchange (eOn) or advances the stop. It loops while a step progressed or the
    // session has more ciphertext and there is room for it.
    while (m_session != nullptr) {
        Step const fed = Feed();
        // Any session failure returns 1: CompleteTask treats it as fatal, and StartRead and
        // StartWrite pass it back as their result.
        if (fed == Step::eFailed || Collect() == Step::eFailed)
            return result = 1;
        Step const step = m_state == eOn ? Exchange() : Stop();
        if (step == Step::eFailed)
            return result = 1;
        // A stop begun by the peer ends the stream for good; a stop of our own goes back to plain
        // pass-through in EndTLS.
        if (step == Step::eEnded && m_peerEnded)
            return result = EndStream();
        if (step == Step::eEnded)
            return result = m_state == eStopping ? EndTLS() : 0; // else a restart found no session
        if (fed != Step::eProgress && step != Step::eProgress && !WantsMoreWork())
            break;
    }
    // Lower I/O starts only with a handler registered, since its completions would otherwise have
    // nowhere to go.
    result = m_upper != nullptr ? StartPendingIO() : 0;
    return result;
}

ZVSSLIO::Step ZVSSLIO::Feed()
{
    // Nothing is injected while a lower read is writing into the receive buffer behind the held
    // bytes, because dropFront would move them.
    if (m_lowerReadPending || m_received == 0)
        return Step::eIdle;
    int const injected = m_session->inject_ciphertext(m_receive.data(), clampToInt(m_received));
    if (injected < 0) {
        Fail("inject_ciphertext failed.");
        return Step::eFailed;
    }
    // The session may take fewer bytes than offered; the rest move to the front and are offered on
    // the next pass.
    dropFront(m_receive, m_received, static_cast<unsigned long>(injected));
    return injected > 0 ? Step::eProgress : Step::eIdle;
}

ZVSSLIO::Step ZVSSLIO::Collect()
{
    // While a lower write is in flight, the lower layer is sending from this buffer, so nothing is
    // appended. With all 65536 bytes used, the ciphertext waits in the session.
    if (m_lowerWritePending || m_sendBytes >= m_send.length())
        return Step::eIdle;
    int const extracted =
        m_session->extract_ciphertext(m_send.data() + m_sendBytes, clampToInt(m_send.length() - m_sendBytes));
    if (extracted < 0) {
        Fail("extract_ciphertext failed.");
        return Step::eFailed;
    }
    // Collecting never counts as progress; ContinueSSL goes on through WantsMoreWork while the
    // session has more and the buffer has room.
    m_sendBytes += static_cast<unsigned long>(extracted);
    return Step::eIdle;
}

// Past the handshake, ciphertext is read only for an operation of the
// upper layer, so that a finished exchange leaves nothing pending, as over
// a plain socket, and a synchronous caller's wait ends with its answer.
bool ZVSSLIO::ReadWanted() const
{
    // A read that has delivered nothing yet, or a write with plaintext still to hand over, counts
    // as waiting; before the first plaintext moves, the handshake always reads.
    bool const upperWaits =
        (m_readBuffer != nullptr && m_readDelivered == 0) || (m_writeBuffer != nullptr && m_writeTaken < m_writeSize);
    return m_session != nullptr && m_session->want_read() && (upperWaits || !m_sessionEstablished);
}

// Ciphertext is still to be collected and there is room for it.
bool ZVSSLIO::WantsMoreWork() const
{
    return m_session != nullptr && !m_lowerWritePending && m_sendBytes < m_send.length() && m_session->want_write();
}

ZVSSLIO::Step ZVSSLIO::Exchange()
{
    Step const read = ReadStep();
    // When the read step found the peer's close, the state has left eOn and the write step is
    // skipped.
    if (read == Step::eFailed || m_state != eOn)
        return read;
    Step const written = WriteStep();
    // The write step's result wins unless it was idle, so progress or failure on either side
    // reaches ContinueSSL.
    return written == Step::eIdle ? read : written;
}

ZVSSLIO::Step ZVSSLIO::ReadStep()
{
    // One read_plaintext per upper read: once bytes are delivered, the read waits for its
    // notification.
    if (m_readBuffer == nullptr || m_readDelivered != 0)
        return Step::eIdle;
    int const got = m_session->read_plaintext(m_readBuffer, clampToInt(m_readSize));
    if (got < 0) {
        Fail("read_plaintext failed.");
        return Step::eFailed;
    }
    m_readDelivered = static_cast<unsigned long>(got);
    // The first plaintext moved in either direction marks the handshake as done.
    m_sessionEstablished = m_sessionEstablished || got > 0;
    // Zero bytes while the session is shutting down means the peer's close_notify arrived.
    if (got == 0 && m_session->shutting_down())
        return BeginStop();
    return got > 0 ? Step::eProgress : Step::eIdle;
}

// The session takes plaintext only once the ciphertext of the last step has
// all been collected for the socket, and at most kPlaintextStep at a time:
// a write then completes as fast as the peer takes its bytes, and whoever
// streams a body asks for its next piece only then, so the session's queue
// stays within a step whatever the body's size.
ZVSSLIO::Step ZVSSLIO::WriteStep()
{
    // Idle while the session still has ciphertext to hand out.
    if (m_writeBuffer == nullptr || m_writeTaken >= m_writeSize || m_session->want_write())
        return Step::eIdle;
    unsigned long const step = std::min(m_writeSize - m_writeTaken, kPlaintextStep);
    int const taken =
        m_session->write_plaintext(static_cast<unsigned char const*>(m_writeBuffer) + m_writeTaken, clampToInt(step));
    if (taken < 0) {
        Fail("write_plaintext failed.");
        return Step::eFailed;
    }
    m_writeTaken += static_cast<unsigned long>(taken);
    m_sessionEstablished = m_sessionEstablished || taken > 0;
    if (taken == 0 && m_session->shutting_down())
        return BeginStop();
    return taken > 0 ? Step::eProgress : Step::eIdle;
}

// Only the peer's close_notify gets here: a stop of our own never runs
// the exchange steps.
ZVSSLIO::Step ZVSSLIO::BeginStop()
{
    m_peerEnded = true;
    m_state = eStopping;
    return ShutDownSession();
}

ZVSSLIO::Step ZVSSLIO::ShutDownSession()
{
    int const answer = m_session->shutdown(m_stopFlag);
    if (answer < 0) {
        Fail("shutdown failed.");
        return Step::eFailed;
    }
    // 1 counts as progress, so ContinueSSL loops again and Stop sees the finished shutdown; 0
    // waits for more ciphertext.
    return answer == 1 ? Step::eProgress : Step::eIdle;
}

// A closed session is given back only once its closing records have been
// written, also before a restart, so that the old session is always
// released and reported before the new one starts.
ZVSSLIO::Step ZVSSLIO::Stop()
{
    if (!m_session->shutdown_is_complete())
        return ShutDownSession();
    // Closing records still in the send buffer must reach the lower layer first; their write
    // completion brings ContinueSSL back here.
    if (m_sendBytes != 0)
        return Step::eIdle;
    if (m_peerEnded) {
        ReleaseSession();
        return Step::eEnded;
    }
    // Before release, bytes the session holds past its close move into the receive buffer as plain
    // data.
    if (!RecoverBufferedData())
        return Step::eFailed;
    ReleaseSession();
    if (m_state != eRestart)
        return Step::eEnded;
    // On a restart the state returns to eOn, and progress makes ContinueSSL begin the new
    // session's handshake in the same loop.
    m_state = eOn;
    if (TakeSession())
        return Step::eProgress;
    HandleFatalError();
    return Step::eEnded;
}

// What the session received after its close belongs to the plain stream:
// it goes behind the bytes the receive buffer holds.
bool ZVSSLIO::RecoverBufferedData()
{
    for (;;) {
        // Grows only when full. Example: length 8096 with 8000 held leaves room for 96; if all 96
        // come, the buffer grows to 9120 and 1024 more are offered.
        if (m_received == m_receive.length() && m_receive.SetLength(m_receive.length() + kRecoveryGrowth) != 0)
            return false;
        unsigned long const room = m_receive.length() - m_received;
        int const moved = m_session->extract_buffered_data(m_receive.data() + m_received, clampToInt(room));
        // A negative answer counts as zero bytes moved, which also ends the loop.
        m_received += static_cast<unsigned long>(std::max(moved, 0));
        if (static_cast<unsigned long>(std::max(moved, 0)) < room)
            return true;
    }
}

// A write the session took already completes through the notification;
// handing it down too would send its plaintext a second time.
unsigned long ZVSSLIO::EndTLS()
{
    m_state = eOff;
    // Recovered plain bytes first serve the upper read; otherwise a read that got nothing is
    // handed down as a pass-through read.
    if (m_readBuffer != nullptr && m_received != 0)
        CopyHeldIntoRead();
    else if (m_readBuffer != nullptr && m_readDelivered == 0) {
        void* buffer = m_readBuffer;
        unsigned long const size = m_readSize;
        m_readBuffer = nullptr;
        m_readSize = 0;
        if (unsigned long const result = m_lower->StartRead(size, buffer); result != 0)
            return result;
    }
    if (m_writeBuffer != nullptr && m_writeTaken == 0) {
        void* buffer = const_cast<void*>(m_writeBuffer);
        unsigned long const size = m_writeSize;
        m_writeBuffer = nullptr;
        m_writeSize = 0;
        if (unsigned long const result = m_lower->StartWrite(size, buffer); result != 0)
            return result;
    }
    return m_upper != nullptr ? StartPendingIO() : 0;
}

// Whatever arrives after the peer's close_notify is not its data: an
// on-path party may send anything in clear there, so it is dropped.
unsigned long ZVSSLIO::EndStream()
{
    m_state = eClosedByPeer;
    // Held bytes are discarded. DoPendingNotifications then completes a waiting read empty and
    // fails a write that had nothing taken.
    m_received = 0;
    return 0;
}

unsigned long ZVSSLIO::StartPendingIO()
{
    // The whole send buffer goes down in one write; Collect adds nothing while it is pending, so
    // the buffer stays as it was handed down.
    if (!m_lowerWritePending && m_sendBytes != 0) {
        m_lowerWritePending = true;
        Detail([&] { return "starting write with " + std::to_string(m_sendBytes) + " bytes"; });
        if (unsigned long const result = m_lower->StartWrite(m_sendBytes, m_send.data()); result != 0) {
            m_lowerWritePending = false;
            Fail("StartWrite failed with error " + std::to_string(result));
            return result;
        }
    }
    if (!m_lowerReadPending && ReadWanted()) {
        // The lower read fills the free tail of the receive buffer, behind the bytes not yet
        // injected.
        unsigned long const room = m_receive.length() - m_received;
        m_lowerReadPending = true;
        Detail([&] { return "starting read with " + std::to_string(room) + " bytes"; });
        if (unsigned long const result = m_lower->StartRead(room, m_receive.data() + m_received); result != 0) {
            m_lowerReadPending = false;
            Fail("StartRead failed with error " + std::to_string(result));
            return result;
        }
    }
    return 0;
}

void ZVSSLIO::CompleteTask(TaskType type, bool success, unsigned long bytes)
{
    ZVSSLIO_OPERATION("CompleteTask", eFuncRetVoid, nullptr);
    bool fatal = false;
    // Decided before the completion is taken in: the one that ends TLS
    // (the last ciphertext written) belongs to the filter, not upwards.
    bool passThrough = false;
    // After the peer's close, completions only clear their pending flags; the waiting operations
    // still get their notifications.
    if (DropAfterPeerClose(type)) {
        DoPendingNotifications();
        return;
    }
    {
        ZVSimpleLock lock(m_stateLock);
        // A pending early start becomes a running session here, so the completed read's bytes are
        // fed to it below as ciphertext.
        if (m_earlyStart == 1) {
            m_earlyStart = 0;
            m_state = eOn;
            fatal = !TakeSession();
        }
        if (m_state == eOff && m_earlyStart == 2) {
            m_earlyStart = 0;
            CompleteEarlyStartRead(type, success, bytes);
            return;
        }
        // A read started for TLS that completes after TLS went off.
        if (m_state == eOff && type == eRead && m_lowerReadPending) {
            CompleteStaleRead(success, bytes);
            return;
        }
        passThrough = m_state == eOff;
        // A failed lower operation under TLS is fatal, as is a zero-byte completion or any session
        // failure in ContinueSSL.
        if (!passThrough && !fatal && !success) {
            Fail("I/O operation failed.");
            fatal = true;
        } else if (!passThrough && !fatal)
            fatal = !CompleteLower(type, bytes) || ContinueSSL() != 0;
    }
    if (passThrough) {
        Detail("SSL is off -- passing through to next layer");
        if (m_upper != nullptr)
            m_upper->CompleteTask(type, success, bytes);
        return;
    }
    // Notifications run here directly on the completing thread, with no lock held.
    fatal ? HandleFatalError() : DoPendingNotifications();
}

// What the socket brings after the peer's close is dropped unseen.
bool ZVSSLIO::DropAfterPeerClose(TaskType type)
{
    ZVSimpleLock lock(m_stateLock);
    if (m_state != eClosedByPeer)
        return false;
    (type == eRead ? m_lowerReadPending : m_lowerWritePending) = false;
    return true;
}

// A read started for a session that has stopped since: what it brought is
// plain data, held for the upper layer's read (or the next one).
void ZVSSLIO::CompleteStaleRead(bool success, unsigned long bytes)
{
    m_lowerReadPending = false;
    // Capped at the free room, so a larger count cannot push m_received past the buffer's length.
    if (success && bytes != kFailedBytes)
        m_received += std::min(bytes, m_receive.length() - m_received);
    if (m_readBuffer == nullptr)
        return;
    // With nothing held, the upper read completes with the lower layer's own result.
    if (m_received == 0) {
        m_readBuffer = nullptr;
        m_readSize = 0;
        if (m_upper != nullptr)
            m_upper->CompleteTask(eRead, success, bytes);
        return;
    }
    CopyHeldIntoRead();
    DoPendingNotifications();
}

// Takes a lower completion into the buffers; false when the stream ended
// under a running session, which must never pass for a clean end.
bool ZVSSLIO::CompleteLower(TaskType type, unsigned long bytes)
{
    if (type == eRead) {
        Detail([&] { return "read completion -- " + std::to_string(bytes) + " bytes transferred"; });
        // Capped at the free room, as in CompleteStaleRead.
        m_received += std::min(bytes, m_receive.length() - m_received);
        m_lowerReadPending = false;
    } else {
        Detail([&] { return "write completion -- " + std::to_string(bytes) + " bytes transferred"; });
        // Written bytes leave the front of the send buffer; after a partial write, StartPendingIO
        // sends the rest.
        dropFront(m_send, m_sendBytes, bytes);
        m_lowerWritePending = false;
    }
    if (bytes != 0)
        return true;
    Fail("socket closed gracefully but SSL was not shut down -- reporting a fatal error");
    return false;
}

void ZVSSLIO::CompleteEarlyStartRead(TaskType type, bool success, unsigned long bytes)
{
    Detail("SSL won't be enabled -- passing read result through to the next layer.");
    m_lowerReadPending = false;
    if (type == eRead && success && bytes != 0 && m_readBuffer != nullptr) {
        // The early read's bytes sit at the start of the receive buffer; at most m_readSize of
        // them are copied.
        unsigned long const count = std::min(bytes, m_readSize);
        std::memcpy(m_readBuffer, m_receive.data(), count);
        m_readDelivered = count;
        DoPendingNotifications();
        return;
    }
    m_readBuffer = nullptr;
    m_readSize = 0;
    if (m_upper != nullptr)
        m_upper->CompleteTask(type, success, bytes);
}

void ZVSSLIO::AbortTask(TaskType)
{
    ZVSSLIO_OPERATION("AbortTask", eFuncRetVoid, nullptr);
    // The aborted operation's kind does not matter: every waiting upper operation fails.
    HandleFatalError();
}

unsigned long ZVSSLIO::SchedulePendingNotifications()
{
    unsigned long result = 0;
    ZVSSLIO_OPERATION("SchedulePendingNotifications", eFuncRetResultCode, &result);
    ZVSimpleLock lock(m_notifyLock);
    // At most one task is queued. DoTask clears the flag as it starts, so a request made during
    // its run queues another.
    if (m_taskScheduled || m_unregistering) {
        Detail(m_taskScheduled ? "task already pending -- not doing anything"
                               : "termination is signalled -- not doing anything");
        return result;
    }
    // Each queued task holds one usage reference, returned by DoTask or by cancellation.
    if (m_usage != nullptr && !m_usage->AddUsageReference())
        return result = eRC_NotificationRefused;
    m_taskScheduled = true;
    result = m_scheduler->ScheduleTask(this);
    if (result != 0) {
        Fail("ScheduleTask failed with error " + std::to_string(result));
        m_taskScheduled = false;
        if (m_usage != nullptr)
            m_usage->ReleaseUsageReference();
    }
    return result;
}

void ZVSSLIO::DoTask()
{
    ZVSSLIO_OPERATION("DoTask", eFuncRetVoid, nullptr);
    // Waits while a task runs on another thread, so notification passes never overlap.
    for (;;) {
        {
            ZVSimpleLock lock(m_notifyLock);
            if (!m_taskRunning) {
                m_taskRunning = true;
                m_taskScheduled = false;
                break;
            }
        }
        sched_yield();
    }
    DoPendingNotifications();
    // Read before m_taskRunning is cleared: after that, unregistering can finish and Terminate may
    // clear m_usage.
    ZVUsageReferenceIf* usage = m_usage;
    {
        ZVSimpleLock lock(m_notifyLock);
        m_taskRunning = false;
    }
    if (usage != nullptr)
        usage->ReleaseUsageReference();
}

// Once the stream has ended a waiting read completes empty (its end) and a
// waiting write fails: nothing can be sent any more.
void ZVSSLIO::DoPendingNotifications()
{
    unsigned long delivered = 0;
    unsigned long taken = 0;
    bool readDone = false;
    bool writeDone = false;
    {
        ZVSimpleLock lock(m_stateLock);
        bool const ended = m_state == eClosedByPeer;
        // The fields are cleared under the lock, so each operation is reported once, even if
        // passes race.
        if (m_readBuffer != nullptr && (m_readDelivered != 0 || ended)) {
            delivered = m_readDelivered;
            readDone = true;
            m_readBuffer = nullptr;
            m_readSize = m_readDelivered = 0;
        }
        if (m_writeBuffer != nullptr && (m_writeTaken != 0 || ended)) {
            taken = m_writeTaken;
            writeDone = true;
            m_writeBuffer = nullptr;
            m_writeSize = m_writeTaken = 0;
        }
    }
    // Upper handlers are called with no lock held, so they can start the next operation on this
    // filter.
    if (readDone)
        DeliverUp(true, delivered, true);
    // A write succeeds only when plaintext was taken; at the peer's close, a write with nothing
    // taken fails with 0 bytes.
    if (writeDone)
        DeliverUp(false, taken, taken != 0);
    ContinueShutdownHandshake();
}

void ZVSSLIO::DeliverUp(bool read, unsigned long bytes, bool success)
{
    if (success)
        Detail(read ? "Dispatching read completion notification" : "Dispatching write completion notification");
    else
        Detail(read ? "Dispatching read fail notification to the next layer"
                    : "Dispatching write completion notification");
    if (m_upper != nullptr)
        m_upper->CompleteTask(read ? eRead : eWrite, success, bytes);
}

void ZVSSLIO::ContinueShutdownHandshake()
{
    bool complete = false;
    bool startLower = false;
    {
        // State lock, then notify lock, so the pending I/O flags and the shutdown flags are read
        // together.
        ZVSimpleLock stateLock(m_stateLock);
        ZVSimpleLock lock(m_notifyLock);
        if (!m_shutdownRequested || m_lowerReadPending || m_lowerWritePending)
            return;
        // The first eligible pass starts the lower shutdown once; the pass after ShutdownComplete
        // reports it upward and resets the flags.
        if (m_lowerShutdownComplete) {
            m_shutdownRequested = m_lowerShutdownComplete = false;
            complete = true;
        } else if (!m_lowerShutdownStarted)
            startLower = m_lowerShutdownStarted = true;
    }
    if (complete && m_upper != nullptr)
        m_upper->ShutdownComplete();
    if (startLower && m_lower != nullptr)
        m_lower->StartShutdown();
}

// The TLS state and the session stay as they are.
void ZVSSLIO::HandleFatalError()
{
    ZVSSLIO_OPERATION("HandleFatalError", eFuncRetVoid, nullptr);
    bool hadRead = false;
    bool hadWrite = false;
    {
        ZVSimpleLock lock(m_stateLock);
        // Each waiting upper operation fails with 0 bytes; the notifier is told only when none
        // waited, so each fatal error is reported once.
        hadRead = m_readBuffer != nullptr;
        hadWrite = m_writeBuffer != nullptr;
        m_readBuffer = nullptr;
        m_readSize = m_readDelivered = 0;
        m_writeBuffer = nullptr;
        m_writeSize = m_writeTaken = 0;
    }
    if (hadRead)
        DeliverUp(true, 0, false);
    if (hadWrite)
        DeliverUp(false, 0, false);
    if (!hadRead && !hadWrite && m_notifier != nullptr)
        m_notifier->SSLFatalError();
}
