#pragma once
// Reads the daemon's answer to the input-queue request: a JSON object whose
// "TrackingMode" names how the printer takes jobs. Anything else is thrown
// as std::runtime_error with the text the job flow reports.
#include <cstddef>

// Tracked: the daemon takes the job; passthrough: zvpmon sends it to the printer itself.
enum class VokTrackingMode
{
    kTrack,
    kPassthrough,
};

VokTrackingMode zvReadTrackingMode(char const* body, std::size_t length);
