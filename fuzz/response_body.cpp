// A response as a platform may send it: head lines, then the body in pieces.
// Whatever arrives, the kept bytes stay under the ceiling with the padding
// after them, refusals and cuts are the known ones, and a body without a
// coding is kept byte for byte.

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "client/http_body.h"
#include "fuzz_check.h"
#include "util/ascii.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarn;
  // Head lines up to the first blank line, then the body; a small ceiling
  // makes its edge reachable, pieces of an odd size cut through everything.
  constexpr size_t ceiling = 4096, padding = 64, piece = 97;
  std::string_view input = fuzz::bytes(data, size);
  size_t blank = input.find("\n\n");
  std::string_view head = input.substr(0, blank);
  std::string_view rest = blank == std::string_view::npos ? std::string_view() : input.substr(blank + 2);

  // The head's fields as the transport hands them over: name up to the colon,
  // the values of a field's lines joined by commas.
  std::vector<std::string> codings, lengths;
  for (const std::string& line : fuzz::fields(head, '\n')) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = asciiLower(line.substr(0, colon));
    if (name == "content-encoding") codings.push_back(line.substr(colon + 1));
    if (name == "content-length") lengths.push_back(line.substr(colon + 1));
  }
  auto joined = [](const std::vector<std::string>& values) {
    std::string out;
    for (size_t i = 0; i < values.size(); ++i) out += (i > 0 ? "," : "") + values[i];
    return out;
  };
  client::ResponseBody body(ceiling, padding, std::chrono::steady_clock::time_point::max());
  bool going = body.headEnd(200, joined(codings), joined(lengths));
  bool coded = !codings.empty();
  for (size_t at = 0; going && at < rest.size(); at += piece)
    going = body.append(rest.substr(at, std::min(piece, rest.size() - at)));
  body.finish(going);

  fuzz::check(body.bytes.size() <= ceiling, "the ceiling holds");
  fuzz::check(body.bytes.capacity() - body.bytes.size() >= padding, "the padding is kept");
  fuzz::check(body.refusal.empty() || body.refusal.starts_with("response body larger than ") ||
                  body.refusal == "malformed HTTP response",
              "refusals are the known ones", body.refusal);
  fuzz::check(body.cut.empty() || body.cut.starts_with("read body: "), "cuts are read failures", body.cut);
  if (!coded && going) fuzz::check(body.bytes == rest, "a body without a coding is kept as sent");
  return 0;
}
