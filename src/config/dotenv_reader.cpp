#include <string>

#include "config/readers.h"
#include "util/ascii.h"

namespace tarn::config {
namespace {

// Spaces, tabs and the "\r" of a CRLF line end are taken off; a form feed or
// vertical tab stays part of the text.
constexpr std::string_view blanks = " \t\r";

// A quoted value: single quotes take the text literally, double quotes allow
// the escapes \n \t \r \" \\ ; what follows the closing quote may only be a comment.
bool unquote(std::string_view v, std::string& out, std::string& problem) {
  char q = v.front();
  size_t i = 1;
  for (; i < v.size() && v[i] != q; ++i) {
    if (q == '"' && v[i] == '\\' && i + 1 < v.size()) {
      char e = v[++i];
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        default: out += e; break;
      }
      continue;
    }
    out += v[i];
  }
  if (i >= v.size()) {
    problem = "unterminated quoted value";
    return false;
  }
  std::string_view rest = trim(v.substr(i + 1), blanks);
  if (!rest.empty() && rest.front() != '#') {
    problem = "unexpected text after the quoted value";
    return false;
  }
  return true;
}

}  // namespace

Result<Mapping> readDotenv(std::string_view bytes) {
  Mapping m;
  size_t lineNo = 0;
  while (!bytes.empty()) {
    ++lineNo;
    size_t nl = bytes.find('\n');
    std::string_view line = trim(bytes.substr(0, nl), blanks);
    bytes.remove_prefix(nl == std::string_view::npos ? bytes.size() : nl + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.substr(0, 7) == "export ") line = trim(line.substr(7), blanks);
    auto fail = [&](const std::string& why) {
      return Error("dotenv: line " + std::to_string(lineNo) + ": " + why);
    };
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return fail("no \"=\" in the assignment");
    std::string_view name = trim(line.substr(0, eq), blanks);
    if (name.empty()) return fail("no name before \"=\"");
    std::string_view raw = trim(line.substr(eq + 1), blanks);
    std::string value;
    if (!raw.empty() && (raw.front() == '"' || raw.front() == '\'')) {
      std::string problem;
      if (!unquote(raw, value, problem)) return fail(problem);
    } else {
      size_t comment = raw.find(" #");
      value = std::string(trim(raw.substr(0, comment), blanks));
    }
    m[std::string(name)] = std::move(value);
  }
  return m;
}

}  // namespace tarn::config
