/*
 * Turns the daemon's input-queue answer into a VokTrackingMode. The body is parsed from its given
 * length into a pool-allocated document. Any shape other than an object whose TrackingMode string
 * is exactly Passthrough or Track is thrown as std::runtime_error.
 */
#include "VokInputQueueAnswer.h"

#include <rapidjson/document.h>

#include <stdexcept>
#include <string_view>

namespace {

using PoolDocument = rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<>>;

constexpr std::size_t kPoolChunkBytes = 1024;

} // namespace

VokTrackingMode zvReadTrackingMode(char const* body, std::size_t length)
{
    if (body == nullptr || length == 0)
        throw std::runtime_error("No response body was supplied in the get input queue response.");
    rapidjson::MemoryPoolAllocator<> pool(kPoolChunkBytes);
    PoolDocument answer(&pool);
    // Iterative parsing, so that a deeply nested answer cannot exhaust the stack.
    answer.Parse<rapidjson::kParseIterativeFlag>(body, length);
    if (answer.HasParseError() || !answer.IsObject())
        throw std::runtime_error("Failed to parse get input queue response.");
    if (!answer.HasMember("TrackingMode"))
        throw std::runtime_error("'TrackingMode' is missing from get input queue response.");
    auto const& mode = answer["TrackingMode"];
    if (!mode.IsString())
        throw std::runtime_error("'Tracking' has incorrect type.");
    // The comparison uses the stored length and is exact and case-sensitive, so "track", or
    // "Track" followed by an embedded NUL, is unrecognized.
    std::string_view const text(mode.GetString(), mode.GetStringLength());
    if (text == "Passthrough")
        return VokTrackingMode::kPassthrough;
    if (text == "Track")
        return VokTrackingMode::kTrack;
    throw std::runtime_error("Unrecognized tracking mode.");
}
