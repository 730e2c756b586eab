#pragma once
// Durations as people write them on a command line or in a configuration file:
// a number and a unit, repeated ("90s", "5m", "1h30m", "500ms").

#include <chrono>
#include <string>
#include <string_view>

#include "util/error.h"

namespace tarn {

// Numbers with the units ms, s, m and h, summed when several follow each other;
// "0" alone is zero. A fraction ("1.5s") is read down to the millisecond. A sign,
// another unit, a missing unit or a sum too large for the type is refused with a
// text that names the fault.
Result<std::chrono::milliseconds> parseDuration(std::string_view text);

// The units from hours down with the seconds last ("5m0s", "1h30m0s", "1.5s"),
// milliseconds alone below a second ("500ms"), and "0s" for zero.
std::string formatDuration(std::chrono::milliseconds d);

}  // namespace tarn
