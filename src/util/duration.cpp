/*
 * Turns written durations into milliseconds and back. parseDuration eats its text from the left,
 * one number and unit per turn of its loop, and adds each to a running total; formatDuration
 * divides the magnitude into hours, minutes and seconds. What it writes for zero or more parses
 * back to the same value, while a negative one gets a sign that parseDuration refuses.
 */
#include "util/duration.h"

#include <cstdint>
#include <limits>

#include "util/ascii.h"

namespace tarn {

namespace {

struct Unit {
  std::string_view name;
  int64_t ms;
};
// Units are matched by their whole name, so their order is free and m is never taken for ms.
constexpr Unit kUnits[] = {{"ms", 1}, {"s", 1'000}, {"m", 60'000}, {"h", 3'600'000}};
constexpr std::string_view kUnitList = "; units are ms, s, m and h";

}  // namespace

Result<std::chrono::milliseconds> parseDuration(std::string_view text) {
  if (text == "0") return std::chrono::milliseconds(0);
  if (text.starts_with('-')) return Error("a duration cannot be negative");
  if (text.empty() || !isDigit(text[0])) return Error("not a duration, such as 90s, 5m, 1h30m or 500ms");
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  int64_t total = 0;
  // Only remembered, so that a malformed text further on is reported first: 99999999999999999999x
  // is an unknown unit, not a value out of range.
  bool outOfRange = false;
  std::string_view rest = text;
  while (!rest.empty()) {
    int64_t n = 0;
    for (; !rest.empty() && isDigit(rest[0]); rest.remove_prefix(1)) {
      int digit = rest[0] - '0';
      // Tested before multiplying, since signed overflow is undefined.
      outOfRange = outOfRange || n > (kMax - digit) / 10;
      if (!outOfRange) n = n * 10 + digit;
    }
    // A fraction's first nine digits: what follows them is far below a millisecond.
    int64_t fraction = 0, scale = 1;
    if (rest.starts_with('.')) {
      rest.remove_prefix(1);
      if (rest.empty() || !isDigit(rest[0])) return Error("no digits after the decimal point");
      for (; !rest.empty() && isDigit(rest[0]); rest.remove_prefix(1)) {
        // The loop still steps over further digits. With `fraction` below 10^9, its product with
        // 3,600,000 stays under 3.6 * 10^15 and fits.
        if (scale == 1'000'000'000) continue;
        fraction = fraction * 10 + (rest[0] - '0');
        scale *= 10;
      }
    }
    size_t unitEnd = 0;
    while (unitEnd < rest.size() && !isDigit(rest[unitEnd])) ++unitEnd;
    std::string_view name = rest.substr(0, unitEnd);
    rest.remove_prefix(unitEnd);
    if (name.empty()) return Error("a number without a unit" + std::string(kUnitList));
    const Unit* unit = nullptr;
    for (const Unit& u : kUnits) {
      if (u.name == name) unit = &u;
    }
    if (unit == nullptr) return Error("unknown unit \"" + std::string(name) + "\"" + std::string(kUnitList));
    // Below a millisecond is dropped, as a clock with milliseconds would.
    int64_t part = fraction * unit->ms / scale;
    outOfRange = outOfRange || n > (kMax - total - part) / unit->ms;
    if (!outOfRange) total += n * unit->ms + part;
  }
  if (outOfRange) return Error("value out of range");
  return std::chrono::milliseconds(total);
}

std::string formatDuration(std::chrono::milliseconds d) {
  int64_t ms = d.count();
  if (ms == 0) return "0s";
  std::string out = ms < 0 ? "-" : "";
  // The magnitude as unsigned, so the most negative value has one too.
  uint64_t left = ms < 0 ? 0 - static_cast<uint64_t>(ms) : static_cast<uint64_t>(ms);
  if (left < 1000) return out + std::to_string(left) + "ms";
  uint64_t hours = left / 3'600'000, minutes = left / 60'000 % 60;
  if (hours > 0) out += std::to_string(hours) + "h";
  if (hours > 0 || minutes > 0) out += std::to_string(minutes) + "m";
  out += std::to_string(left / 1000 % 60);
  if (uint64_t fraction = left % 1000; fraction != 0) {
    // Adding 1000 keeps the leading zeros: 50 becomes 1050, then 050, then 05, so 1,050 ms reads
    // 1.05s.
    std::string digits = std::to_string(fraction + 1000).substr(1);
    digits.erase(digits.find_last_not_of('0') + 1);
    out += "." + digits;
  }
  return out + "s";
}

}  // namespace tarn
