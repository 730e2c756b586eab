#include "text/terminfo.h"

// The terminfo header names every capability as a macro; nothing of it leaves
// this file.
#include <term.h>

#include "text/quote.h"
#include "util/shared_library.h"

namespace tarn::text {

namespace {

#define TARN_TINFO_FUNCTIONS(X) \
  X(setupterm)                  \
  X(tigetnum)                   \
  X(tigetstr)                   \
  X(tiparm)                     \
  X(tputs)

struct TinfoLibrary {
  TARN_LIBRARY_FUNCTIONS(TARN_TINFO_FUNCTIONS)
};

const Result<TinfoLibrary>& tinfo() {
  // Bound once and kept for the process, as the library itself is.
  static const Result<TinfoLibrary> library = bindLibrary<TinfoLibrary>(TARN_TINFO_SONAME);
  return library;
}

// What tputs writes, one character at a time, for the one caller at a time.
std::string* expanding = nullptr;
extern "C" int keep(int c) {
  expanding->push_back(static_cast<char>(c));
  return c;
}

// `sequence` with its padding expanded as the terminal asks ("$<5>" is a pause).
std::string expanded(const TinfoLibrary& lib, const char* sequence) {
  std::string out;
  if (sequence == nullptr || sequence == reinterpret_cast<const char*>(-1)) return out;
  expanding = &out;
  lib.tputs(sequence, 1, keep);
  expanding = nullptr;
  return out;
}

// A capability's sequence as it is, without padding to expand (the keys).
std::string raw(const TinfoLibrary& lib, const char* name) {
  const char* s = lib.tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return "";
  return s;
}

std::string capability(const TinfoLibrary& lib, const char* name) {
  return expanded(lib, lib.tigetstr(name));
}

std::string foreground(const TinfoLibrary& lib, int colour) {
  const char* pattern = lib.tigetstr("setaf");
  if (pattern == nullptr || pattern == reinterpret_cast<const char*>(-1)) return "";
  return expanded(lib, lib.tiparm(pattern, colour));
}

}  // namespace

Result<TermCaps> describeTerminal(const std::string& term) {
  const Result<TinfoLibrary>& lib = tinfo();
  if (!lib) return lib.error();
  int failed = 0;
  // A description only: no descriptor to look at, nothing of the
  // environment's LINES and COLUMNS taken for the size.
  if (lib->setupterm(term.c_str(), -1, &failed) != 0)
    return Error(failed == -1 ? "the terminfo database cannot be found"
                              : "the terminfo database does not describe the terminal " + quote(term));
  TermCaps caps;
  caps.cursorAddress = raw(*lib, "cup");
  if (caps.cursorAddress.empty()) return Error("the terminal " + quote(term) + " cannot move its cursor");
  caps.enterFullScreen = capability(*lib, "smcup") + capability(*lib, "smkx");
  caps.leaveFullScreen = capability(*lib, "rmkx") + capability(*lib, "rmcup");
  caps.hideCursor = capability(*lib, "civis");
  caps.showCursor = capability(*lib, "cnorm");
  caps.clearScreen = capability(*lib, "clear");
  caps.clearLine = capability(*lib, "el");
  caps.clearBelow = capability(*lib, "ed");
  caps.plain = capability(*lib, "sgr0");
  caps.bold = capability(*lib, "bold");
  caps.dim = capability(*lib, "dim");
  caps.reverse = capability(*lib, "rev");
  // The colours of ANSI's order, which setaf numbers: 1 red, 2 green, 3 yellow.
  if (lib->tigetnum("colors") >= 8) {
    caps.red = foreground(*lib, 1);
    caps.green = foreground(*lib, 2);
    caps.yellow = foreground(*lib, 3);
  }
  caps.keyUp = raw(*lib, "kcuu1");
  caps.keyDown = raw(*lib, "kcud1");
  caps.keyPageUp = raw(*lib, "kpp");
  caps.keyPageDown = raw(*lib, "knp");
  caps.keyHome = raw(*lib, "khome");
  caps.keyEnd = raw(*lib, "kend");
  return caps;
}

std::string TermCaps::moveTo(int row, int column) const {
  const TinfoLibrary& lib = *tinfo();
  return expanded(lib, lib.tiparm(cursorAddress.c_str(), row, column));
}

std::string_view TermCaps::toneStart(Tone shade) const {
  switch (shade) {
    case Tone::plain: return "";
    case Tone::bold: return bold;
    case Tone::dim: return dim;
    case Tone::red: return red;
    case Tone::green: return green;
    case Tone::yellow: return yellow;
  }
  return "";
}

}  // namespace tarn::text
