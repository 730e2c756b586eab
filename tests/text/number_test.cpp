/*
 * Formats doubles in three layouts that share the same digits, the fewest that read back as the
 * same value, and differ only in where the point goes and when an exponent is used.
 */
#include "text/number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tarn::text {
namespace {

struct Case {
  double value;
  std::string general;
  std::string plain;
  std::string json;
};

// The general layout turns to an exponent of at least two digits at 1e6 and below 0.0001, as in
// 1e-05. The JSON layout does so at 1e21 and for 1e-7, without padding, and the plain layout never
// does. In plain form 5e-324 needs 323 zeros before its digit, and the largest double is 17 digits
// followed by 292 zeros, 309 in all.
TEST(FormatFloat, ShortestDigitsInEachLayout) {
  const std::string tiny = "0." + std::string(323, '0') + "5";
  const std::string largest = "17976931348623157" + std::string(292, '0');
  const std::vector<Case> cases = {
      {0.0, "0", "0", "0"},
      {-0.0, "-0", "-0", "-0"},
      {1.0, "1", "1", "1"},
      {100.0, "100", "100", "100"},
      {0.5, "0.5", "0.5", "0.5"},
      {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004", "0.30000000000000004"},
      {-1234.5678, "-1234.5678", "-1234.5678", "-1234.5678"},
      {123456.0, "123456", "123456", "123456"},
      {1e6, "1e+06", "1000000", "1000000"},
      {1234567.0, "1.234567e+06", "1234567", "1234567"},
      {1e20, "1e+20", "100000000000000000000", "100000000000000000000"},
      {1e21, "1e+21", "1000000000000000000000", "1e+21"},
      // The binary value is 99999999999999991611392: the short digits win.
      {1e23, "1e+23", "100000000000000000000000", "1e+23"},
      {9007199254740993.0, "9.007199254740992e+15", "9007199254740992", "9007199254740992"},
      {0.0001, "0.0001", "0.0001", "0.0001"},
      {1e-5, "1e-05", "0.00001", "0.00001"},
      {1.5e-5, "1.5e-05", "0.000015", "0.000015"},
      {1e-6, "1e-06", "0.000001", "0.000001"},
      {-1e-7, "-1e-07", "-0.0000001", "-1e-7"},
      {1.2345e-10, "1.2345e-10", "0.00000000012345", "1.2345e-10"},
      {5e-324, "5e-324", tiny, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308", largest, "1.7976931348623157e+308"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatFloatGeneral(c.value), c.general) << c.general;
    EXPECT_EQ(formatFloatPlain(c.value), c.plain) << c.general;
    EXPECT_EQ(formatFloatJSON(c.value), c.json) << c.general;
  }
}

// Infinity carries its sign even when positive; NaN has none.
TEST(FormatFloat, NonFiniteValues) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(formatFloatGeneral(inf), "+Inf");
  EXPECT_EQ(formatFloatPlain(-inf), "-Inf");
  EXPECT_EQ(formatFloatGeneral(std::nan("")), "NaN");
}

TEST(FormatFloat, AppendKeepsWhatIsThere) {
  std::string out = "x=";
  appendFloat(out, 2.5, FloatLayout::JSON);
  EXPECT_EQ(out, "x=2.5");
}

}  // namespace
}  // namespace tarn::text
