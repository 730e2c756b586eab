/*
 * Decodes text one code point at a time and writes each either as it stands or as an escape. quote
 * and quoteRune share appendEscapedRune and differ in the delimiter they pass; backquote copies
 * its text unchanged or hands all of it to quote.
 */
#include "text/quote.h"

#include <cstdint>

#include "text/utf8.h"

namespace tarn::text {

namespace {

void appendHex(std::string& out, uint32_t value, int digits) {
  constexpr char hex[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += hex[(value >> shift) & 0xF];
}

// One valid code point inside quotes delimited by `delim`.
void appendEscapedRune(std::string& out, char32_t rune, char delim) {
  // Tested before isPrintable, which would let these through bare. Only the delimiter in use is
  // escaped, so a double quote inside single quotes stays as it is.
  if (rune == static_cast<unsigned char>(delim) || rune == '\\') {
    out += '\\';
    out += static_cast<char>(rune);
    return;
  }
  if (isPrintable(rune)) {
    appendRune(out, rune);
    return;
  }
  switch (rune) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  if (rune < 0x20 || rune == 0x7F) {
    out += "\\x";
    appendHex(out, rune, 2);
  } else if (rune < 0x10000) {
    out += "\\u";
    appendHex(out, rune, 4);
  } else {
    out += "\\U";
    appendHex(out, rune, 8);
  }
}

bool isControl(char32_t rune) { return rune < 0x20 || (rune >= 0x7F && rune <= 0x9F); }

}  // namespace

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  while (!text.empty()) {
    char32_t rune = 0;
    size_t width = decodeRune(text, rune);
    // A width of 0 marks a byte that starts no valid sequence. Just that byte is escaped and
    // skipped, so decoding resumes at the next one: FF 61 becomes \xffa.
    if (width == 0) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(text[0]), 2);
      width = 1;
    } else {
      appendEscapedRune(out, rune, '"');
    }
    text.remove_prefix(width);
  }
  out += '"';
  return out;
}

std::string quoteRune(char32_t rune) {
  // A number that no UTF-8 text can hold stands for the replacement character.
  if (rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) rune = 0xFFFD;
  std::string out = "'";
  appendEscapedRune(out, rune, '\'');
  out += '\'';
  return out;
}

std::string backquote(std::string_view text) {
  for (std::string_view rest = text; !rest.empty();) {
    char32_t rune = 0;
    size_t width = decodeRune(rest, rune);
    // Back quotes allow no escapes, so one unfit character sends the whole text to quote.
    if (width == 0 || rune == '`' || (isControl(rune) && rune != '\t')) return quote(text);
    rest.remove_prefix(width);
  }
  std::string out;
  out.reserve(text.size() + 2);
  out += '`';
  out += text;
  out += '`';
  return out;
}

}  // namespace tarn::text
