/*
 * Turns one JSON text into its indented or coloured form in a single pass, checking the grammar as
 * it copies. A loop holds what may come next and a stack of open brackets; both decide whether a
 * key, value, separator or closer is accepted. The scanners of json_scan.h find where each string,
 * number or literal ends, and the bytes up to there are copied undecoded. On a fault the read
 * position is left on the offending byte, which is where the error's offset comes from.
 */
#include "text/json_layout.h"

#include <vector>

#include "text/json_scan.h"
#include "util/ascii.h"

namespace tarn::text {

namespace {

// jq's default colours.
constexpr std::string_view bracketColor = "\x1b[1;39m";
constexpr std::string_view keyColor = "\x1b[34;1m";
constexpr std::string_view stringColor = "\x1b[0;32m";
constexpr std::string_view nullColor = "\x1b[1;30m";
constexpr std::string_view valueColor = "\x1b[0;39m";  // numbers, true and false
constexpr std::string_view reset = "\x1b[0m";

// Each level of indentation adds two bytes to every line below it, so a value
// nested without end would grow without end on the screen; deeper than this it
// is not laid out at all.
constexpr size_t deepest = 64;

// What the next token may be.
enum class Want { value, key, colon, commaOrClose, end };

// Good for one run: the position only moves forward and the output is moved out at the end.
class Layout {
 public:
  Layout(std::string_view json, JsonLook look)
      : p_(json.data()), begin_(p_), end_(p_ + json.size()), look_(look) {
    out_.reserve(json.size() * 2);
  }

  Result<std::string> run() {
    Want want = Want::value;
    for (;;) {
      p_ = json::skipSpace(p_, end_);
      // Anything but white space after the value is a fault: "1 2" fails at byte 2, and "01" at
      // byte 1, because the number scan stops after a leading zero.
      if (want == Want::end) return p_ == end_ ? Result<std::string>(std::move(out_)) : fault();
      if (p_ == end_) return fault();
      switch (want) {
        case Want::value:
          if (!value()) return fault();
          // Checked after each value, so the 65th bracket open at once fails; an empty pair is
          // never pushed and does not count.
          if (open_.size() > deepest)
            return Error("JSON nested deeper than " + std::to_string(deepest) + " levels");
          break;
        case Want::key:
          if (*p_ != '"' || !string(keyColor)) return fault();
          want = Want::colon;
          continue;
        case Want::colon:
          if (*p_ != ':') return fault();
          ++p_;
          token(bracketColor, ":");
          if (look_.indent) out_ += ' ';
          want = Want::value;
          continue;
        // Reached only with a bracket open, since an empty stack leads to Want::end; open_.back()
        // relies on that.
        case Want::commaOrClose:
          if (*p_ == ',') {
            ++p_;
            token(bracketColor, ",");
            newline();
            // A closer is not accepted here, so "[1,]" fails at the bracket, byte 3.
            want = open_.back() == '{' ? Want::key : Want::value;
            continue;
          }
          if (*p_ != closer(open_.back())) return fault();
          ++p_;
          // Popped before the line break, so that the closer is indented like the line its opener
          // stands on.
          open_.pop_back();
          newline();
          token(bracketColor, std::string_view(p_ - 1, 1));
          break;
        case Want::end: break;
      }
      // After a whole value, or an object or array that just opened.
      if (opened_) {
        opened_ = false;
        want = open_.back() == '{' ? Want::key : Want::value;
      } else {
        want = open_.empty() ? Want::end : Want::commaOrClose;
      }
    }
  }

 private:
  static char closer(char opener) { return opener == '{' ? '}' : ']'; }

  Error fault() const { return Error("invalid JSON at byte " + std::to_string(p_ - begin_)); }

  void token(std::string_view color, std::string_view text) {
    if (look_.color) out_ += color;
    out_ += text;
    if (look_.color) out_ += reset;
  }

  void newline() {
    if (!look_.indent) return;
    out_ += '\n';
    out_.append(2 * open_.size(), ' ');
  }

  bool string(std::string_view color) {
    const char* start = p_;
    // A null output makes this a check only: escapes are validated but not decoded. The view
    // promises no readable bytes past its end, hence Tail::exact.
    json::StringStop stop = json::readString<json::Tail::exact>(p_ + 1, end_, nullptr);
    if (stop.fault != json::StringFault::none) {
      p_ = stop.at;
      return false;
    }
    p_ = stop.at;
    token(color, std::string_view(start, static_cast<size_t>(p_ - start)));
    return true;
  }

  bool literal(std::string_view word, std::string_view color) {
    const char* stop = json::matchLiteral(p_, end_, word);
    // A partial match leaves p_ on the first differing byte: "trux" is reported at byte 3.
    if (stop != p_ + word.size()) {
      p_ = stop;
      return false;
    }
    p_ = stop;
    token(color, word);
    return true;
  }

  // One value, or the opening of a non-empty object or array (`opened_`).
  bool value() {
    char c = *p_;
    if (c == '{' || c == '[') {
      // Looks ahead so that an empty pair, even "[ ]", comes out as one token on one line and
      // never sets opened_.
      const char* next = json::skipSpace(p_ + 1, end_);
      if (next < end_ && *next == closer(c)) {
        p_ = next + 1;
        token(bracketColor, c == '{' ? "{}" : "[]");
        return true;
      }
      ++p_;
      token(bracketColor, std::string_view(p_ - 1, 1));
      open_.push_back(c);
      opened_ = true;
      newline();
      return true;
    }
    if (c == '"') return string(stringColor);
    if (c == '-' || isDigit(c)) {
      const char* start = p_;
      json::NumberStop stop = json::scanNumber(p_, end_);
      p_ = stop.at;
      if (stop.fault != json::NumberFault::none) return false;
      token(valueColor, std::string_view(start, static_cast<size_t>(p_ - start)));
      return true;
    }
    if (c == 't') return literal("true", valueColor);
    if (c == 'f') return literal("false", valueColor);
    if (c == 'n') return literal("null", nullColor);
    return false;
  }

  const char* p_;
  const char* begin_;
  const char* end_;
  JsonLook look_;
  std::string out_;
  std::vector<char> open_;  // the brackets of the objects and arrays still open
  bool opened_ = false;
};

}  // namespace

Result<std::string> laidOutJSON(std::string_view json, JsonLook look) { return Layout(json, look).run(); }

}  // namespace tarn::text
