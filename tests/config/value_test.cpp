/*
 * Checks two conversions of a configuration value to text: valueText writes numbers in plain
 * decimals and gives an empty string for containers and null, while displayText shortens numbers
 * with exponents and prints nested content.
 */
#include "config/value.h"

#include <gtest/gtest.h>

namespace tarn::config {
namespace {

TEST(ValueText, ConvertsScalarsAndBlanksContainers) {
  EXPECT_EQ(valueText("x"), "x");
  EXPECT_EQ(valueText(Value(-3)), "-3");
  EXPECT_EQ(valueText(1e6), "1000000");
  EXPECT_EQ(valueText(1.5e-5), "0.000015");
  EXPECT_EQ(valueText(true), "true");
  EXPECT_EQ(valueText(List{"a"}), "");
  EXPECT_EQ(valueText(Mapping{{"a", "b"}}), "");
  EXPECT_EQ(valueText(Null{}), "");
}

TEST(DisplayText, PrintsNaturalForms) {
  EXPECT_EQ(displayText("plain text"), "plain text");
  EXPECT_EQ(displayText(1e6), "1e+06");
  EXPECT_EQ(displayText(1.5e-5), "1.5e-05");
  EXPECT_EQ(displayText(123456.0), "123456");
  EXPECT_EQ(displayText(false), "false");
  EXPECT_EQ(displayText(List{Value(1), "two", Null{}, List{3.5}}), "[1 two <nil> [3.5]]");
  // Entries given as port, Host, tls print as Host, port, tls, so the order comes from the keys.
  EXPECT_EQ(displayText(Mapping{{"port", Value(8080)}, {"Host", "h"}, {"tls", Mapping{{"on", true}}}}),
            "map[Host:h port:8080 tls:map[on:true]]");
  EXPECT_EQ(displayText(List{}), "[]");
  EXPECT_EQ(displayText(Mapping{}), "map[]");
}

}  // namespace
}  // namespace tarn::config
