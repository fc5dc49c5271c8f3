#pragma once
// The server messages of the session: the list the messages window shows
// (the last kZVMaxServerMessages, oldest first) and its stream reader.
// Every addition sets the show-messages event, whose thread calls the
// show function given at construction (the hand-off to the main thread),
// without waiting for it. The list mutex is released before the event is
// set. zvStopClient stops and joins both threads; the destructor calls it.
#include "ZVMessageClientIf.h"
#include "ZVMessageClientTiming.h"
#include "ZVMsgClientTCPThread.h"
#include "ZVSimpleThread.h"

#include <deque>
#include <functional>
#include <mutex>
#include <string>

class ZVMessageClient final : public ZVSimpleThread, public ZVMessageClientIf
{
public:
    explicit ZVMessageClient(std::function<void()> showMessages, ZVMessageClientTiming timing = {});
    ~ZVMessageClient();

    // 0, or the code of the step that failed (traced).
    int zvStartClient();
    int zvStopClient();

    void zvHandleThreadEvent(unsigned long index) override;
    void zvHandleThreadTimeout() override;

    void zvAddMsg(char const* text, long length) override;
    int zvGetMsgCount() override;
    bool zvGetMsgAtIndex(int index, std::string& text) override;
    void zvClearMsgs() override;

private:
    ZVMsgClientTCPThread m_MsgClientThread;
    std::deque<std::string> m_messages;
    std::mutex m_messagesMutex;
    unsigned long m_showMessagesEvent = static_cast<unsigned long>(-1);
    std::function<void()> const m_showMessages;
    bool m_started = false;
};
