// The daemon's answer to the input-queue request as it might arrive. Every
// answer either reads as one of the two modes or is thrown as a runtime
// error with one of the known texts; nothing else escapes.
#include "VokInputQueueAnswer.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

char const* const kFailures[] = {
    "No response body was supplied in the get input queue response.",
    "Failed to parse get input queue response.",
    "'TrackingMode' is missing from get input queue response.",
    "'Tracking' has incorrect type.",
    "Unrecognized tracking mode.",
};

bool known(char const* text)
{
    for (char const* failure : kFailures)
        if (std::strcmp(text, failure) == 0)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    try {
        VokTrackingMode const mode = zvReadTrackingMode(reinterpret_cast<char const*>(data), size);
        if (mode != VokTrackingMode::kTrack && mode != VokTrackingMode::kPassthrough)
            std::abort();
    } catch (std::runtime_error const& failure) {
        if (!known(failure.what())) {
            std::fprintf(stderr, "unknown failure: %s\n", failure.what());
            std::abort();
        }
    }
    return 0;
}
