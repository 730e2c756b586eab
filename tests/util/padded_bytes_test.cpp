// The padded bytes the decoder reads: room after the bytes whatever they came
// from, and a body that already has it is taken without a copy.

#include "util/padded_bytes.h"

#include <gtest/gtest.h>

namespace tarn {
namespace {

size_t room(const PaddedBytes& b) { return b.capacity() - b.size(); }

TEST(PaddedBytes, AlwaysHasRoomAfterTheBytes) {
  for (std::string s : {std::string(), std::string("{}"), std::string(1000, 'x')}) {
    s.shrink_to_fit();
    PaddedBytes b(s);
    EXPECT_EQ(b.view(), s);
    EXPECT_GE(room(b), PaddedBytes::padding);
  }
  EXPECT_GE(room(PaddedBytes()), PaddedBytes::padding);
}

TEST(PaddedBytes, TakesARoomyStringWhereItLies) {
  std::string body = "[1,2,3]";
  body.reserve(body.size() + PaddedBytes::padding);
  const char* where = body.data();
  PaddedBytes b(std::move(body));
  EXPECT_EQ(b.data(), where);

  b.truncate(2);
  EXPECT_EQ(b.view(), "[1");
  EXPECT_EQ(b.data(), where);
  EXPECT_GE(room(b), PaddedBytes::padding);
}

}  // namespace
}  // namespace tarn
