#pragma once
// A request-client factory for the server-call tests: every client it makes
// plays one scripted answer and records what it was asked; the factory can
// be told to throw instead.
#include "ZVException.h"
#include "ZVKumiroInterfaces.h"
#include "ZVResultCodes.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace zvtest {

struct ScriptedAnswer
{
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
    bool destroyed = false;
};

class FakeMemoryGetter final : public ZVKumiroSyncGetToMemoryIf
{
public:
    FakeMemoryGetter(ScriptedAnswer answer, RecordedRequest& record) : m_answer(std::move(answer)), m_record(record) {}
    ~FakeMemoryGetter() override { m_record.destroyed = true; }

    void SetBaseURL(std::string const&) override {}
    unsigned long DoRequest(char const* method, char const* path, unsigned long length, void* body, bool closeAfter,
                            unsigned long timeoutSeconds) override
    {
        ++m_record.count;
        m_record.method = method;
        m_record.path = path;
        m_record.body.assign(static_cast<char const*>(body), length);
        m_record.closeAfter = closeAfter;
        m_record.timeoutSeconds = timeoutSeconds;
        // As every request client does: an answer outside 2xx is 108.
        if (m_answer.result != 0)
            return m_answer.result;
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
    char const* GetResponseData() override { return m_answer.body.empty() ? nullptr : m_answer.body.data(); }
    unsigned long ClearResponse() override { return 0; }
    char const* GetETagFromLastResponse() override { return nullptr; }
    void SetIfNoneMatchesForNextRequest(char const*) override {}
    void AddRequestHeader(std::string const&, std::string const&) override {}
    bool GetResponseHeader(std::string const&, std::string&) override { return false; }

private:
    ScriptedAnswer m_answer;
    RecordedRequest& m_record;
};

class FakeKumiroFactory final : public ZVKumiroClientFactoryIf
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

    ZVKumiroClientIf* makeKumiroClient(ZVKumiroConnectionParametersIf const&) override { return unexpected(); }
    ZVKumiroSyncGetToMemoryIf* makeMemoryGetter(ZVKumiroConnectionParametersIf const& settings) override
    {
        made.emplace_back(settings);
        switch (toThrow) {
        case Throw::kNothing:
            return new FakeMemoryGetter(answer, request);
        case Throw::kRuntimeError:
            throw std::runtime_error("no route");
        case Throw::kLogicError:
            throw std::logic_error("bad settings");
        case Throw::kZVException:
            throw ZVException(__FILE__, __LINE__, L"gateway refused", 7001, eZVSeverityError);
        case Throw::kOther:
            throw 5;
        }
        return nullptr;
    }
    ZVKumiroSyncGetFileIf* makeFileGetter(ZVKumiroConnectionParametersIf const&) override { return unexpected(); }
    std::unique_ptr<ZVKumiroSyncHttpClientIf> makeHttpClient(ZVKumiroConnectionParametersIf const&) override
    {
        throw std::logic_error("server calls make no HTTP client");
    }

    ScriptedAnswer answer;
    Throw toThrow = Throw::kNothing;
    RecordedRequest request;
    std::vector<ZVKumiroConnectionParameters> made;

private:
    std::nullptr_t unexpected()
    {
        ADD_FAILURE() << "server calls make memory getters only";
        return nullptr;
    }
};

} // namespace zvtest
