#pragma once
// An HTTP engine and I/O controller in one, with the server scripted: each
// request the client sends takes the next scripted answer when the test
// pumps (DoPendingIO). The engine's two reports per request (readiness and
// the answer) come in the order the test picks. Also a Kumiro connection
// over that engine that counts its connects, and a pool that lends it.
#include "ZVHttpInterfaces.h"
#include "ZVIOInterfaces.h"
#include "ZVKumiroInterfaces.h"

#include <deque>
#include <map>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

namespace zvkumirotest {

struct Sent
{
    std::string method;
    std::string url;
    std::string body;
    std::map<std::string, std::string> fields;
    bool closeAfter = false;
};

struct Answer
{
    enum Kind
    {
        eWhole,       // one HandleResponse
        eChunked,     // Start, one Chunk per piece of 3 bytes, Finish
        eBreak,       // the connection fails before any answer
        eBreakInHead, // a part of an answer head came, then the connection failed
        eBreakMidAnswer,
    };
    unsigned long status = 200;
    std::string body;
    std::map<std::string, std::string> fields;
    Kind kind = eWhole;
};

inline Answer answer(unsigned long status, std::string body = "", Answer::Kind kind = Answer::eWhole,
                     std::map<std::string, std::string> fields = {})
{
    Answer made;
    made.status = status;
    made.body = std::move(body);
    made.kind = kind;
    made.fields = std::move(fields);
    return made;
}

inline std::string bytes(std::initializer_list<unsigned char> values)
{
    return std::string(values.begin(), values.end());
}

class ScriptedEngine final : public ZVHttpClientConnectionIf, public ZVSyncIOControllerIf
{
public:
    std::deque<Answer> answers;
    std::vector<Sent> sent;
    // The answer reaches the handler before the readiness report.
    bool answerFirst = false;
    bool closeRequired = false;
    long sendResult = 0;
    // What the server's answers brought, as the connection counts it.
    unsigned long long received = 0;

    long StartRequest(char const* method, char const* url, bool closeAfter, ZVHttpResponseHandlerIf* handler,
                      ZVHttpRequestNotifierIf* notifier, ZVHttpNotifierIf* chunkNotifier, bool /*chunked*/,
                      unsigned long /*contentLength*/, bool, bool) override
    {
        record(method, url, closeAfter, "");
        m_pending.push_back({handler, notifier});
        m_streamNotifier = chunkNotifier;
        return sendResult;
    }
    long ContinueRequest(unsigned long length, void* data) override
    {
        sent.back().body.append(static_cast<char const*>(data), length);
        return 0;
    }
    long EndRequest() override
    {
        m_streamNotifier = nullptr;
        return 0;
    }
    long SendRequest(char const* method, char const* url, bool closeAfter, ZVHttpResponseHandlerIf* handler,
                     ZVHttpRequestNotifierIf* notifier, unsigned long length, void* data, bool, bool) override
    {
        if (sendResult != 0)
            return sendResult;
        record(method, url, closeAfter, std::string(static_cast<char const*>(data), data ? length : 0));
        m_pending.push_back({handler, notifier});
        return 0;
    }
    long AddHeaderField(char const* name, char const* value) override
    {
        m_nextFields[name] = value;
        return 0;
    }
    char const* GetHeaderField(char const* name) const override
    {
        for (auto const& [key, value] : m_answerFields)
            if (strcasecmp(key.c_str(), name) == 0)
                return value.c_str();
        return nullptr;
    }
    void GetAllHeaderFields(std::function<void(char const*, char const*)> fn) const override
    {
        for (auto const& [key, value] : m_answerFields)
            fn(key.c_str(), value.c_str());
    }
    bool IsReadyForRequest() override { return true; }
    bool IsConnectionCloseRequired() const override { return closeRequired; }
    void ReadyForNextChunk() override { ++chunkAsks; }

    bool IOIsPending() override { return !m_pending.empty(); }
    // 13 when a request finds no scripted answer (a silent server): every
    // pending request then fails, as the real loop's time-out does.
    unsigned long DoPendingIO(unsigned long /*timeoutSeconds*/) override
    {
        while (!m_pending.empty()) {
            Pending const request = m_pending.front();
            m_pending.pop_front();
            streamBody();
            if (answers.empty()) {
                fail(request);
                failAll();
                return 13;
            }
            Answer const answer = answers.front();
            answers.pop_front();
            deliver(request, answer);
        }
        return 0;
    }

    int chunkAsks = 0;

private:
    struct Pending
    {
        ZVHttpResponseHandlerIf* handler;
        ZVHttpRequestNotifierIf* notifier;
    };

    void record(char const* method, char const* url, bool closeAfter, std::string body)
    {
        sent.push_back({method, url, std::move(body), std::exchange(m_nextFields, {}), closeAfter});
    }
    // Asks for the pieces of a streamed body until the client ends it.
    void streamBody()
    {
        for (int asked = 0; asked < 64 && m_streamNotifier != nullptr; ++asked)
            m_streamNotifier->ReadyForNextChunk();
    }
    static void fail(Pending const& request)
    {
        request.notifier->FatalError();
        request.handler->FatalError();
    }
    void failAll()
    {
        while (!m_pending.empty()) {
            fail(m_pending.front());
            m_pending.pop_front();
        }
    }
    void deliver(Pending const& request, Answer const& answer)
    {
        m_answerFields = answer.fields;
        if (answer.kind != Answer::eBreak)
            received += 17 + answer.body.size(); // "HTTP/1.1 200 OK\r\n" or a part of it
        if (answer.kind == Answer::eBreak || answer.kind == Answer::eBreakInHead) {
            fail(request);
            return;
        }
        if (answerFirst)
            answerTo(request, answer);
        request.notifier->ReadyForNextRequest();
        if (!answerFirst)
            answerTo(request, answer);
    }
    static void answerTo(Pending const& request, Answer const& answer)
    {
        std::string body = answer.body;
        if (answer.kind == Answer::eWhole) {
            request.handler->HandleResponse(answer.status, body.data(), static_cast<unsigned long>(body.size()));
            return;
        }
        request.handler->StartHandlingChunkedResponse(answer.status, 0);
        if (answer.kind == Answer::eBreakMidAnswer) {
            request.handler->FatalError();
            return;
        }
        for (std::size_t at = 0; at < body.size(); at += 3) {
            std::string piece = body.substr(at, 3);
            request.handler->HandleResponseChunk(static_cast<unsigned long>(piece.size()), piece.data());
        }
        request.handler->FinishHandlingChunkedResponse();
    }

    std::deque<Pending> m_pending;
    ZVHttpNotifierIf* m_streamNotifier = nullptr;
    std::map<std::string, std::string> m_nextFields;
    std::map<std::string, std::string> m_answerFields;
};

// A Kumiro connection over the scripted engine. It starts down; each
// (re)connect counts, and can be made to fail.
class ScriptedConnection final : public ZVKumiroSyncConnectionIf
{
public:
    explicit ScriptedConnection(ZVKumiroConnectionParametersIf const& settings) : m_settings(settings) {}

    ScriptedEngine engine;
    int connects = 0;
    int disconnects = 0;
    bool connected = false;
    unsigned long connectResult = 0;
    // Each entry answers one connect in turn; then connectResult.
    std::deque<unsigned long> connectResults;

    ZVKumiroConnectionParametersIf const& GetParameters() const override { return m_settings; }
    unsigned long ConnectIfNecessary() override
    {
        if (connected)
            return 0;
        ++connects;
        unsigned long code = connectResult;
        if (!connectResults.empty()) {
            code = connectResults.front();
            connectResults.pop_front();
        }
        connected = code == 0;
        return code;
    }
    void Disconnect() override
    {
        ++disconnects;
        connected = false;
    }
    unsigned long Reconnect() override
    {
        Disconnect();
        return ConnectIfNecessary();
    }
    bool IsConnected() override { return connected; }
    ZVHttpClientConnectionIf* GetConnection() override { return &engine; }
    ZVSyncIOControllerIf* GetIOController() override { return &engine; }
    unsigned long long BytesReceived() override { return engine.received; }

private:
    ZVKumiroConnectionParameters m_settings;
};

class ScriptedPool final : public ZVKumiroSyncConnectionPoolIf
{
public:
    explicit ScriptedPool(ZVKumiroSyncConnectionIf* lent) : m_lent(lent) {}
    ZVKumiroSyncConnectionIf* GetConnection(ZVKumiroConnectionParametersIf const& settings) override
    {
        ++borrowed;
        lastServer = settings.Server() != nullptr ? settings.Server() : "";
        return m_lent;
    }
    unsigned long ReleaseConnection(ZVKumiroSyncConnectionIf* connection) override
    {
        if (connection != m_lent)
            return 5;
        ++returned;
        return 0;
    }
    int borrowed = 0;
    int returned = 0;
    std::string lastServer;

private:
    ZVKumiroSyncConnectionIf* m_lent;
};

} // namespace zvkumirotest
