/*
 * Chooses the connection that gives up its place when all places are taken. Three searches over
 * the same list are tried in order: the oldest connection without a job request, then the
 * longest-owing connection of a user above share, then the oldest connection of the user holding
 * the most places. Per-user counts are built once, after the first search, and nothing is kept
 * between calls.
 */
#include "ZVPipe_PlaceRule.h"

#include <map>

namespace {

using Counts = std::map<uid_t, unsigned>;

// Owners {501, 501, 0} give the counts 501→2 and 0→1.
Counts placesPerUser(std::vector<ZVPipe_Place> const& places)
{
    Counts counts;
    for (ZVPipe_Place const& place : places)
        ++counts[place.owner];
    return counts;
}

// The oldest has the lowest key: keys count up as connections are accepted.
std::optional<ZVPipe_Room> oldestWithoutJobRequest(std::vector<ZVPipe_Place> const& places)
{
    ZVPipe_Place const* oldest = nullptr;
    for (ZVPipe_Place const& place : places)
        if (!place.jobRequested && (oldest == nullptr || place.key < oldest->key))
            oldest = &place;
    if (oldest == nullptr)
        return std::nullopt;
    return ZVPipe_Room{.key = oldest->key, .reason = ZVPipe_RoomReason::kNoJobRequest, .owingSince = std::nullopt};
}

std::optional<ZVPipe_Room> longestOwing(std::vector<ZVPipe_Place> const& places, Counts const& counts, unsigned share)
{
    ZVPipe_Place const* found = nullptr;
    for (ZVPipe_Place const& place : places)
        if (counts.at(place.owner) > share && place.owingSince &&
            (found == nullptr || place.owingSince < found->owingSince))
            found = &place;
    if (found == nullptr)
        return std::nullopt;
    return ZVPipe_Room{.key = found->key, .reason = ZVPipe_RoomReason::kStalled, .owingSince = found->owingSince};
}

std::optional<ZVPipe_Room> oldestOfTheLargest(std::vector<ZVPipe_Place> const& places, Counts const& counts,
                                              unsigned share)
{
    auto largest = counts.end();
    for (auto user = counts.begin(); user != counts.end(); ++user)
        if (user->second > share && (largest == counts.end() || user->second > largest->second))
            largest = user;
    if (largest == counts.end())
        return std::nullopt;
    ZVPipe_Place const* oldest = nullptr;
    for (ZVPipe_Place const& place : places)
        if (place.owner == largest->first && (oldest == nullptr || place.key < oldest->key))
            oldest = &place;
    // oldest is set here, because the chosen user holds at least one place.
    return ZVPipe_Room{.key = oldest->key, .reason = ZVPipe_RoomReason::kAboveShare, .owingSince = std::nullopt};
}

} // namespace

std::optional<ZVPipe_Room> zvPipeRoomFor(uid_t newcomer, std::vector<ZVPipe_Place> const& places, unsigned share)
{
    if (auto const idle = oldestWithoutJobRequest(places))
        return idle;
    Counts const counts = placesPerUser(places);
    if (auto const stalled = longestOwing(places, counts, share))
        return stalled;
    auto const own = counts.find(newcomer);
    // With a share of 16, a newcomer already holding 16 places is refused, though a stalled
    // connection would still have been named above.
    if (own != counts.end() && own->second >= share)
        return std::nullopt;
    return oldestOfTheLargest(places, counts, share);
}
