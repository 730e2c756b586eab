// Lines read from a pipe as they come: their ends, the last one without its
// own, and a line too long to hold.

#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "util/input.h"

namespace tarn {
namespace {

// The lines of `bytes` as a reader of at most `longest` bytes a line gives
// them, then its failure if it failed ("" when it came to the end).
std::pair<std::vector<std::string>, std::string> linesOf(const std::string& bytes, size_t longest) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  EXPECT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fds[1]);
  LineReader reader(fds[0], longest);
  std::vector<std::string> lines;
  std::string failure;
  for (;;) {
    Result<std::optional<std::string>> line = reader.next();
    if (!line) {
      failure = line.error().message();
      break;
    }
    if (!*line) break;
    lines.push_back(**line);
  }
  close(fds[0]);
  return {lines, failure};
}

TEST(LineReader, GivesEachLineWithoutItsEnd) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(linesOf("a\nb\r\n\nlast", 100).first, (Lines{"a", "b", "", "last"}));
  EXPECT_EQ(linesOf("a\n", 100).first, (Lines{"a"}));
  EXPECT_EQ(linesOf("", 100).first, Lines{});
  auto [lines, failure] = linesOf("short\n" + std::string(9000, 'x') + "\n", 8000);
  EXPECT_EQ(lines, (Lines{"short"}));
  EXPECT_EQ(failure, "read standard input: a line of more than 8000 bytes");
}

}  // namespace
}  // namespace tarn
