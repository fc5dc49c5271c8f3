#pragma once
// The one IPv4 TCP connection of a port monitor to its printer. Every call
// blocks and runs in the backend's thread; each wait also ends when SIGTERM
// arrives (the cancel code gError, through ZVSignalWait.h), so a cancelled
// job never hangs in a connect loop or a send. Results are bool or byte
// counts; nothing is thrown.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ZVScopedFd.h"

// How long the monitors wait and how often they try again. The defaults are
// the product's values; tests put short ones in their place. Set before a
// job, from the thread that runs it.
struct ZVPortMonitorTiming
{
    // Between two connect attempts to a printer that does not answer.
    std::chrono::milliseconds connectRetryPause{15000};
    // Connect attempts (and passes over the LPR source ports) before the
    // connection is given up, so that a printer that is off ends the job
    // (CUPS retries it later) instead of holding it for ever.
    unsigned connectAttempts = 20;
    // One wait for the socket to become writable or readable.
    std::chrono::milliseconds ioWait{30000};
    // How long a read goes on waiting in ioWait steps before it gives up.
    std::chrono::milliseconds readGiveUp{241000};
    // Between two read waits.
    std::chrono::milliseconds shortPause{1000};
    // What ConnectSocketAsync gives its thread before it returns.
    std::chrono::milliseconds asyncConnectWait{5000};
    // LPR without waiting for acknowledgements: after the last byte.
    std::chrono::milliseconds lprNoAckPause{3000};
    // How the monitors sleep; null: a sleep that SIGTERM ends early.
    void (*sleep)(std::chrono::milliseconds) = nullptr;
};

// The timing in force; ZVPortMonitorTiming{} restores the defaults.
ZVPortMonitorTiming const& zvPortMonitorTiming();
void zvPortMonitorSetTiming(ZVPortMonitorTiming const& timing);

class ZVNetworkInfo
{
public:
    // A timeout argument of kNoTimeout waits without limit; any other value
    // means waits of ZVPortMonitorTiming::ioWait.
    static constexpr unsigned long kNoTimeout = static_cast<unsigned long>(-1);

    ZVNetworkInfo() = default;
    ~ZVNetworkInfo(); // closes the socket (after the hold-port-open thread ended)
    ZVNetworkInfo(ZVNetworkInfo const&) = delete;
    ZVNetworkInfo& operator=(ZVNetworkInfo const&) = delete;

    // address: IPv4 in network byte order in the low 32 bits. A zero
    // argument keeps the stored value; a local port of 0xFFFF means any.
    void SetSocketAddress(unsigned long address, unsigned short port, unsigned short localPort);

    // Connects (binding the local port when one is set), trying again after
    // connectRetryPause while the printer does not answer, at most
    // connectAttempts times and never once gError is set.
    bool ConnectSocket();
    // errno of the last failed connect (EADDRINUSE or EADDRNOTAVAIL: the
    // local port is taken; ECANCELED: gError was set).
    int lastError() const { return m_lastError; }
    // Shuts the connection down and closes it; false when close(2) failed.
    bool CloseSocket();
    // Ends the connection at once with a reset, dropping what the printer
    // has not read yet: a close would leave it queued for the printer.
    void ResetSocket();
    // Connects from a thread while the caller waits asyncConnectWait; every
    // later call on this object first waits for that thread to end.
    bool ConnectSocketAsync();

    // Sends until all is sent, the connection fails or gError is set; the
    // bytes sent.
    int PrinterSend(char const* data, int length, unsigned long timeout);
    // The same for length bytes of a regular file from its offset, which
    // moves past them; a file that ends early ends the send. sendfile has no
    // MSG_NOSIGNAL: the process must ignore SIGPIPE, as the backends do
    // (zvInstallCupsSignalHandlers).
    long long PrinterSendFile(int file, long long length, unsigned long timeout);
    // One send that does not wait and goes after a cancel too, for a short
    // last word to the printer; true when the socket took all of it.
    bool PrinterSendNow(char const* data, int length);
    // One read of up to size bytes; received is the count, 0 when the wait
    // ended without data, -1 when the connection ended or failed.
    bool GetInput(char* buffer, int size, int& received, unsigned long timeout);

    bool connected() const { return !m_disconnected && m_socket.valid(); }

private:
    enum class Attempt
    {
        kConnected,
        kGiveUp,
        kRetry,
    };
    bool connectLoop();
    Attempt connectOnce();
    void settleAsync();
    void holdPortOpen();
    // Calls sendSome(sent, rest) -> ssize_t until length bytes went.
    template <typename SendSome>
    long long sendLoop(long long length, unsigned long timeout, SendSome const& sendSome);
    bool awaitWritable(unsigned long timeout);
    std::chrono::milliseconds waitFor(unsigned long timeout) const;

    ZVScopedFd m_socket;
    bool m_disconnected = true;
    unsigned long m_address = 0;
    unsigned short m_port = 0;
    unsigned short m_localPort = 0;
    int m_lastError = 0;
    std::thread m_holdThread;
    std::mutex m_holdLock;
    std::condition_variable m_holdDone;
    bool m_holdFinished = false;
};

// Sleeps through the timing's sleep function.
void zvPortMonitorSleep(std::chrono::milliseconds time);
