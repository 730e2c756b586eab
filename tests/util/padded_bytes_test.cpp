// The padded bytes the decoder reads: room after the bytes whatever they came
// from, a body that already has it is taken without a copy, and the bytes
// only move, so no copy can lose the room.

#include "util/padded_bytes.h"

#include <gtest/gtest.h>

#include <type_traits>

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

// A copy would be a plain string again, without the room the scanners read.
static_assert(!std::is_copy_constructible_v<PaddedBytes> && !std::is_copy_assignable_v<PaddedBytes>);

TEST(PaddedBytes, MovesKeepTheRoomAndTheBytesWhereTheyLie) {
  PaddedBytes b(std::string(1000, 'x'));
  const char* where = b.data();
  PaddedBytes moved(std::move(b));
  EXPECT_EQ(moved.data(), where);
  EXPECT_GE(room(moved), PaddedBytes::padding);
  PaddedBytes assigned;
  assigned = std::move(moved);
  EXPECT_EQ(assigned.data(), where);
  EXPECT_GE(room(assigned), PaddedBytes::padding);
}

}  // namespace
}  // namespace tarn
