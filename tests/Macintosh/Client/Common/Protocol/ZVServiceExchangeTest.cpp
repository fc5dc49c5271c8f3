#include "ZVServiceExchange.h"
#include "ZVProtocol_Transport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An attempt that gets no answer.
constexpr int kNoAnswer = 0;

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
    void SetUp() override { ZVProtocol_Transport::kTimeDelta = 0; }
    void TearDown() override { ZVProtocol_Transport::kTimeDelta = 0; }
};

// A 401 carries the service's clock, a year behind ours.
bool answerWith(int status, CFHTTPMessageRef answer)
{
    if (status == kNoAnswer)
        return false;
    std::string const text =
        "HTTP/1.1 " + std::to_string(status) + " X\r\nDate: Mon, 01 Jan 2024 00:00:00 GMT\r\nContent-Length: 0\r\n\r\n";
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
        bool const answered = request.Run([&](CFHTTPMessageRef answer) {
            deltasSeen.push_back(ZVProtocol_Transport::kTimeDelta);
            return answerWith(c.statuses[deltasSeen.size() - 1], answer);
        });
        EXPECT_EQ(answered, c.answered) << c.name;
        EXPECT_EQ(request.Resends(), c.resends) << c.name;
        EXPECT_EQ(deltasSeen.size(), static_cast<std::size_t>(c.resends + 1)) << c.name;
        EXPECT_EQ(answered && request.Refused(), c.refused) << c.name;
        for (std::size_t i = 1; i < deltasSeen.size(); ++i)
            EXPECT_LT(deltasSeen[i], -86400L * 300) << c.name << ": attempt " << i;
    }
}

} // namespace
