// The three request kinds over a scripted request client: what each puts on
// the client, what it keeps of the answer, the conditional-GET pair, and the
// file that changes only after a whole good answer.
#include "TempDir.h"
#include "ZVServiceGatewayGetFile.h"
#include "ZVServiceGatewayGetToMemory.h"
#include "ZVServiceGatewayKumiroClient.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

// One request as the scripted client saw it. responseCompression starts true, so a test can see
// when an adapter turns it off, and hasBody stays false unless a provider had data.
struct Attempt
{
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;
    bool disconnect = false;
    unsigned long timeout = 0;
    bool responseCompression = true;
    bool hasBody = false;
    std::string body;
};

// Shared by the test and the scripted client that the adapter owns. The test writes the script
// (result, status, headers, answer body) and reads back the attempts.
struct Shared
{
    unsigned long result = 0;
    unsigned long status = 200;
    std::map<std::string, std::string> answerHeaders;
    std::string answer;
    std::vector<Attempt> attempts;
};

// Records each request and answers with the script, as a transport would:
// the answer body goes to the processor unless the result is a transport
// failure.
class ScriptedClient final : public ZVKumiroSyncHttpClientIf
{
public:
    // Only a reference is kept, so Shared must outlive the adapter; each test declares Shared
    // before the adapter for that reason.
    explicit ScriptedClient(Shared& shared) : m_shared(shared) {}

    ZVKumiroSyncHttpClientIf& SetBaseURL(std::string const& url) override
    {
        m_base = url;
        return *this;
    }
    std::string GetBaseURL() const override { return m_base; }
    ZVKumiroSyncHttpClientIf& SetDisconnectAfterNextRequest(bool on) override
    {
        m_next.disconnect = on;
        return *this;
    }
    ZVKumiroSyncHttpClientIf& SetTimeoutInSecondsForNextRequest(unsigned long seconds) override
    {
        m_next.timeout = seconds;
        return *this;
    }
    ZVKumiroSyncHttpClientIf& SetRequestBodyProvider(ZVSyncDataReaderIf* provider) override
    {
        m_provider = provider;
        return *this;
    }
    ZVKumiroSyncHttpClientIf& SetResponseBodyProcessor(ZVSyncDataWriterIf* processor) override
    {
        m_processor = processor;
        return *this;
    }
    ZVKumiroSyncHttpClientIf& AddRequestHeader(std::string const& name, std::string const& value) override
    {
        // A second header of the same name replaces the first.
        m_next.headers[name] = value;
        return *this;
    }
    ZVKumiroSyncHttpClientIf& SetAutomaticRequestCompression(bool) override { return *this; }
    ZVKumiroSyncHttpClientIf& SetAutomaticResponseCompression(bool on) override
    {
        m_next.responseCompression = on;
        return *this;
    }
    // Reports 11 only when the scripted result is 11, otherwise 0.
    unsigned long GetIOErrorCode() override { return m_shared.result == 11 ? 11 : 0; }
    unsigned long GetResponseCode() override { return m_shared.status; }
    // Names match exactly here. A miss sets value to "" and returns false.
    bool GetResponseHeader(std::string const& name, std::string& value) const override
    {
        auto const found = m_shared.answerHeaders.find(name);
        value = found == m_shared.answerHeaders.end() ? "" : found->second;
        return found != m_shared.answerHeaders.end();
    }
    void GetAllResponseHeaders(std::function<void(char const*, char const*)>) const override {}

    // The body is drawn in 5-byte pieces after a rewind. The answer goes to the processor unless
    // the result is 11. The attempt is then recorded, every one-shot input is cleared, including
    // the provider and processor pointers, and the scripted result is returned.
    unsigned long DoRequest(std::string const& method, std::string const& path) override
    {
        m_next.method = method;
        m_next.path = path;
        // A provider with no data, such as an empty form, leaves hasBody false and the body empty.
        if (m_provider != nullptr && m_provider->hasData()) {
            m_next.hasBody = true;
            m_provider->ResetDataReader();
            unsigned char piece[5];
            unsigned long got = sizeof piece;
            while (m_provider->ReadData(piece, got)) {
                m_next.body.append(reinterpret_cast<char const*>(piece), got);
                got = sizeof piece;
            }
        }
        if (m_processor != nullptr && m_shared.result != 11) {
            m_processor->StartData();
            m_processor->WriteData(reinterpret_cast<unsigned char const*>(m_shared.answer.data()),
                                   m_shared.answer.size());
            m_processor->EndData();
        }
        m_shared.attempts.push_back(m_next);
        m_next = Attempt{};
        m_provider = nullptr;
        m_processor = nullptr;
        return m_shared.result;
    }

private:
    Shared& m_shared;
    std::string m_base;
    Attempt m_next;
    ZVSyncDataReaderIf* m_provider = nullptr;
    ZVSyncDataWriterIf* m_processor = nullptr;
};

// A multipart form over fixed bytes with boundary "XyZ". ReadFormData clamps count to the bytes
// left and returns false once they run out, with count set to 0.
class FixedForm final : public ZVHttpMultipartFormData
{
public:
    explicit FixedForm(std::string bytes) : m_bytes(std::move(bytes)) {}
    bool IsMultipart() override { return true; }
    unsigned long GetContentLength() override { return m_bytes.size(); }
    bool ReadFormData(void* buffer, unsigned long& count) override
    {
        count = std::min<unsigned long>(count, m_bytes.size() - m_read);
        std::copy_n(m_bytes.data() + m_read, count, static_cast<char*>(buffer));
        m_read += count;
        return count != 0;
    }
    std::string GetBoundary() override { return "XyZ"; }

private:
    std::string m_bytes;
    std::size_t m_read = 0;
};

// The adapter takes ownership of a scripted client bound to shared.
template <typename Adapter>
Adapter make(Shared& shared)
{
    return Adapter(std::make_unique<ScriptedClient>(shared));
}

std::string responseText(ZVServiceGatewayGetToMemory& getter)
{
    return std::string(getter.GetResponseData(), getter.GetResponseDataSize());
}

// The first answer's ETag "\"v7\"" is kept and then sent as If-None-Match on the second request
// only. The 304 carries no ETag, so the kept one becomes null. The third request sends none
// because the setting lasts one request, and setting "\"v8\"" then null cancels it for the fourth.
// That makes four attempts.
TEST(RequestKindAdapterTest, SendsAGivenETagOnceAndKeepsTheAnswersETag)
{
    Shared shared;
    auto getter = make<ZVServiceGatewayGetToMemory>(shared);
    shared.answerHeaders = {{"ETag", "\"v7\""}};
    ASSERT_EQ(getter.DoRequest("GET", "/logo", 0, nullptr, false, 15), 0UL);
    ASSERT_STREQ(getter.GetETagFromLastResponse(), "\"v7\"");

    getter.SetIfNoneMatchesForNextRequest(getter.GetETagFromLastResponse());
    shared.answerHeaders.clear();
    shared.status = 304;
    shared.result = 108;
    EXPECT_EQ(getter.DoRequest("GET", "/logo", 0, nullptr, false, 15), 108UL);
    EXPECT_EQ(getter.GetETagFromLastResponse(), nullptr);
    getter.DoRequest("GET", "/logo", 0, nullptr, false, 15);
    getter.SetIfNoneMatchesForNextRequest("\"v8\"");
    getter.SetIfNoneMatchesForNextRequest(nullptr);
    getter.DoRequest("GET", "/logo", 0, nullptr, false, 15);

    ASSERT_EQ(shared.attempts.size(), 4U);
    EXPECT_EQ(shared.attempts[0].headers.count("If-None-Match"), 0U);
    EXPECT_EQ(shared.attempts[1].headers.at("If-None-Match"), "\"v7\"");
    EXPECT_EQ(shared.attempts[2].headers.count("If-None-Match"), 0U);
    EXPECT_EQ(shared.attempts[3].headers.count("If-None-Match"), 0U);
}

TEST(RequestKindAdapterTest, MemoryGetterSendsTheBodyAndKeepsTheAnswer)
{
    struct Case
    {
        char const* what;
        std::shared_ptr<ZVHttpMultipartFormData> form;
        bool hasBody;
        char const* contentType;
    };
    // Raw bytes send "payload" (7 of the array's 8 bytes, without the terminator) with no
    // Content-Type. An empty form sends no body and no Content-Type. A non-empty form sends its
    // bytes with a multipart Content-Type naming its boundary.
    for (Case const& c :
         {Case{"bytes", nullptr, true, nullptr}, Case{"empty form", std::make_shared<FixedForm>(""), false, nullptr},
          Case{"form", std::make_shared<FixedForm>("--XyZ\r\npart\r\n--XyZ--\r\n"), true,
               "multipart/form-data; boundary=XyZ"}}) {
        Shared shared;
        shared.answer = "<Response>ok</Response>";
        auto getter = make<ZVServiceGatewayGetToMemory>(shared);
        char bytes[] = "payload";
        unsigned long const result = c.form ? getter.DoRequest("POST", "/up", c.form, true, 9)
                                            : getter.DoRequest("POST", "/up", 7, bytes, true, 9);
        ASSERT_EQ(result, 0UL) << c.what;
        EXPECT_EQ(responseText(getter), shared.answer) << c.what;
        Attempt const& sent = shared.attempts.at(0);
        EXPECT_EQ(sent.hasBody, c.hasBody) << c.what;
        EXPECT_EQ(sent.body, c.form ? (c.hasBody ? "--XyZ\r\npart\r\n--XyZ--\r\n" : "") : "payload") << c.what;
        EXPECT_EQ(sent.headers.count("Content-Type"), c.contentType ? 1U : 0U) << c.what;
        if (c.contentType) {
            EXPECT_EQ(sent.headers.at("Content-Type"), c.contentType);
        }
        EXPECT_TRUE(sent.disconnect);
        EXPECT_EQ(sent.timeout, 9UL);
        EXPECT_TRUE(sent.responseCompression);
        getter.ClearResponse();
        EXPECT_EQ(getter.GetResponseDataSize(), 0UL);
    }
}

// One byte past the cap gives 3 and keeps nothing. A length without bytes, a null form and a null
// path each give 5 before anything is sent, so only the first request is recorded.
TEST(RequestKindAdapterTest, MemoryGetterRefusesAnAnswerBeyondItsCapAndBadArguments)
{
    Shared shared;
    shared.answer.assign(ZVServiceGatewayGetToMemory::kMaxResponseBytes + 1, 'x');
    auto getter = make<ZVServiceGatewayGetToMemory>(shared);
    EXPECT_EQ(getter.DoRequest("GET", "/big", 0, nullptr, false, 15), 3UL);
    EXPECT_EQ(getter.GetResponseDataSize(), 0UL);
    EXPECT_EQ(getter.DoRequest("POST", "/x", 4, nullptr, false, 15), 5UL);
    EXPECT_EQ(getter.DoRequest("POST", "/x", std::shared_ptr<ZVHttpMultipartFormData>(), false, 15), 5UL);
    EXPECT_EQ(getter.DoRequest("GET", nullptr, 0, nullptr, false, 15), 5UL);
    EXPECT_EQ(shared.attempts.size(), 1U);
}

TEST(RequestKindAdapterTest, FileChangesOnlyAfterAWholeGoodAnswer)
{
    struct Case
    {
        char const* what;
        unsigned long result;
        unsigned long status;
        bool replaced;
    };
    // Only result 0 with status 200 replaces the file. A 404 error page reaches the writer but is
    // not committed, a 304 is not committed either, and a broken connection (11) writes nothing.
    // Every case sends a GET with response compression off.
    for (Case const& c : {Case{"200", 0, 200, true}, Case{"404 error page", 108, 404, false},
                          Case{"304", 108, 304, false}, Case{"broken connection", 11, 0, false}}) {
        zvtest::TempDir dir;
        std::string const target = dir.file("logo.png");
        zvtest::writeFile(target, "old logo");
        Shared shared;
        shared.result = c.result;
        shared.status = c.status;
        shared.answer = "new logo";
        auto getter = make<ZVServiceGatewayGetFile>(shared);
        std::wstring const wide(target.begin(), target.end());
        EXPECT_EQ(getter.GetFile(wide.c_str(), "/logo", false, 20, true), c.result) << c.what;
        EXPECT_EQ(zvtest::readAll(target), c.replaced ? "new logo" : "old logo") << c.what;
        EXPECT_EQ(shared.attempts.at(0).method, "GET");
        EXPECT_FALSE(shared.attempts.at(0).responseCompression);
    }
}

TEST(RequestKindAdapterTest, FileThatCannotBeWrittenIsAFailure)
{
    zvtest::TempDir dir;
    Shared shared;
    shared.answer = "new logo";
    auto getter = make<ZVServiceGatewayGetFile>(shared);
    // A path in a missing folder gives 1 and does not create the folder; a null path gives 5.
    EXPECT_EQ(getter.GetFile(dir.file("missing/logo.png").c_str(), "/logo", false, 20, false), 1UL);
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
    EXPECT_EQ(getter.GetFile(static_cast<char const*>(nullptr), "/logo", false, 20, false), 5UL);
}

TEST(RequestKindAdapterTest, ParameterListCallPostsTheRequestAndParsesEveryAnswer)
{
    struct Case
    {
        char const* what;
        unsigned long transport;
        char const* answer;
        unsigned long result;
        char const* errcode;
    };
    // The parameter is sent as "<Request><user>ann</user></Request>" in a POST that disconnects. A
    // good reply gives 0, and 108 passes through while its body is still parsed. A malformed reply
    // over a good transport gives 300 and no response, and 11 gives no answer at all.
    // GetResponse(false) yields the "Response" sublist, whose errcode is checked.
    for (Case const& c :
         {Case{"good", 0, "<Response><errcode>0</errcode></Response>", 0, "0"},
          Case{"error reply", 108, "<Response><errcode>70081</errcode></Response>", 108, "70081"},
          Case{"malformed", 0, "<Response><errcode>", 300, nullptr}, Case{"no answer", 11, "", 11, nullptr}}) {
        Shared shared;
        shared.result = c.transport;
        shared.answer = c.answer;
        auto client = make<ZVServiceGatewayKumiroClient>(shared);
        ASSERT_EQ(client.StartRequest("/zv/GetPrompts", true), 0);
        client.AddParameter("user", "ann");
        ASSERT_EQ(client.EndRequest(), 0);
        EXPECT_EQ(client.DoRequest(30), c.result) << c.what;

        Attempt const& sent = shared.attempts.at(0);
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.path, "/zv/GetPrompts");
        EXPECT_EQ(sent.body, "<Request><user>ann</user></Request>");
        EXPECT_TRUE(sent.disconnect);
        ZVParsedParameterListIf const* response = client.GetResponse(false);
        if (c.errcode == nullptr) {
            EXPECT_EQ(response, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(response, nullptr) << c.what;
        char const* code = nullptr;
        ASSERT_EQ(response->Get("errcode", code), 0);
        EXPECT_STREQ(code, c.errcode);
        EXPECT_NE(client.GetResponse(true), nullptr);
        client.ClearResponse();
        EXPECT_EQ(client.GetResponse(true), nullptr);
    }
}

// Clear forgets "/first" and its parameter, and SetCallInfo names a path without building a body,
// so nothing is sent as a body. The answer parses, so GetResponse(true) is non-null, but with no
// "Response" sublist GetResponse(false) stays null.
TEST(RequestKindAdapterTest, ClearForgetsTheCallSoTheNextStartsFresh)
{
    Shared shared;
    shared.answer = "<Other>1</Other>";
    auto client = make<ZVServiceGatewayKumiroClient>(shared);
    client.StartRequest("/first", true);
    client.AddParameter("a", "1");
    client.Clear();
    client.SetCallInfo("/second", false);
    EXPECT_EQ(client.DoRequest(5), 0UL);
    EXPECT_EQ(shared.attempts.at(0).path, "/second");
    EXPECT_FALSE(shared.attempts.at(0).disconnect);
    EXPECT_FALSE(shared.attempts.at(0).hasBody);
    EXPECT_NE(client.GetResponse(true), nullptr);
    EXPECT_EQ(client.GetResponse(false), nullptr) << "no \"Response\" sublist";
}

} // namespace
