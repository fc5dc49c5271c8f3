#pragma once
// The reader of the server-message stream: it keeps one connection to the
// shared-engine service open, reads each message (a 4-byte length in host
// byte order, then UTF-8 XML holding "usr" and "msg"), and adds to the
// message list those addressed to the account of the most recent print
// job. After a failed read, the end of the stream or a length above
// kZVMaxServerMessageLength it drops the stream and connects again. Sends
// nothing. zvTerminate stops and joins the thread.
#include "ZVMessageClientTiming.h"
#include "ZVScopedFd.h"
#include "ZVSocketPThread.h"

#include <atomic>
#include <string>

class ZVMessageClientIf;

class ZVMsgClientTCPThread : public ZVSocketPThread
{
public:
    ZVMsgClientTCPThread(ZVMessageClientIf& messages, ZVMessageClientTiming timing);
    ~ZVMsgClientTCPThread() override;

    // Wake-up pair and thread: 0, the zvCException code, or -2.
    int zvInitialize();
    int zvTerminate();
    long zvThreadRun() override;

private:
    enum class MessageEnd
    {
        kHandled,    // added or dropped; the stream goes on
        kStreamLost, // the stream failed, ended or broke its framing
    };

    void serve();
    // Connects unless connected; retries until connected or stopped.
    void zvSetupSharedEngineSocket();
    bool connectOnce();
    MessageEnd zvHandleVOKMsg();
    // The message's text when it is for the last job's account.
    bool acceptedText(std::string const& body, std::string& text);
    void dropStream();

    ZVMessageClientIf& m_messages;
    ZVMessageClientTiming const m_timing;
    ZVScopedFd m_iSharedEngineSocket;
    std::atomic<bool> m_running{false};
};
