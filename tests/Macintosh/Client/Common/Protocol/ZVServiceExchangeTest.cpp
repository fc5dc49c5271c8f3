/*
 * Exercises two parts of the service exchange. ZVUnauthorizedResend runs an attempt callback and
 * repeats it after a 401 answer, at most twice, setting the shared static
 * ZVProtocol_Transport::kTimeDelta from the answer's Date header before each resend.
 * zvWriteRequest must push a request's serialized header and body through a socket that accepts
 * only small pieces. kTimeDelta is reset around each test and each case, so no delta leaks between
 * them.
 */
#include "ZVServiceExchange.h"
#include "LoopbackListener.h"
#include "ZVProtocol_Transport.h"
#include "zvCFRef.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

namespace {

// An attempt that gets no answer.
constexpr int kNoAnswer = 0;

// statuses is indexed by attempt number; answered is Run's result; resends is the expected resend
// count; refused is expected only when the last allowed attempt still gets a 401.
struct Case
{
    char const* name;
    std::vector<int> statuses; // one per attempt the service would answer
    bool answered;
    int resends;
    bool refused;
};

class ZVUnauthorizedResendTest : public ::testing::Test
{
protected:
    // kTimeDelta is process-wide, so it is zeroed before and after each test to keep results
    // independent of test order.
    void SetUp() override { ZVProtocol_Transport::kTimeDelta = 0; }
    void TearDown() override { ZVProtocol_Transport::kTimeDelta = 0; }
};

// A 401 carries the service's clock, five hours behind ours.
constexpr long kServiceBehind = 5 * 3600;

// Builds a raw HTTP/1.1 answer with an empty body, dated five hours behind now. kNoAnswer returns
// false, and any other status returns whatever CFHTTPMessageAppendBytes reports.
bool answerWith(int status, CFHTTPMessageRef answer)
{
    if (status == kNoAnswer)
        return false;
    std::time_t const serviceTime = std::time(nullptr) - kServiceBehind;
    std::tm fields{};
    ::gmtime_r(&serviceTime, &fields);
    char date[64];
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &fields);
    std::string const text =
        "HTTP/1.1 " + std::to_string(status) + " X\r\nDate: " + date + "\r\nContent-Length: 0\r\n\r\n";
    return CFHTTPMessageAppendBytes(answer, reinterpret_cast<UInt8 const*>(text.data()),
                                    static_cast<CFIndex>(text.size()));
}

TEST_F(ZVUnauthorizedResendTest, OnlyA401IsSentAgainAndOnlyTwiceWithTheServersClock)
{
    Case const cases[] = {
        {.name = "answered at once", .statuses = {200}, .answered = true, .resends = 0, .refused = false},
        {.name = "another refusal ends too", .statuses = {500, 200}, .answered = true, .resends = 0, .refused = false},
        {.name = "answered after a 401", .statuses = {401, 200}, .answered = true, .resends = 1, .refused = false},
        {.name = "answered after two", .statuses = {401, 401, 200}, .answered = true, .resends = 2, .refused = false},
        {.name = "refused to the end",
         .statuses = {401, 401, 401, 200},
         .answered = true,
         .resends = 2,
         .refused = true},
        {.name = "no answer at once", .statuses = {kNoAnswer, 200}, .answered = false, .resends = 0, .refused = false},
        {.name = "no answer to the resend",
         .statuses = {401, kNoAnswer, 200},
         .answered = false,
         .resends = 1,
         .refused = false},
    };
    for (Case const& c : cases) {
        ZVProtocol_Transport::kTimeDelta = 0;
        std::vector<long> deltasSeen;
        ZVUnauthorizedResend request;
        // Each attempt records the delta in effect before answering, so deltasSeen.size() - 1 is
        // the current attempt's index into statuses.
        bool const answered = request.Run([&](CFHTTPMessageRef answer) {
            deltasSeen.push_back(ZVProtocol_Transport::kTimeDelta);
            return answerWith(c.statuses[deltasSeen.size() - 1], answer);
        });
        EXPECT_EQ(answered, c.answered) << c.name;
        EXPECT_EQ(request.Resends(), c.resends) << c.name;
        // Attempts are resends plus one: a 500 or a missing answer ends the run at once, and a
        // third 401 is not resent.
        EXPECT_EQ(deltasSeen.size(), static_cast<std::size_t>(c.resends + 1)) << c.name;
        EXPECT_EQ(answered && request.Refused(), c.refused) << c.name;
        // From the second attempt on, the delta should be about -18000 s. The 2 s tolerance allows
        // the clock to tick between building the Date header and reading it.
        for (std::size_t i = 1; i < deltasSeen.size(); ++i)
            EXPECT_NEAR(deltasSeen[i], -kServiceBehind, 2) << c.name << ": attempt " << i;
    }
}

} // namespace

namespace {

CFStringRef makeText(std::string const& text)
{
    // Builds the string from an explicit UTF-8 length, so a 200000-byte field needs no terminator.
    return CFStringCreateWithBytes(nullptr, reinterpret_cast<UInt8 const*>(text.data()),
                                   static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false);
}

// A small send buffer and a slow reader make the socket take the request
// in many pieces, the first ending inside the header: header and body
// must still arrive whole and in order.
TEST(ZVServiceExchange, ARequestArrivesWholeWhateverPiecesTheSocketTakes)
{
    // The header field alone is far larger than the 4096-byte send buffer set below, so the first
    // piece ends inside the header.
    std::string const field(200000, 'h');
    std::string body(1 << 20, '\0');
    // The period 251 is not a power of two, so a piece that is dropped, repeated or shifted
    // changes the bytes.
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i % 251);
    zvCFRef const url(zvCFAssume, CFURLCreateWithString(nullptr, CFSTR("http://127.0.0.1/x"), nullptr));
    zvCFRef const request(zvCFAssume, CFHTTPMessageCreateRequest(nullptr, CFSTR("POST"), url.get(), kCFHTTPVersion1_1));
    zvCFRef const value(zvCFAssume, makeText(field));
    CFHTTPMessageSetHeaderFieldValue(request.get(), CFSTR("X-Large"), value.get());
    // kCFAllocatorNull makes data borrow body's bytes, so body must outlive data; it does, being
    // declared earlier.
    zvCFRef const data(zvCFAssume, CFDataCreateWithBytesNoCopy(nullptr, reinterpret_cast<UInt8 const*>(body.data()),
                                                               static_cast<CFIndex>(body.size()), kCFAllocatorNull));
    CFHTTPMessageSetBody(request.get(), data.get());
    zvCFRef const header(zvCFAssume, zvCFHTTPMessageCopySerializedHeader(request.get()));
    std::size_t const total = static_cast<std::size_t>(CFDataGetLength(header.get())) + body.size();

    using zvtest::ListenerStep;
    // The listener accepts, then waits 100 ms before reading, so the socket buffer fills and
    // writes are taken in pieces. It reads exactly total bytes.
    zvtest::LoopbackListener server(
        {ListenerStep::accept(), ListenerStep::delay(std::chrono::milliseconds(100)), ListenerStep::read(total)});
    CFReadStreamRef reader = nullptr;
    CFWriteStreamRef writer = nullptr;
    CFStreamCreatePairWithSocketToHost(nullptr, CFSTR("127.0.0.1"), server.port(), &reader, &writer);
    zvCFRef const readerOwner(zvCFAssume, reader);
    zvCFRef const writerOwner(zvCFAssume, writer);
    // The stream must be open before its native socket handle can be copied.
    ASSERT_TRUE(CFWriteStreamOpen(writer));
    zvCFRef const handle(
        zvCFAssume, static_cast<CFDataRef>(CFWriteStreamCopyProperty(writer, kCFStreamPropertySocketNativeHandle)));
    int socket = -1;
    // The property holds the socket descriptor as raw bytes.
    CFDataGetBytes(handle.get(), CFRangeMake(0, sizeof socket), reinterpret_cast<UInt8*>(&socket));
    int const small = 4096;
    ASSERT_EQ(::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);

    ZVExchangeOutcome const sent = zvWriteRequest(writer, request.get());
    EXPECT_EQ(sent.kind, ZVExchangeOutcome::Done);
    // The reported count must cover header and body together.
    EXPECT_EQ(sent.transferred, static_cast<CFIndex>(total));
    // Closing the writer comes before received() so the listener sees the end of the stream.
    CFWriteStreamClose(writer);
    std::string const whole = std::string(reinterpret_cast<char const*>(CFDataGetBytePtr(header.get())),
                                          static_cast<std::size_t>(CFDataGetLength(header.get()))) +
                              body;
    // EXPECT_TRUE keeps a failure from printing more than a megabyte on each side.
    EXPECT_TRUE(server.received() == whole);
}

} // namespace
