#pragma once
// Colour for a person at a terminal: the few tones tarn writes text in, as the
// escape sequences (SGR) that terminals obey.

#include <cstdint>
#include <string>
#include <string_view>

namespace tarn::text {

enum class Tone : uint8_t { plain, bold, dim, red, green, yellow };

// The sequence that starts `tone` ("" for plain).
std::string_view toneStart(Tone tone);
// The sequence that ends any tone.
inline constexpr std::string_view toneEnd = "\x1b[0m";

// `text` in `tone` when `color` (and `text` is not empty), else as it is.
std::string toned(std::string_view text, Tone tone, bool color);

}  // namespace tarn::text
