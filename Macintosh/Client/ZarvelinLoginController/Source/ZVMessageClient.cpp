/*
 * Keeps the session's server messages in a capped deque guarded by a mutex, which the stream
 * reader fills, and runs an event thread whose single event calls the show function. zvStartClient
 * creates the event and starts its thread before it starts the reader, so the event exists before
 * the first addition sets it. zvStopClient stops the reader first and then the event thread, and
 * it stops the event thread only once.
 */
#include "ZVMessageClient.h"

#include "ZVException.h"
#include "zvErrorLog.h"

ZVMessageClient::ZVMessageClient(std::function<void()> showMessages, ZVMessageClientTiming timing)
    : ZVSimpleThread(L"ZVMessageClient", true), m_MsgClientThread(*this, std::move(timing)),
      m_showMessages(std::move(showMessages))
{
}

ZVMessageClient::~ZVMessageClient()
{
    zvStopClient();
}

int ZVMessageClient::zvStartClient()
{
    try {
        zvInitThread();
        zvCreateThreadEvent(m_showMessagesEvent);
        zvBeginThread();
        // Set before the reader starts, so a reader that fails to start still leaves the event
        // thread for zvStopClient to join.
        m_started = true;
        int const reader = m_MsgClientThread.zvInitialize();
        if (reader != 0)
            zvErrorLog().LogPrintf("ZVMessageClient::zvStartClient: m_MsgClientThread.zvIntialize() failed.");
        return reader;
    } catch (ZVException const& error) {
        zvErrorLog().LogPrintf("ZVMessageClient::zvStartClient failed: %lu", error.zvGetErrorCode());
        return static_cast<int>(error.zvGetErrorCode());
    } catch (std::exception const& error) {
        zvErrorLog().LogPrintf("STL exception: %s", error.what());
        return -2;
    }
}

int ZVMessageClient::zvStopClient()
{
    // The reader goes first, so no addition can set the event after its thread is gone. The result
    // is the reader's.
    int const result = m_MsgClientThread.zvTerminate();
    if (m_started) {
        zvSignalStopThread();
        zvTerminateThread();
        m_started = false;
    }
    return result;
}

void ZVMessageClient::zvHandleThreadEvent(unsigned long index)
{
    if (index != m_showMessagesEvent) {
        zvErrorLog().LogPrintf("Unsupported Signalled Event Index.");
        return;
    }
    zvErrorLog().LogPrintf("Show Messages event received.");
    if (m_showMessages)
        m_showMessages();
}

void ZVMessageClient::zvHandleThreadTimeout()
{
    zvErrorLog().LogPrintf("Thread timed out.");
}

void ZVMessageClient::zvAddMsg(char const* text, long length)
{
    if (text == nullptr || length <= 0)
        return;
    {
        std::lock_guard const lock(m_messagesMutex);
        m_messages.emplace_back(text, static_cast<std::size_t>(length));
        // Example: the 201st message raises the size to 201, one above kZVMaxServerMessages, so
        // the oldest goes and the last 200 stay.
        if (m_messages.size() > kZVMaxServerMessages)
            m_messages.pop_front();
    }
    zvSetThreadEvent(m_showMessagesEvent);
}

int ZVMessageClient::zvGetMsgCount()
{
    std::lock_guard const lock(m_messagesMutex);
    return static_cast<int>(m_messages.size());
}

bool ZVMessageClient::zvGetMsgAtIndex(int index, std::string& text)
{
    std::lock_guard const lock(m_messagesMutex);
    if (index < 0 || static_cast<std::size_t>(index) >= m_messages.size())
        return false;
    // The copy is made under the lock, since an addition on the reader's thread may pop the front
    // at the same time.
    text = m_messages[static_cast<std::size_t>(index)];
    return true;
}

void ZVMessageClient::zvClearMsgs()
{
    std::lock_guard const lock(m_messagesMutex);
    m_messages.clear();
}
