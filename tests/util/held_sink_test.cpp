/*
 * Checks two sinks that keep what is written to them. Both are filled with megabytes in pieces of
 * uneven size; one then passes any stretch on to another sink, the other shows its bytes as one
 * text. A last case has the receiving sink fail partway, which must end the passing on.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "util/sink.h"

namespace tarn {
namespace {

TEST(HeldSink, PassesOnEveryByteInOrder) {
  // Pieces of every size, so that many end exactly at and across block ends.
  HeldSink held;
  std::string all;
  // The sizes run 0, 13, 104, 741, 5200, 36413, 254904, then wrap round below 300'001, so an empty
  // piece is written too.
  for (size_t n = 0; all.size() < (size_t{13} << 20); n = (n * 7 + 13) % 300'001) {
    std::string piece(n, static_cast<char>('a' + all.size() % 26));
    ASSERT_FALSE(held.write(piece).failed());
    all += piece;
  }
  ASSERT_EQ(held.size(), all.size());
  StringSink out;
  ASSERT_FALSE(held.passOn(out, 0, held.size()).failed());
  // Compared inside EXPECT_TRUE so that a mismatch prints two sizes, not megabytes of text.
  EXPECT_TRUE(out.data == all) << out.data.size() << " bytes, not " << all.size();
  // Any stretch of them, within a block or across several.
  constexpr size_t block = HeldSink::blockSize;
  // In turn: nothing, one byte, 3 bytes before a block end and 5 after it, a run touching four
  // blocks, and the last byte.
  for (auto [begin, end] : {std::pair<size_t, size_t>{0, 0},
                            {1, 2},
                            {block - 3, block + 5},
                            {5, 3 * block + 7},
                            {all.size() - 1, all.size()}}) {
    StringSink part;
    ASSERT_FALSE(held.passOn(part, begin, end).failed());
    EXPECT_TRUE(part.data == all.substr(begin, end - begin)) << begin << " to " << end;
  }
}

TEST(HugeTextSink, HoldsEveryByteInOnePiece) {
  // Room expected for less than comes, for more, and none.
  for (size_t expected : {size_t{0}, size_t{3} << 20, size_t{40} << 20}) {
    HugeTextSink held;
    held.expect(expected);
    std::string all;
    for (size_t n = 0; all.size() < (size_t{9} << 20); n = (n * 7 + 13) % 300'001) {
      std::string piece(n, static_cast<char>('a' + all.size() % 26));
      ASSERT_FALSE(held.write(piece).failed());
      all += piece;
    }
    EXPECT_TRUE(held.text() == all) << expected << ": " << held.text().size() << " bytes, not " << all.size();
  }
}

// Fails every write after the first.
struct OneWriteSink : StringSink {
  Status write(std::string_view bytes) override {
    if (++writes > 1) return Error("write /dev/stdout: no space left on device");
    return StringSink::write(bytes);
  }
  int writes = 0;
};

TEST(HeldSink, StopsAtTheFirstFailure) {
  HeldSink held;
  ASSERT_FALSE(held.write(std::string(size_t{10} << 20, 'x')).failed());
  OneWriteSink out;
  Status failed = held.passOn(out, 0, held.size());
  ASSERT_TRUE(failed.failed());
  EXPECT_EQ(failed->message(), "write /dev/stdout: no space left on device");
  // The first write is taken, the second fails, and no third is tried.
  EXPECT_EQ(out.writes, 2);
}

}  // namespace
}  // namespace tarn
