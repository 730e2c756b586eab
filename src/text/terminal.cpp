#include "text/terminal.h"

#include <cstdio>

#include "text/utf8.h"

namespace tarn::text {

namespace {

bool hidden(char32_t r, bool keepLines) {
  if (r == '\t' || r == '\n') return !keepLines;
  return hiddenOnTerminal(r);
}

}  // namespace

bool hiddenOnTerminal(char32_t r) {
  if (r < 0x20 || r == 0x7f) return true;
  if (r >= 0x80 && r <= 0x9f) return true;
  // Marks, embeddings, overrides and isolates of the bidirectional algorithm.
  if (r == 0x061c || r == 0x200e || r == 0x200f || (r >= 0x202a && r <= 0x202e) ||
      (r >= 0x2066 && r <= 0x2069))
    return true;
  // Characters that take no room, so that "ws-1" and "ws-1" with one of them
  // after it would look the same; the tag characters spell hidden text.
  return r == 0x00ad || r == 0x180e || (r >= 0x200b && r <= 0x200d) || (r >= 0x2060 && r <= 0x2064) ||
         r == 0xfeff || (r >= 0xe0000 && r <= 0xe007f);
}

namespace {

// `format` (one escape, such as "\\x%02x") filled with `value`, after `out`.
void appendEscape(std::string& out, const char* format, unsigned value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, format, value);
  out += buf;
}

}  // namespace

std::string terminalText(std::string_view text, bool keepLines) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t r = 0;
    size_t n = decodeRune(text.substr(i), r);
    if (n == 0) {
      appendEscape(out, "\\x%02x", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    if (!hidden(r, keepLines))
      out.append(text, i, n);
    else
      appendEscape(out, r < 0x80 ? "\\x%02x" : r > 0xffff ? "\\U%08x" : "\\u%04x", static_cast<unsigned>(r));
    i += n;
  }
  return out;
}

std::string terminalJSON(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (size_t i = 0; i < json.size();) {
    char32_t r = 0;
    size_t n = decodeRune(json.substr(i), r);
    // A byte that is not UTF-8 has no JSON escape, and the text is no JSON:
    // written as terminalText writes it, no layout takes it for JSON.
    if (n == 0) {
      appendEscape(out, "\\x%02x", static_cast<unsigned char>(json[i]));
      ++i;
      continue;
    }
    if ((r < 0x80 && r != 0x7f) || !hiddenOnTerminal(r)) {
      out.append(json, i, n);
      i += n;
      continue;
    }
    if (r > 0xffff) {
      char32_t v = r - 0x10000;
      appendEscape(out, "\\u%04x", static_cast<unsigned>(0xd800 + (v >> 10)));
      appendEscape(out, "\\u%04x", static_cast<unsigned>(0xdc00 + (v & 0x3ff)));
    } else {
      appendEscape(out, "\\u%04x", static_cast<unsigned>(r));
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
