/*
 * Turns a double into decimal text in two steps: shortestDigits reduces it to digits and a decimal
 * point position, then appendPlain or appendExponent lays those out. appendFloat stands in front
 * of both: it deals with NaN and infinities, which have no digits to lay out, writes the sign and
 * picks the layout. The format functions wrap it for callers that want a new string.
 */
#include "text/number.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tarn::text {

namespace {

// The shortest digits that read back as the value: value = 0.d1d2...dn × 10^point.
struct Digits {
  bool negative = false;
  char digit[20] = {};
  int count = 0;
  int point = 0;
};

// Parses the scientific text: 1234.5 gives "1.2345e+03", so digits 12345 and point 4. Zero gives
// "0e+00", so one digit 0 and point 1, which appendPlain writes as "0".
Digits shortestDigits(double value) {
  // The scientific form of to_chars is shortest round-trip; its fixed form is not
  // usable here because it prints the exact binary value of large numbers.
  char buf[40];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  (void)ec;  // cannot fail: the buffer holds any double
  Digits d;
  const char* p = buf;
  if (*p == '-') {
    d.negative = true;
    ++p;
  }
  for (; p < end && *p != 'e'; ++p) {
    if (*p != '.') d.digit[d.count++] = *p;
  }
  ++p;  // 'e'
  bool negativeExponent = *p++ == '-';
  int exponent = 0;
  for (; p < end; ++p) exponent = exponent * 10 + (*p - '0');
  // One more than the exponent, since scientific form has a digit before its point and Digits has
  // none.
  d.point = (negativeExponent ? -exponent : exponent) + 1;
  return d;
}

// Digits 15 with point -3 give 0.00015, with point 4 give 1500, and with point 1 give 1.5.
void appendPlain(std::string& out, const Digits& d) {
  std::string_view digits(d.digit, d.count);
  if (d.point <= 0) {
    out += "0.";
    out.append(-d.point, '0');
    out += digits;
  } else if (d.point >= d.count) {
    out += digits;
    out.append(d.point - d.count, '0');
  } else {
    out += digits.substr(0, d.point);
    out += '.';
    out += digits.substr(d.point);
  }
}

void appendExponent(std::string& out, const Digits& d, int minExponentDigits) {
  out += d.digit[0];
  if (d.count > 1) {
    out += '.';
    out.append(d.digit + 1, d.count - 1);
  }
  int exponent = d.point - 1;
  out += 'e';
  out += exponent < 0 ? '-' : '+';
  if (exponent < 0) exponent = -exponent;
  char buf[8];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, exponent);
  (void)ec;
  // Pads 6 to "06" when two digits are asked for; the min keeps the count at zero for a longer
  // exponent such as 100.
  out.append(minExponentDigits - std::min<int>(end - buf, minExponentDigits), '0');
  out.append(buf, end);
}

}  // namespace

void appendFloat(std::string& out, double value, FloatLayout layout) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value > 0 ? "+Inf" : "-Inf";
    return;
  }
  Digits d = shortestDigits(value);
  if (d.negative) out += '-';
  switch (layout) {
    case FloatLayout::Plain: appendPlain(out, d); return;
    case FloatLayout::General: {
      int exponent = d.point - 1;
      if (exponent < -4 || exponent >= 6) {
        appendExponent(out, d, 2);
      } else {
        appendPlain(out, d);
      }
      return;
    }
    case FloatLayout::JSON: {
      double magnitude = std::fabs(value);
      // Zero is below 1e-6 too, and without its own test would come out as "0e+0".
      if (magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21)) {
        appendExponent(out, d, 1);
      } else {
        appendPlain(out, d);
      }
      return;
    }
  }
}

std::string formatFloatGeneral(double value) {
  std::string out;
  appendFloat(out, value, FloatLayout::General);
  return out;
}

std::string formatFloatPlain(double value) {
  std::string out;
  appendFloat(out, value, FloatLayout::Plain);
  return out;
}

std::string formatFloatJSON(double value) {
  std::string out;
  appendFloat(out, value, FloatLayout::JSON);
  return out;
}

}  // namespace tarn::text
