#pragma once
// Time points travel in JSON as UTC texts: "YYYY-MM-DDTHH:MM:SS.ffffffZ"
// (six fraction digits). Reading also takes one- or two-digit fields, a blank
// or "|" as separator, any number of fraction digits or none, either case of
// "T" and "Z". A text that does not match, or that names no real date and
// time (month 13, hour 25, 30 February), throws std::runtime_error
// "Unrecognized datetime format '<text>'" plus " (tag: '<name>')" when a
// field name is given; the value is then unchanged.

#include "MapperIf.h"

#include <chrono>
#include <string>

namespace VNT::ObjectMapping {

using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

// An optional time point that was present and comes back absent or null becomes the epoch.
void MapObject(MapperIf& mapper, const char* name, TimePoint& value, bool* present);

} // namespace VNT::ObjectMapping
