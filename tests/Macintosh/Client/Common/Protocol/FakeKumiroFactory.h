/*
 * Tests script one FakeServer state, which FakeKumiroFactory itself is, and each FakeMemoryGetter
 * the factory hands out keeps a reference to that state. Under the shared mutex, a getter copies
 * the common answer when it is made. On each request it fills in the single shared record, appends
 * a copy to the ordered list, and then switches to the path's scripted answer if one exists.
 * Because every getter writes to the same record, count adds up over all clients of a factory, and
 * destroyed turns true once any of them is deleted. The factory notes each settings object before
 * it throws or returns, so made also counts failed attempts.
 */
#pragma once
// A request-client factory for the server-call tests: every client it makes
// plays the answer scripted for the request's path (else the common one)
// and records what it was asked; the factory can be told to throw instead.
#include "ZVException.h"
#include "ZVIODeadline.h"
#include "ZVKumiroInterfaces.h"
#include "ZVResultCodes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>

#include <stdexcept>
#include <string>
#include <vector>

namespace zvtest {

// The defaults describe a successful exchange: result 0 and status 200 with an empty body.
struct ScriptedAnswer
{
    // A nonzero result is returned from DoRequest as it is, ahead of any status check.
    unsigned long result = 0;
    unsigned long ioError = 0;
    unsigned long status = 200;
    std::string body;
};

struct RecordedRequest
{
    int count = 0;
    std::string method, path, body;
    bool closeAfter = true;
    unsigned long timeoutSeconds = 0;
    // The time the thread's deadline (ZVIODeadline.h) left the request.
    std::optional<std::chrono::milliseconds> deadlineLeft;
    bool destroyed = false;
};

// What the test scripts and what the clients record, shared by them all;
// clients on several threads take turns through the mutex.
struct FakeServer
{
    std::mutex mutex;
    ScriptedAnswer answer;
    std::map<std::string, ScriptedAnswer> answerByPath;
    RecordedRequest request;
    // Every request, in order.
    std::vector<RecordedRequest> requests;
};

class FakeMemoryGetter final : public ZVKumiroSyncGetToMemoryIf
{
public:
    // Only makeMemoryGetter constructs this, and it holds the mutex, so the common answer is
    // copied under the lock; later edits to server.answer do not reach an existing client.
    explicit FakeMemoryGetter(FakeServer& server) : m_answer(server.answer), m_server(server), m_record(server.request)
    {
    }
    ~FakeMemoryGetter() override
    {
        std::lock_guard const lock(m_server.mutex);
        m_record.destroyed = true;
    }

    void SetBaseURL(std::string const&) override {}
    unsigned long DoRequest(char const* method, char const* path, unsigned long length, void* body, bool closeAfter,
                            unsigned long timeoutSeconds) override
    {
        std::lock_guard const lock(m_server.mutex);
        ++m_record.count;
        m_record.method = method;
        m_record.path = path;
        m_record.body.assign(static_cast<char const*>(body), length);
        m_record.closeAfter = closeAfter;
        m_record.timeoutSeconds = timeoutSeconds;
        // The deadline is read while the request runs, so tests see what the caller had left at
        // that moment.
        m_record.deadlineLeft = zvIODeadlineLeft();
        m_server.requests.push_back(m_record);
        // The copy is replaced, so the accessors below then report the path's answer.
        if (auto const scripted = m_server.answerByPath.find(path); scripted != m_server.answerByPath.end())
            m_answer = scripted->second;
        // As every request client does: an answer outside 2xx is 108.
        if (m_answer.result != 0)
            return m_answer.result;
        // For example, status 299 gives 0, while 199 or 300 gives eRC_HttpStatusNotOK.
        return m_answer.status >= 200 && m_answer.status <= 299 ? 0ul : static_cast<unsigned long>(eRC_HttpStatusNotOK);
    }
    unsigned long DoRequest(char const*, char const*, std::shared_ptr<ZVHttpMultipartFormData>, bool,
                            unsigned long) override
    {
        ADD_FAILURE() << "server calls send no form";
        return 1;
    }
    unsigned long GetIOErrorCode() override { return m_answer.ioError; }
    unsigned long GetResponseCode() override { return m_answer.status; }
    unsigned long GetResponseDataSize() override { return m_answer.body.size(); }
    // An empty body reads as no data at all: a null pointer with size 0.
    char const* GetResponseData() override { return m_answer.body.empty() ? nullptr : m_answer.body.data(); }
    unsigned long ClearResponse() override { return 0; }
    char const* GetETagFromLastResponse() override { return nullptr; }
    void SetIfNoneMatchesForNextRequest(char const*) override {}
    void AddRequestHeader(std::string const&, std::string const&) override {}
    bool GetResponseHeader(std::string const&, std::string&) override { return false; }

private:
    ScriptedAnswer m_answer;
    FakeServer& m_server;
    RecordedRequest& m_record;
};

class FakeKumiroFactory final : public ZVKumiroClientFactoryIf, public FakeServer
{
public:
    enum class Throw
    {
        kNothing,
        kRuntimeError,
        kLogicError,
        kZVException,
        kOther,
    };

    // Only memory getters are expected; the other makers fail the running test and return null.
    ZVKumiroClientIf* makeKumiroClient(ZVKumiroConnectionParametersIf const&) override { return unexpected(); }
    ZVKumiroSyncGetToMemoryIf* makeMemoryGetter(ZVKumiroConnectionParametersIf const& settings) override
    {
        std::lock_guard const lock(mutex);
        // This is recorded before the switch, so a factory set to throw still lists the settings
        // it was offered.
        made.emplace_back(settings);
        switch (toThrow) {
        case Throw::kNothing:
            return new FakeMemoryGetter(*this);
        case Throw::kRuntimeError:
            throw std::runtime_error("no route");
        case Throw::kLogicError:
            throw std::logic_error("bad settings");
        case Throw::kZVException:
            throw ZVException(__FILE__, __LINE__, L"gateway refused", 7001, eZVSeverityError);
        case Throw::kOther:
            throw 5;
        }
        // Reached only when toThrow holds a value outside the listed enumerators.
        return nullptr;
    }
    ZVKumiroSyncGetFileIf* makeFileGetter(ZVKumiroConnectionParametersIf const&) override { return unexpected(); }
    std::unique_ptr<ZVKumiroSyncHttpClientIf> makeHttpClient(ZVKumiroConnectionParametersIf const&) override
    {
        throw std::logic_error("server calls make no HTTP client");
    }

    Throw toThrow = Throw::kNothing;
    std::vector<ZVKumiroConnectionParameters> made;

private:
    std::nullptr_t unexpected()
    {
        ADD_FAILURE() << "server calls make memory getters only";
        return nullptr;
    }
};

} // namespace zvtest
