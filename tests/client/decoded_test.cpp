// A decoded record lives as long as the result that owns its text. The record
// cannot be copied, converted or assigned out of its result unseen; only
// `record()` hands it out. The checks fail to compile if that ever changes.

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>

#include "client/decode.h"

namespace tarn::client {
namespace {

template <class T>
constexpr bool handedOutOnlyByRecord() {
  using D = Decoded<T>;
  return !std::is_convertible_v<D&, T&> && !std::is_convertible_v<const D&, const T&> &&
         !std::is_convertible_v<D, T> && !std::is_constructible_v<const T&, const D&> &&
         !std::is_constructible_v<T, const D&> && !std::is_constructible_v<T, D&&> &&
         !std::is_assignable_v<T&, const D&> && !std::is_assignable_v<T&, D&&> &&
         std::is_same_v<decltype(std::declval<const D&>().record()), const T&> &&
         std::is_same_v<decltype(std::declval<D&>().record()), T&>;
}

static_assert(handedOutOnlyByRecord<Workspace>());
static_assert(handedOutOnlyByRecord<Agent>());
static_assert(handedOutOnlyByRecord<PlatformHealth>());
static_assert(handedOutOnlyByRecord<List<Workspace>>());
static_assert(handedOutOnlyByRecord<List<Agent>>());
static_assert(handedOutOnlyByRecord<List<Delegation>>());

TEST(Decoded, CopiesKeepTheTextAfterTheOriginalIsGone) {
  Decoded<List<Workspace>> kept;
  {
    Decoded<List<Workspace>> list;
    ASSERT_FALSE(decode(std::string(R"([{"id":"ws-1","name":"caf\u00e9"}])"), list));
    kept = list;
  }
  ASSERT_EQ(kept.items.size(), 1u);
  EXPECT_EQ(kept.items[0].ID, "ws-1");
  EXPECT_EQ(kept.items[0].Name, "caf\xC3\xA9");
  EXPECT_EQ(&kept.record().items, &kept.items);
}

}  // namespace
}  // namespace tarn::client
