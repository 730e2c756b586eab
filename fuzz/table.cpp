// The table writer: the input is any text, as cells that came from outside
// may make it. However its lines reach the writer (written to it, taken from
// another writer and added, or measured apart and added measured) the table
// it writes is the same; in a pipe, on a terminal, in colour or not.

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_check.h"
#include "text/table.h"
#include "util/sink.h"

namespace {

struct Out : tarn::StringSink {
  Out(bool terminal, bool color) : terminal_(terminal), color_(color) {}
  bool terminal() const override { return terminal_; }
  bool color() const override { return color_; }
  bool terminal_, color_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarn;
  if (size == 0) return 0;
  const bool terminal = (data[0] & 1) != 0, color = (data[0] & 2) != 0;
  std::string_view input = fuzz::bytes(data + 1, size - 1);

  Out whole(terminal, color);
  text::TableWriter one(whole);
  one.write(input);
  (void)one.flush();

  Out apart(terminal, color);
  text::TableWriter w(apart), other(apart);
  std::deque<std::pair<std::string, std::vector<uint32_t>>> measured;
  // Whole lines in turn, written here, added as taken, or added measured.
  for (size_t at = 0, run = 0; at < input.size(); ++run) {
    size_t end = input.find_first_of("\n\f", at);
    end = end == std::string_view::npos ? input.size() : end + 1;
    std::string_view lines = input.substr(at, end - at);
    at = end;
    if (run % 3 == 0) {
      w.write(lines);
      continue;
    }
    other.write(lines);
    if (run % 3 == 1) {
      w.add(other.take());
      continue;
    }
    auto& [text, marks] = measured.emplace_back();
    other.measure(other.held(), marks);
    text = other.take();
    w.addMeasured({text, marks});
  }
  (void)w.flush();
  fuzz::check(apart.data == whole.data, "lines laid out apart lay out as one", whole.data);
  return 0;
}
