#pragma once
// The I/O object between the socket I/O object and the HTTP connection.
// While TLS is off it passes reads, writes and completions straight
// through; while it is on it encrypts what the upper layer writes, decrypts
// what arrives, and runs the handshake and the close of a session taken
// from the manager, on two ciphertext buffers of its own. TLS may be
// started and stopped on a live connection.
//
// Completions of operations that the upper layer starts while TLS is on are
// never delivered from inside that call: the filter queues itself as a task
// (so a task canceller must be given). A peer that ends the stream without
// close_notify fails the pending operations; it is never a clean end.
// A close_notify of the peer is the end of the stream for good: reads then
// complete with 0 bytes, writes fail, and nothing ever passes in clear
// after it (only a stop asked for by StopSSL hands the stream back).
// Past the handshake, ciphertext is read only while the upper layer waits
// for a read or a write.
// A write is taken kPlaintextStep bytes at a time, each step only once the
// ciphertext of the one before has gone to the lower layer: its completion
// may report fewer bytes than asked, and the session never holds more than
// one step's ciphertext.
// Built for the one thread that drives the stack; both locks are recursive.
// Results: 0, 3 (buffers), 5 (no task canceller), 12 (the usage reference
// refused), 1 (a failed session step) or the lower layer's codes.
#include "ZVIOBuffer.h"
#include "ZVIOInterfaces.h"
#include "ZVSSLConnectionIf.h"
#include "ZVSimpleLock.h"
#include "ZVTlsReporterIf.h"

#include <string>

class ZVSSLIO final : public ZVIOObjectIf, public ZVIOCompletionHandlerIf, private ZVTaskIf
{
public:
    ZVSSLIO();
    ~ZVSSLIO() = default;
    ZVSSLIO(ZVSSLIO const&) = delete;
    ZVSSLIO& operator=(ZVSSLIO const&) = delete;

    static constexpr unsigned long kPlaintextStep = 256 * 1024;

    // The neighbours are not owned; the usage reference may be null.
    unsigned long Initialize(ZVSSLConnectionManagerIf* manager, ZVIOObjectIf* lower, ZVUserTaskScheduleIf* scheduler,
                             unsigned long sessionId, ZVSSLNotifierIf* notifier, ZVUserTaskCancelIf* canceller,
                             ZVUsageReferenceIf* usage);
    // Gives the session back; does not unregister from the lower layer.
    void Terminate();
    void SetVerboseLogging(bool on);
    // Where the filter's records go (the core trace unless set); the
    // reporter must outlive the filter.
    void SetReporter(ZVTlsReporterIf& reporter) { m_reporter = &reporter; }
    void SSLMightStart();
    void SSLWontStart();
    void StartSSL();
    void StopSSL(bool flag);
    void PrepareForSSLStopFromPeer();
    // The peer ended TLS with close_notify: the connection is over.
    bool StreamEndedByPeer() const { return m_peerEnded; }

    unsigned long RegisterIOCompletionHandler(ZVIOCompletionHandlerIf* handler) override;
    void UnRegisterIOCompletionHandler() override;
    unsigned long StartRead(unsigned long bytes, void* buffer) override;
    unsigned long StartWrite(unsigned long bytes, void* buffer) override;
    void StartShutdown() override;

    void CompleteTask(TaskType type, bool success, unsigned long bytes) override;
    void AbortTask(TaskType type) override;
    void ShutdownComplete() override;

private:
    enum State
    {
        eOff = 0,
        eOn = 1,
        eStopping = 2,
        eRestart = 3,
        eClosedByPeer = 4,
    };
    enum class Step
    {
        eIdle,
        eProgress,
        eFailed,
        eEnded,
    };

    void DoTask() override;
    template <typename Text>
    void Detail(Text text) const;
    void Fail(std::string const& text) const;
    unsigned long ContinueSSL();
    Step Feed();
    Step Collect();
    Step Exchange();
    Step ReadStep();
    Step WriteStep();
    Step BeginStop();
    Step ShutDownSession();
    Step Stop();
    bool RecoverBufferedData();
    unsigned long EndTLS();
    unsigned long EndStream();
    unsigned long StartPendingIO();
    unsigned long SchedulePendingNotifications();
    void DoPendingNotifications();
    void ContinueShutdownHandshake();
    void DeliverUp(bool read, unsigned long bytes, bool success);
    void HandleFatalError();
    bool TakeSession();
    void ReleaseSession();
    void CompleteEarlyStartRead(TaskType type, bool success, unsigned long bytes);
    bool CompleteLower(TaskType type, unsigned long bytes);
    void CompleteStaleRead(bool success, unsigned long bytes);
    bool DropAfterPeerClose(TaskType type);
    void CopyHeldIntoRead();
    bool WantsMoreWork() const;
    bool ReadWanted() const;

    ZVTlsReporterIf* m_reporter = &zvTlsTraceReporter();
    ZVSimpleLockHandle m_stateLock;
    int m_state = eOff;
    bool m_shutdownRequested = false;
    bool m_lowerShutdownStarted = false;
    bool m_lowerShutdownComplete = false;
    void* m_readBuffer = nullptr;
    unsigned long m_readSize = 0;
    unsigned long m_readDelivered = 0;
    void const* m_writeBuffer = nullptr;
    unsigned long m_writeSize = 0;
    unsigned long m_writeTaken = 0;
    bool m_verbose = false;
    bool m_stopFlag = false;
    bool m_peerEnded = false;
    ZVIOObjectIf* m_lower = nullptr;
    ZVUserTaskScheduleIf* m_scheduler = nullptr;
    unsigned long m_sessionId = 0;
    ZVSSLNotifierIf* m_notifier = nullptr;
    ZVUserTaskCancelIf* m_canceller = nullptr;
    ZVUsageReferenceIf* m_usage = nullptr;
    ZVIOCompletionHandlerIf* m_upper = nullptr;
    ZVSSLConnectionManagerIf* m_manager = nullptr;
    ZVSSLConnectionIf* m_session = nullptr;
    // The session has moved plaintext: its handshake is over.
    bool m_sessionEstablished = false;
    ZVIOBuffer m_receive;
    unsigned long m_received = 0;
    bool m_lowerReadPending = false;
    ZVIOBuffer m_send;
    unsigned long m_sendBytes = 0;
    bool m_lowerWritePending = false;
    ZVSimpleLockHandle m_notifyLock;
    bool m_taskScheduled = false;
    bool m_taskRunning = false;
    bool m_unregistering = false;
    int m_earlyStart = 0;
};
