// Who makes room for a new pipe connection when every place is taken:
// places of made-up users, owing frames since made-up times.
#include "ZVPipe_PlaceRule.h"
#include "ZVPipe_ServerTiming.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = ZVPipe_ConnectionSocket::Clock;

constexpr uid_t kRoot = 0;
constexpr uid_t kLp = 7;
constexpr uid_t kUser = 1000;
constexpr unsigned kShare = 2;

Clock::time_point const kStart = Clock::now();

// n places of one user, keys counting up from firstKey; owing: since when
// each owes a frame, in seconds after kStart (negative: waits between
// frames).
std::vector<ZVPipe_Place> placesOf(uid_t owner, unsigned firstKey, std::vector<int> const& owing)
{
    std::vector<ZVPipe_Place> places;
    for (std::size_t i = 0; i < owing.size(); ++i) {
        ZVPipe_Place place{.key = firstKey + unsigned(i), .owner = owner, .owingSince = std::nullopt};
        if (owing[i] >= 0)
            place.owingSince = kStart + std::chrono::seconds(owing[i]);
        places.push_back(place);
    }
    return places;
}

std::vector<ZVPipe_Place> joined(std::vector<std::vector<ZVPipe_Place>> const& parts)
{
    std::vector<ZVPipe_Place> all;
    for (auto const& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct Case
{
    char const* name;
    uid_t newcomer;
    std::vector<ZVPipe_Place> places;
    int endedKey; // -1: refused
    bool onlyWhileOwing;
};

// The room the rule makes for the case's newcomer, held to the key the case
// expects ended (none when refused).
std::optional<ZVPipe_Room> expectEnded(Case const& test)
{
    std::optional<ZVPipe_Room> const room = zvPipeRoomFor(test.newcomer, test.places, kShare);
    EXPECT_EQ(room.has_value() ? int(room->key) : -1, test.endedKey) << test.name;
    return room;
}

TEST(ZVPipePlaceRuleTest, OnlyAUserAboveItsShareMakesRoom)
{
    constexpr int idle = -1;
    Case const cases[] = {
        {.name = "root against idle lp connections: lp's oldest",
         .newcomer = kRoot,
         .places = placesOf(kLp, 10, {idle, idle, idle, idle}),
         .endedKey = 10,
         .onlyWhileOwing = false},
        {.name = "the session's user against idle lp connections",
         .newcomer = kUser,
         .places = joined({placesOf(kRoot, 1, {idle}), placesOf(kLp, 10, {idle, idle, idle})}),
         .endedKey = 10,
         .onlyWhileOwing = false},
        {.name = "lp against its own idle connections: refused",
         .newcomer = kLp,
         .places = placesOf(kLp, 10, {idle, idle, idle, idle}),
         .endedKey = -1,
         .onlyWhileOwing = false},
        {.name = "a stalled connection of a user above its share goes first",
         .newcomer = kRoot,
         .places = placesOf(kLp, 10, {idle, 5, 3, idle}),
         .endedKey = 12,
         .onlyWhileOwing = true},
        {.name = "a stalled one makes room for a newcomer above its share too",
         .newcomer = kLp,
         .places = placesOf(kLp, 10, {idle, 5, idle, idle}),
         .endedKey = 11,
         .onlyWhileOwing = true},
        {.name = "a user within its share keeps its stalled connections",
         .newcomer = kLp,
         .places = joined({placesOf(kRoot, 1, {0, 1}), placesOf(kLp, 10, {idle, idle})}),
         .endedKey = -1,
         .onlyWhileOwing = false},
        {.name = "the user holding the most places gives first",
         .newcomer = kRoot,
         .places = joined({placesOf(kUser, 20, {idle, idle, idle}), placesOf(kLp, 10, {idle, idle, idle, idle})}),
         .endedKey = 10,
         .onlyWhileOwing = false},
        {.name = "no one above its share: refused",
         .newcomer = kRoot,
         .places = joined({placesOf(kUser, 20, {idle, idle}), placesOf(kLp, 10, {idle, idle})}),
         .endedKey = -1,
         .onlyWhileOwing = false},
        {.name = "a newcomer holding its whole share takes from no one",
         .newcomer = kUser,
         .places = joined({placesOf(kUser, 20, {idle, idle}), placesOf(kLp, 10, {idle, idle, idle})}),
         .endedKey = -1,
         .onlyWhileOwing = false},
    };
    for (Case const& test : cases) {
        if (std::optional<ZVPipe_Room> const room = expectEnded(test)) {
            EXPECT_EQ(room->owingSince.has_value(), test.onlyWhileOwing) << test.name;
        }
    }
}

// n places of one user that have made no job request, keys counting up.
std::vector<ZVPipe_Place> idleOf(uid_t owner, unsigned firstKey, unsigned n)
{
    std::vector<ZVPipe_Place> places = placesOf(owner, firstKey, std::vector<int>(n, -1));
    for (ZVPipe_Place& place : places)
        place.jobRequested = false;
    return places;
}

// A place without a job request goes first, the oldest, whoever holds it
// and whoever comes: the backends all come as one user, so only what a
// connection has done tells a backend from an idle holder.
TEST(ZVPipePlaceRuleTest, AConnectionWithoutAJobRequestGivesFirstWhoeverComes)
{
    Case const cases[] = {
        {.name = "lp against lp's idle connections, among its waiting backends",
         .newcomer = kLp,
         .places = joined({placesOf(kLp, 10, {-1, -1}), idleOf(kLp, 12, 2)}),
         .endedKey = 12,
         .onlyWhileOwing = false},
        {.name = "before a stalled connection of a user above its share",
         .newcomer = kRoot,
         .places = joined({placesOf(kLp, 10, {3, 4, -1}), idleOf(kUser, 20, 1)}),
         .endedKey = 20,
         .onlyWhileOwing = false},
        {.name = "of a user within its share, for one holding more",
         .newcomer = kLp,
         .places = joined({idleOf(kRoot, 1, 1), placesOf(kLp, 10, {-1, -1, -1})}),
         .endedKey = 1,
         .onlyWhileOwing = false},
        {.name = "lp against lp's waiting backends only: refused",
         .newcomer = kLp,
         .places = placesOf(kLp, 10, {-1, -1, -1, -1}),
         .endedKey = -1,
         .onlyWhileOwing = false},
    };
    for (Case const& test : cases) {
        if (std::optional<ZVPipe_Room> const room = expectEnded(test)) {
            EXPECT_EQ(room->reason, ZVPipe_RoomReason::kNoJobRequest) << test.name;
        }
    }
}

TEST(ZVPipePlaceRuleTest, AStalledConnectionIsNamedWithTheTimeItHasOwedSince)
{
    auto const places = placesOf(kLp, 10, {-1, 4, 2, -1});
    std::optional<ZVPipe_Room> const room = zvPipeRoomFor(kRoot, places, kShare);
    ASSERT_TRUE(room.has_value());
    EXPECT_EQ(room->owingSince, kStart + 2s);
}

TEST(ZVPipePlaceRuleTest, TheShareIsAQuarterOfThePlacesAndNeverNone)
{
    for (auto const& [places, share] : {std::pair{64u, 16u}, {8u, 2u}, {2u, 1u}, {1u, 1u}}) {
        ZVPipe_ServerTiming timing;
        timing.maxConnections = places;
        EXPECT_EQ(timing.share(), share) << places;
    }
}

} // namespace
