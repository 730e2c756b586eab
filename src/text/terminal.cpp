#include "text/terminal.h"

#include <cstdio>

#include "text/utf8.h"

namespace tarn::text {

namespace {

bool hidden(char32_t r, bool keepLines) {
  if (r == '\t' || r == '\n') return !keepLines;
  if (r < 0x20 || r == 0x7f) return true;
  if (r >= 0x80 && r <= 0x9f) return true;
  // Marks, embeddings, overrides and isolates of the bidirectional algorithm.
  return r == 0x061c || r == 0x200e || r == 0x200f || (r >= 0x202a && r <= 0x202e) ||
         (r >= 0x2066 && r <= 0x2069);
}

}  // namespace

std::string terminalText(std::string_view text, bool keepLines) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t r = 0;
    size_t n = decodeRune(text.substr(i), r);
    char buf[16];
    if (n == 0) {
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(text[i]));
      out += buf;
      ++i;
      continue;
    }
    if (!hidden(r, keepLines)) {
      out.append(text, i, n);
    } else if (r < 0x80) {
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(r));
      out += buf;
    } else {
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(r));
      out += buf;
    }
    i += n;
  }
  return out;
}

std::string shortened(std::string_view text, size_t most) {
  if (text.size() <= most) return std::string(text);
  size_t cut = most;
  // Back to the start of a sequence: continuation bytes are 10xxxxxx.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "… [" + std::to_string(text.size() - cut) + " more bytes]";
}

}  // namespace tarn::text
