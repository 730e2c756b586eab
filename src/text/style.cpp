/*
 * Wraps text in a tone's start sequence and the shared reset, or copies it unchanged when there is
 * nothing to colour.
 */
#include "text/style.h"

namespace tarn::text {

std::string_view toneStart(Tone tone) {
  switch (tone) {
    case Tone::plain: return "";
    case Tone::bold: return "\x1b[1m";
    case Tone::dim: return "\x1b[2m";
    case Tone::red: return "\x1b[31m";
    case Tone::green: return "\x1b[32m";
    case Tone::yellow: return "\x1b[33m";
  }
  return "";
}

std::string toned(std::string_view text, Tone tone, bool color) {
  if (!color || tone == Tone::plain || text.empty()) return std::string(text);
  std::string out;
  // Twelve spare bytes cover the longest start (5) plus toneEnd (4).
  out.reserve(text.size() + 12);
  out += toneStart(tone);
  out += text;
  out += toneEnd;
  return out;
}

}  // namespace tarn::text
