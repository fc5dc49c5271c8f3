#pragma once
// Stand-ins around the HTTP engine for tests that need no socket: an I/O
// object in memory that plays the server (the test queues the answer's
// bytes and pumps), a task queue, a terminator that counts, and handlers
// that record what they were told.
#include "ZVHttpClientConnection.h"
#include "ZVHttpResponseHandlerIf_StdImpl.h"
#include "ZVIOInterfaces.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <string>
#include <utility>

namespace zvhttptest {

// Completes reads and writes only when pumped, as a real loop would, never
// from inside StartRead or StartWrite.
class MemoryIO final : public ZVIOObjectIf, public ZVUserTaskScheduleIf
{
public:
    unsigned long RegisterIOCompletionHandler(ZVIOCompletionHandlerIf* handler) override
    {
        m_handler = handler;
        return 0;
    }
    void UnRegisterIOCompletionHandler() override { m_handler = nullptr; }
    unsigned long StartRead(unsigned long bytes, void* buffer) override
    {
        if (m_readBuffer != nullptr)
            return 202;
        m_readBuffer = static_cast<unsigned char*>(buffer);
        m_readSize = bytes;
        return 0;
    }
    unsigned long StartWrite(unsigned long bytes, void* buffer) override
    {
        if (m_writeBuffer != nullptr)
            return 203;
        m_writeBuffer = static_cast<unsigned char const*>(buffer);
        m_writeSize = bytes;
        return 0;
    }
    void StartShutdown() override {}
    unsigned long ScheduleTask(ZVTaskIf* task) override
    {
        m_tasks.push_back(task);
        return 0;
    }

    // The server's next bytes, and whether it closes after them.
    void answer(std::string const& bytes) { m_incoming += bytes; }
    void closeAfterAnswer() { m_closing = true; }
    // The next read or write completes as failed.
    void failNext() { m_failing = true; }
    // Each read takes at most readPiece bytes, each write at most writePiece.
    void pieces(std::size_t readPiece, std::size_t writePiece)
    {
        m_readPiece = readPiece;
        m_writePiece = writePiece;
    }

    // Runs tasks and completes operations until nothing more can happen.
    void pump()
    {
        while (m_handler != nullptr && (runTask() || completeWrite() || completeRead())) {
        }
    }

    std::string const& written() const { return m_written; }
    bool readPending() const { return m_readBuffer != nullptr; }
    int tasksRun = 0;

private:
    bool runTask()
    {
        if (m_tasks.empty())
            return false;
        ZVTaskIf* const task = m_tasks.front();
        m_tasks.pop_front();
        ++tasksRun;
        task->DoTask();
        return true;
    }
    bool completeWrite()
    {
        if (m_writeBuffer == nullptr)
            return false;
        std::size_t const n = std::min<std::size_t>(m_writeSize, m_writePiece);
        m_written.append(reinterpret_cast<char const*>(m_writeBuffer), n);
        m_writeBuffer = nullptr;
        m_handler->CompleteTask(ZVIOCompletionHandlerIf::eWrite, !std::exchange(m_failing, false), n);
        return true;
    }
    bool completeRead()
    {
        if (m_readBuffer == nullptr || (m_incoming.empty() && !m_closing && !m_failing))
            return false;
        std::size_t const n = std::min({m_incoming.size(), static_cast<std::size_t>(m_readSize), m_readPiece});
        std::memcpy(m_readBuffer, m_incoming.data(), n);
        m_incoming.erase(0, n);
        m_readBuffer = nullptr;
        m_handler->CompleteTask(ZVIOCompletionHandlerIf::eRead, !std::exchange(m_failing, false), n);
        return true;
    }

    ZVIOCompletionHandlerIf* m_handler = nullptr;
    unsigned char* m_readBuffer = nullptr;
    unsigned long m_readSize = 0;
    unsigned char const* m_writeBuffer = nullptr;
    unsigned long m_writeSize = 0;
    std::deque<ZVTaskIf*> m_tasks;
    std::string m_incoming;
    std::string m_written;
    std::size_t m_readPiece = ~std::size_t(0);
    std::size_t m_writePiece = ~std::size_t(0);
    bool m_closing = false;
    bool m_failing = false;
};

// Records the order of what it hears in a shared log, as do the handlers
// and notifiers below.
class CountingTerminator final : public ZVTerminatorIf
{
public:
    explicit CountingTerminator(std::string* log = nullptr) : m_log(log) {}
    void Terminate() override
    {
        ++calls;
        if (m_log != nullptr)
            *m_log += "terminate;";
    }
    int calls = 0;

private:
    std::string* m_log;
};

// Takes each answer whole through the gathering base.
class WholeAnswer final : public ZVHttpResponseHandlerIf_StdImpl
{
public:
    explicit WholeAnswer(ZVHttpClientConnectionIf& connection, std::string* log = nullptr, std::string name = "handler")
        : m_log(log), m_name(std::move(name))
    {
        Initialize(&connection);
    }
    long HandleResponse(unsigned long s, void* data, unsigned long length) override
    {
        ++answers;
        status = s;
        body.assign(static_cast<char const*>(data), length);
        if (m_log != nullptr)
            *m_log += "answer " + std::to_string(s) + ";";
        return 0;
    }
    void FatalError() override
    {
        ++fatal;
        if (m_log != nullptr)
            *m_log += m_name + " fatal;";
    }

    int answers = 0;
    int fatal = 0;
    unsigned long status = 0;
    std::string body;

private:
    std::string* m_log;
    std::string m_name;
};

// Writes down every call; asks for the next piece from inside its callback
// unless told to hold back.
class StreamRecorder final : public ZVHttpResponseHandlerIf
{
public:
    explicit StreamRecorder(ZVHttpClientConnectionIf& connection) : m_connection(connection) {}
    long StartHandlingChunkedResponse(unsigned long status, unsigned long total) override
    {
        calls += "start " + std::to_string(status) + " " + std::to_string(total) + ";";
        return next();
    }
    long HandleResponseChunk(unsigned long length, void* data) override
    {
        calls += "chunk;";
        body.append(static_cast<char const*>(data), length);
        return next();
    }
    long FinishHandlingChunkedResponse() override
    {
        calls += "finish;";
        return 0;
    }
    long HandleResponse(unsigned long status, void* data, unsigned long length) override
    {
        calls += "whole " + std::to_string(status) + ";";
        body.assign(static_cast<char const*>(data), length);
        return 0;
    }
    void FatalError() override { calls += "fatal;"; }

    bool holdBack = false;
    std::string calls;
    std::string body;

private:
    long next()
    {
        if (!holdBack)
            m_connection.ReadyForNextChunk();
        return 0;
    }
    ZVHttpClientConnectionIf& m_connection;
};

// Takes answers streamed or whole and keeps only their size, so that the
// memory a test measures is the engine's own.
class BodyCounter final : public ZVHttpResponseHandlerIf
{
public:
    BodyCounter(ZVHttpClientConnectionIf& connection, std::string* log = nullptr) : m_connection(connection), m_log(log)
    {
    }
    long StartHandlingChunkedResponse(unsigned long, unsigned long) override
    {
        m_connection.ReadyForNextChunk();
        return 0;
    }
    long HandleResponseChunk(unsigned long length, void*) override
    {
        bytes += length;
        m_connection.ReadyForNextChunk();
        return 0;
    }
    long FinishHandlingChunkedResponse() override { return answered(0); }
    long HandleResponse(unsigned long, void*, unsigned long length) override { return answered(length); }
    void FatalError() override
    {
        ++fatal;
        if (m_log != nullptr)
            *m_log += "handler fatal;";
    }

    int answers = 0;
    int fatal = 0;
    unsigned long long bytes = 0;

private:
    long answered(unsigned long length)
    {
        ++answers;
        bytes += length;
        if (m_log != nullptr)
            *m_log += "answer;";
        return 0;
    }
    ZVHttpClientConnectionIf& m_connection;
    std::string* m_log;
};

class RecordingNotifier final : public ZVHttpRequestNotifierIf
{
public:
    explicit RecordingNotifier(std::string* log = nullptr) : m_log(log) {}
    void ReadyForNextRequest() override
    {
        ++ready;
        if (m_log != nullptr)
            *m_log += "sent;";
    }
    void FatalError() override
    {
        ++fatal;
        if (m_log != nullptr)
            *m_log += "notifier fatal;";
    }
    int ready = 0;
    int fatal = 0;

private:
    std::string* m_log;
};

} // namespace zvhttptest
