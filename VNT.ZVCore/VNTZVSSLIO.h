#pragma once
// The second revision's TLS filter between the socket I/O object and the
// HTTP engine. The filter itself is the core's one (ZVSSLIO.h): TLS off
// passes everything through; TLS on runs a session taken from the manager
// on two ciphertext buffers, and TLS may start and stop on a live
// connection. This class keeps the second revision's interfaces and hands
// every call across. The peer's close_notify ends the stream cleanly (reads
// give 0 bytes from then on, writes fail, and nothing that follows it on
// the wire is ever taken), while a TCP close under a running session fails
// the pending operations.
// Its records go to the logger. A task canceller may be missing: a withdrawn notification task then finds
// itself withdrawn when it runs and does nothing.
#include "LibraryLogger.h"
#include "VNTIOInterfaces.h"
#include "VNTZVSSLConnection.h"
#include "VNTZVSecureTransportConnection.h"
#include "ZVSSLIO.h"

#include <atomic>
#include <memory>

namespace VNTZVCore {

class ZVSSLIO final : public ZVIOObjectIf, public ZVIOCompletionHandlerIf, public ZVTaskIf
{
public:
    explicit ZVSSLIO(std::shared_ptr<VNT::LibraryLogger::ILogger> logger);
    ~ZVSSLIO() override;
    ZVSSLIO(ZVSSLIO const&) = delete;
    ZVSSLIO& operator=(ZVSSLIO const&) = delete;

    // The neighbours are not owned; canceller and usage may be null.
    unsigned long Initialize(ZVSSLConnectionManagerIf* manager, ZVIOObjectIf* lower, ZVUserTaskScheduleIf* scheduler,
                             unsigned long sessionId, ZVSSLNotifierIf* notifier, ZVUserTaskCancelIf* canceller,
                             ZVUsageReferenceIf* usage);
    // Gives the session back; does not unregister from the lower layer.
    void Terminate();
    void SetVerboseLogging(bool on) { m_core.SetVerboseLogging(on); }
    void SSLMightStart() { m_core.SSLMightStart(); }
    void SSLWontStart() { m_core.SSLWontStart(); }
    void StartSSL() { m_core.StartSSL(); }
    void StopSSL(bool stopFlag) { m_core.StopSSL(stopFlag); }
    void PrepareForSSLStopFromPeer() { m_core.PrepareForSSLStopFromPeer(); }
    bool StreamEndedByPeer() const { return m_core.StreamEndedByPeer(); }

    unsigned long RegisterIOCompletionHandler(ZVIOCompletionHandlerIf* handler) override;
    void UnRegisterIOCompletionHandler() override { m_core.UnRegisterIOCompletionHandler(); }
    unsigned long StartRead(unsigned long bytes, void* buffer) override { return m_core.StartRead(bytes, buffer); }
    unsigned long StartWrite(unsigned long bytes, void* buffer) override { return m_core.StartWrite(bytes, buffer); }
    unsigned long StartShutdown() override;

    void CompleteTask(TaskType type, bool success, unsigned long bytes) override;
    void AbortTask(TaskType type) override;
    void ShutdownComplete() override { m_core.ShutdownComplete(); }
    // Runs the filter's notification task, unless it was withdrawn.
    void DoTask() override;

private:
    class Lower;
    class Upper;
    class Tasks;
    class Usage;

    std::shared_ptr<VNT::LibraryLogger::ILogger> m_logger;
    ZVTlsLogReporter m_reporter;
    ZVIOObjectIf* m_lower = nullptr;
    ZVIOCompletionHandlerIf* m_upper = nullptr;
    ZVUserTaskScheduleIf* m_scheduler = nullptr;
    ZVUserTaskCancelIf* m_canceller = nullptr;
    ZVUsageReferenceIf* m_usage = nullptr;
    ::ZVTaskIf* m_coreTask = nullptr;
    std::atomic<bool> m_taskWithdrawn{false};
    std::unique_ptr<Lower> m_lowerAdapter;
    std::unique_ptr<Upper> m_upperAdapter;
    std::unique_ptr<Tasks> m_tasks;
    std::unique_ptr<Usage> m_usageAdapter;
    ::ZVSSLIO m_core;
};

} // namespace VNTZVCore
