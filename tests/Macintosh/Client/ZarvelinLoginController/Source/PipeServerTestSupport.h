#pragma once
// Shared by the pipe server tests: a fake print-job manager that records
// the calls, can answer each new job at once and can keep removals
// waiting, and a raw backend
// connection that speaks frames through the shared codec.
#include "CoreFoundation.h"
#include "ThreadTestSupport.h"
#include "ZVPipe_Controller.h"
#include "ZVPipe_Frame.h"
#include "ZVPipe_Keys.h"
#include "ZVScopedFd.h"
#include "zvCFRef.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace zvtest {

inline std::string utf8(CFStringRef string)
{
    if (string == nullptr)
        return "(null)";
    std::vector<char> buffer(CFStringGetLength(string) * 4 + 1);
    CFStringGetCString(string, buffer.data(), static_cast<CFIndex>(buffer.size()), kCFStringEncodingUTF8);
    return buffer.data();
}

class FakeJobManager : public ZVPrintJobManagerIf
{
public:
    struct Added
    {
        unsigned connectionKey;
        std::string server, printer, document, application;
    };

    unsigned AddJob(unsigned connectionKey, CFStringRef server, CFStringRef printer, CFStringRef document,
                    CFStringRef application) override
    {
        unsigned key = 0;
        {
            std::lock_guard const lock(m_mutex);
            m_added.push_back({connectionKey, utf8(server), utf8(printer), utf8(document), utf8(application)});
            key = m_nextJobKey++;
        }
        if (ZVPipe_Controller* const controller = answerAtOnce.load(); controller != nullptr)
            controller->SetLoginInfo(connectionKey, answerCancelType, &answer);
        return key;
    }
    void SetJobID(unsigned jobKey, unsigned jobId) override
    {
        std::lock_guard const lock(m_mutex);
        m_jobIds.emplace_back(jobKey, jobId);
    }
    void zvMarkJobToRemove(unsigned jobKey) override
    {
        std::unique_lock lock(m_mutex);
        m_removalsFreed.wait(lock, [this] { return !m_removalsHeld; });
        m_removed.push_back(jobKey);
    }
    void WithdrawJob(unsigned jobKey) override
    {
        std::lock_guard const lock(m_mutex);
        m_withdrawn.push_back(jobKey);
    }

    std::vector<Added> added()
    {
        std::lock_guard const lock(m_mutex);
        return m_added;
    }
    std::vector<std::pair<unsigned, unsigned>> jobIds()
    {
        std::lock_guard const lock(m_mutex);
        return m_jobIds;
    }
    std::vector<unsigned> removed()
    {
        std::lock_guard const lock(m_mutex);
        return m_removed;
    }
    std::vector<unsigned> withdrawn()
    {
        std::lock_guard const lock(m_mutex);
        return m_withdrawn;
    }
    // Until freed, zvMarkJobToRemove waits, as a busy manager's might.
    void holdRemovals()
    {
        std::lock_guard const lock(m_mutex);
        m_removalsHeld = true;
    }
    void freeRemovals()
    {
        {
            std::lock_guard const lock(m_mutex);
            m_removalsHeld = false;
        }
        m_removalsFreed.notify_all();
    }

    // AddJob answers through it. A test sets it once the controller runs,
    // before any backend connects; the sockets that order the two are out
    // of the race detector's sight, hence the atomic.
    std::atomic<ZVPipe_Controller*> answerAtOnce = nullptr;
    EPipe_CancelType answerCancelType = ePipe_CancelType_Proceed;
    ZVPipe_LoginInfo answer;

private:
    std::mutex m_mutex;
    unsigned m_nextJobKey = 41; // apart from the connection keys, as real print-job keys drift
    std::vector<Added> m_added;
    std::vector<std::pair<unsigned, unsigned>> m_jobIds;
    std::vector<unsigned> m_removed;
    std::vector<unsigned> m_withdrawn;
    bool m_removalsHeld = false;
    std::condition_variable m_removalsFreed;
};

// Fast waits for the server. A whole frame must be read within the frame
// wait, so it leaves room for a thread that a busy machine keeps waiting.
inline ZVPipe_ServerTiming fastServerTiming()
{
    ZVPipe_ServerTiming timing;
    timing.portRetry = std::chrono::milliseconds(10);
    timing.frameWait = std::chrono::milliseconds(1000);
    timing.pollErrorPause = std::chrono::milliseconds(1);
    return timing;
}

// A backend connection to 127.0.0.1:port whose reads give up after the wait.
class RawBackend
{
public:
    explicit RawBackend(unsigned port, std::chrono::milliseconds wait = std::chrono::milliseconds(2000))
        : m_socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        timeval limit{};
        limit.tv_sec = wait.count() / 1000;
        limit.tv_usec = (wait.count() % 1000) * 1000;
        ::setsockopt(m_socket.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    bool connected() const { return m_connected; }
    int socket() const { return m_socket.get(); }

    bool send(char const* command, std::vector<std::pair<char const*, char const*>> const& keys = {})
    {
        zvCFRef const message(zvCFAssume, zvPipeNewKeys());
        zvPipeSetText(message.get(), kPipe_Key_ProtocolVersion, zvPipeText(kPipe_ProtocolVersion));
        zvPipeSetText(message.get(), kPipe_Key_Command, zvPipeText(command));
        for (auto const& [key, value] : keys) {
            zvCFRef const text(zvCFAssume, CFStringCreateWithCString(nullptr, value, kCFStringEncodingUTF8));
            zvPipeSetText(message.get(), key, text.get());
        }
        return zvPipeWriteMessage(m_socket.get(), message.get());
    }
    bool sendRaw(std::string const& bytes) { return ::send(m_socket.get(), bytes.data(), bytes.size(), 0) > 0; }

    // The next frame, or nothing when none came in the wait.
    std::optional<zvCFRef<CFDictionaryRef>> read()
    {
        CFDictionaryRef message = nullptr;
        if (zvPipeReadMessage(m_socket.get(), message) != ZVPipe_ReadResult::Message)
            return std::nullopt;
        return zvCFRef(zvCFAssume, message);
    }
    // True when the server closed the connection without sending a byte
    // (a reset when it left what was sent unread).
    bool closedUnanswered()
    {
        char byte = 0;
        ssize_t const got = ::recv(m_socket.get(), &byte, 1, 0);
        return got == 0 || (got < 0 && errno == ECONNRESET);
    }

private:
    ZVScopedFd m_socket;
    bool m_connected = false;
};

inline std::string valueOf(zvCFRef<CFDictionaryRef> const& message, char const* key)
{
    CFTypeRef const value = CFDictionaryGetValue(message.get(), zvPipeText(key));
    if (value == nullptr)
        return "(missing)";
    return CFGetTypeID(value) == CFStringGetTypeID() ? utf8(static_cast<CFStringRef>(value)) : "(not text)";
}

inline std::string withLength(std::string const& body)
{
    std::uint32_t const length = static_cast<std::uint32_t>(body.size());
    return std::string(reinterpret_cast<char const*>(&length), sizeof length) + body;
}

} // namespace zvtest
