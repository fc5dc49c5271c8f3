/*
 * Unit tests for the request and response classes of the client library. They cover how a
 * ServiceRequest normalises its relative URL, stores header fields, holds a body and builds
 * deadline tokens, and what ServiceRequestFactory stamps on each new request. They also cover how
 * the sync string reader and the two adapters pass bytes to and from the HTTP layer, and how
 * ServiceResponse and StringServiceResponse look up fields. Each test builds its own objects, so
 * no state is shared between tests. Header fields are compared as std::map values produced by
 * requesttest::fieldsOf.
 */
#include "ServiceRequest.h"
#include "CorrelationHeaders.h"
#include "RequestTestSupport.h"
#include "ServiceRequestFactory.h"
#include "ServiceResponse.h"
#include "StringServiceResponse.h"
#include "SyncReaderAdapter.h"
#include "SyncStringReader.h"
#include "SyncStringWriter.h"
#include "SyncWriterAdapter.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace VNT::ClientCommunications;
using namespace std::chrono_literals;
using requesttest::fieldsOf;

// Only a path that lacks a leading slash gets one. A query-only URL and the empty string pass
// unchanged, so "?q=1" never becomes "/?q=1" and "" never becomes "/".
TEST(ServiceRequest, RelativeUrlGetsALeadingSlashOnlyWhenItStartsWithNeitherSlashNorQuestionMark)
{
    struct Case
    {
        char const* given;
        char const* expected;
    } const cases[] = {
        {.given = "services", .expected = "/services"}, {.given = "/services", .expected = "/services"},
        {.given = "?q=1", .expected = "?q=1"},          {.given = "", .expected = ""},
        {.given = "a/b?c", .expected = "/a/b?c"},
    };
    // Streaming c.given after the check names the failing case in the gtest output.
    for (auto const& c : cases)
        EXPECT_EQ(ServiceRequest::Create("GET", c.given, "1")->getRelativeUrl(), c.expected) << c.given;
}

TEST(ServiceRequest, NewRequestCarriesOnlyTheContractVersionAndTheDefaults)
{
    // Create with version "7" seeds exactly one header field, Contract-Version, and nothing else.
    auto const request = ServiceRequest::Create("POST", "/x", "7");
    EXPECT_EQ(request->getHttpVerb(), "POST");
    EXPECT_EQ(fieldsOf(*request), (std::map<std::string, std::string>{{"Contract-Version", "7"}}));
    // The defaults are a 100 second communications timeout, a retry limit of 2147483647 (the
    // largest 32-bit int) and no body reader until a body is set.
    EXPECT_EQ(request->getCommunicationsTimeout(), 100s);
    EXPECT_EQ(request->getMaxRetries(), 2147483647);
    EXPECT_EQ(request->getBodyReader(), nullptr);
}

// Header names are case-sensitive: "a" and "A" are two fields. Adding an existing name overwrites
// its value, and removing matches only the exact spelling.
TEST(ServiceRequest, HeaderNamesAreComparedByteByByte)
{
    struct Step
    {
        enum
        {
            add,
            remove
        } action;
        char const* name;
        char const* value;
    };
    struct Case
    {
        char const* title;
        std::vector<Step> steps;
        std::map<std::string, std::string> expected;
    } const cases[] = {
        {.title = "a second add replaces",
         .steps = {{Step::add, "a", "1"}, {Step::add, "a", "2"}},
         .expected = {{"a", "2"}}},
        {.title = "another case is another field",
         .steps = {{Step::add, "a", "1"}, {Step::add, "A", "2"}},
         .expected = {{"A", "2"}, {"a", "1"}}},
        {.title = "remove takes only the exact name",
         .steps = {{Step::add, "a", "1"}, {Step::add, "A", "2"}, {Step::remove, "a", ""}},
         .expected = {{"A", "2"}}},
        {.title = "removing an absent field does nothing",
         .steps = {{Step::add, "a", "1"}, {Step::remove, "b", ""}},
         .expected = {{"a", "1"}}},
    };
    // Each case gets a fresh request built with the constructor rather than Create, so it starts
    // with no Contract-Version field and the expected maps hold only what the steps add.
    for (auto const& c : cases) {
        ServiceRequest request("GET", "/");
        for (auto const& step : c.steps) {
            if (step.action == Step::add)
                request.addHeader(step.name, step.value);
            else
                request.removeHeader(step.name);
        }
        EXPECT_EQ(fieldsOf(request), c.expected) << c.title;
    }
}

// Lookup uses the exact name, and a missing field yields an empty string rather than an exception.
// ServiceResponse::getHeaderField below throws instead.
TEST(ServiceRequest, GetHeaderOfAMissingFieldIsEmpty)
{
    auto const request = ServiceRequest::Create("GET", "/", "1");
    EXPECT_EQ(request->getHeader("Contract-Version"), "1");
    EXPECT_EQ(request->getHeader("contract-version"), "");
    EXPECT_EQ(request->getHeader("Missing"), "");
}

// The refused file-path call must throw std::runtime_error and leave the earlier 4-byte body
// "kept" in place as the body reader.
TEST(ServiceRequest, BodyFromAFilePathIsRefusedAndChangesNothing)
{
    auto const request = ServiceRequest::Create("PUT", "/", "1");
    request->setBody(std::string("kept"));
    EXPECT_THROW(request->setBodyFromFilePath("/etc/hostname"), std::runtime_error);
    ASSERT_NE(request->getBodyReader(), nullptr);
    EXPECT_EQ(request->getBodyReader()->size(), 4u);
}

// The deadline counts from the call that makes the source: a request built
// long before is not already out of time.
TEST(ServiceRequest, OverallTimeoutStartsWhenTheSourceIsMade)
{
    // Trace: the 400 ms timeout is set, then 600 ms pass before the source is made, yet the new
    // token is not cancelled. After 800 ms more it is cancelled, because 800 ms is past 400 ms
    // with room for scheduling delays.
    auto const request = ServiceRequest::Create("GET", "/", "1");
    request->setOverallTimeout(400ms);
    std::this_thread::sleep_for(600ms);
    auto const source = request->makeOverallCancellationTokenSource();
    EXPECT_FALSE(source.getToken().isCancelled());
    std::this_thread::sleep_for(800ms);
    EXPECT_TRUE(source.getToken().isCancelled());
    // Each call to makeOverallCancellationTokenSource starts a new 400 ms window, so a fresh
    // source is live again.
    EXPECT_FALSE(request->makeOverallCancellationTokenSource().getToken().isCancelled());
}

// The overall token also ends when the token given through setCancellationToken is cancelled, even
// before any timeout.
TEST(ServiceRequest, OverallTokenEndsWithTheRequestsOwnToken)
{
    auto const request = ServiceRequest::Create("GET", "/", "1");
    VNT::Cancellation::TokenSource const caller;
    request->setCancellationToken(caller.getToken());
    auto const overall = request->makeOverallCancellationTokenSource();
    EXPECT_FALSE(overall.getToken().isCancelled());
    caller.cancel();
    EXPECT_TRUE(overall.getToken().isCancelled());
}

TEST(ServiceRequestFactory, StampsTheClientsIdentityAndFreshRootFields)
{
    // The factory takes a client id, a client name and a datacenter id, and stamps them on every
    // request it creates.
    auto const factory = ServiceRequestFactory::CreateInstance("client-1", "zvprintclient", "dc-9");
    auto const first = factory->Create("GET", "services", "1");
    auto fields = fieldsOf(*first);
    // The correlation id differs on every request, so the test checks only its length (36
    // characters, the text form of a hyphenated GUID) and then erases it before comparing the
    // remaining fields exactly.
    std::string const correlation = fields.at("SF-Root-Correlation-Id");
    EXPECT_EQ(correlation.size(), 36u);
    fields.erase("SF-Root-Correlation-Id");
    EXPECT_EQ(fields, (std::map<std::string, std::string>{{"Contract-Version", "1"},
                                                          {"Datacenter-Id", "dc-9"},
                                                          {"SF-Root-Attempt", "1"},
                                                          {"SF-Root-Request-Type", "ClientToService"},
                                                          {"SF-Source-Client-Id", "client-1"},
                                                          {"SF-Source-Client-Name", "zvprintclient"},
                                                          {"SF-Source-Datacenter-Id", "dc-9"}}));
    // The factory's requests follow the same leading-slash rule as ServiceRequest::Create.
    EXPECT_EQ(first->getRelativeUrl(), "/services");
    // A second request from the same factory must carry a new correlation id.
    EXPECT_NE(factory->Create("GET", "services", "1")->getHeader("SF-Root-Correlation-Id"), correlation);
}

TEST(SyncStringReader, DeliversTheTextInPiecesAndAgainAfterReset)
{
    // The reader's size is known up front: 3 bytes for "abc".
    auto const reader = SyncStringReader::Create("abc");
    unsigned char buffer[2];
    EXPECT_TRUE(reader->sizeIsKnown());
    EXPECT_EQ(reader->size(), 3u);
    EXPECT_EQ(reader->read(buffer, 2), 2u);
    EXPECT_EQ(std::string(buffer, buffer + 2), "ab");
    // With a 2-byte buffer, the reads return 2 ("ab"), then 1 ("c"), then 0 at the end. reset
    // rewinds to the start.
    EXPECT_EQ(reader->read(buffer, 2), 1u);
    EXPECT_EQ(buffer[0], 'c');
    EXPECT_EQ(reader->read(buffer, 2), 0u);
    reader->reset();
    EXPECT_EQ(reader->read(buffer, 2), 2u);
    EXPECT_EQ(std::string(buffer, buffer + 2), "ab");
}

// A reader whose size is not known. size returns 99, which the adapter must ignore because
// sizeIsKnown is false. resets counts the calls to reset.
class UnknownSizeReader : public ISyncReader
{
public:
    void reset() override { ++resets; }
    bool sizeIsKnown() override { return false; }
    unsigned long size() override { return 99; }
    unsigned long read(unsigned char*, unsigned long) override { return 0; }
    int resets = 0;
};

TEST(SyncReaderAdapter, ReportsDataAndSizeAsTheHttpClientNeedsThem)
{
    auto const empty = SyncStringReader::Create("");
    VNTCommunications::Private::SyncReaderAdapter emptyAdapter(empty.get());
    // An empty string reader reports no data.
    EXPECT_FALSE(emptyAdapter.hasData());

    UnknownSizeReader unknown;
    VNTCommunications::Private::SyncReaderAdapter unknownAdapter(&unknown);
    // With an unknown size, hasData is still true. ResetDataReader reports 0 rather than 99 and
    // calls reset exactly once.
    EXPECT_TRUE(unknownAdapter.hasData());
    EXPECT_EQ(unknownAdapter.ResetDataReader(), 0u);
    EXPECT_EQ(unknown.resets, 1);

    auto const text = SyncStringReader::Create("hello");
    VNTCommunications::Private::SyncReaderAdapter adapter(text.get());
    // With a known size, ResetDataReader returns it: 5 for "hello".
    EXPECT_EQ(adapter.ResetDataReader(), 5u);
    unsigned char buffer[8];
    // length is in/out: the buffer capacity (8) goes in, and the number of bytes read comes out.
    unsigned long length = sizeof buffer;
    EXPECT_TRUE(adapter.ReadData(buffer, length));
    EXPECT_EQ(length, 5u);
    length = sizeof buffer;
    // At the end, ReadData returns false and sets length to 0.
    EXPECT_FALSE(adapter.ReadData(buffer, length));
    EXPECT_EQ(length, 0u);
}

TEST(SyncWriterAdapter, StartEmptiesTheTargetAndWritesAppend)
{
    std::string target = "old";
    SyncStringWriter writer(target);
    VNT::ClientCommunications::Private::SyncWriterAdapter adapter(&writer);
    // StartData empties the target string, so the earlier "old" is dropped.
    adapter.StartData();
    EXPECT_EQ(target, "");
    unsigned char const data[] = {'x', 'y', 'z'};
    // Writes append in order across calls: 2 bytes then 1 byte give "xyz".
    adapter.WriteData(data, 2);
    adapter.WriteData(data + 2, 1);
    adapter.EndData();
    EXPECT_EQ(target, "xyz");
}

TEST(ServiceResponse, FieldNamesAreOneKeyWhateverTheirCaseAndTheFirstDeliveredWins)
{
    // "Server" and "SERVER" are one key; the first value delivered, "one", is kept and "two" is
    // dropped.
    ServiceResponse response(503, nullptr, {{"Server", "one"}, {"SERVER", "two"}, {"Retry-After", "5"}});
    EXPECT_EQ(response.getHttpStatus(), 503);
    EXPECT_TRUE(response.hasHeaderField("server"));
    EXPECT_TRUE(response.hasHeaderField("SERVER"));
    EXPECT_EQ(response.getHeaderField("sErVeR"), "one");
    EXPECT_FALSE(response.hasHeaderField("Missing"));
    // Unlike ServiceRequest::getHeader, a missing field throws std::out_of_range here.
    EXPECT_THROW(response.getHeaderField("Missing"), std::out_of_range);
    std::vector<std::string> names;
    // The callback sees "Retry-After" before "Server", the reverse of delivery order, and "Server"
    // keeps its first spelling.
    response.getAllHeaderFields([&names](std::string const& name, std::string const&) { names.push_back(name); });
    EXPECT_EQ(names, (std::vector<std::string>{"Retry-After", "Server"}));
}

TEST(StringServiceResponse, ForwardsToItsResponseAndKeepsTheBody)
{
    // The wrapper forwards the status and case-insensitive field lookup to the wrapped
    // ServiceResponse and keeps its own body text.
    StringServiceResponse response(ServiceResponse(404, nullptr, {{"ETag", "e"}}), "not here");
    EXPECT_EQ(response.getHttpStatus(), 404);
    EXPECT_EQ(response.getHeaderField("etag"), "e");
    EXPECT_EQ(response.getBody(), "not here");
}

} // namespace
