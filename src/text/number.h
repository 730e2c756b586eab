#pragma once
// Shortest round-trip texts of floating-point numbers, in the layouts in use:
// `formatFloatGeneral`: exponent form when the decimal exponent is < -4 or >= 6
//   (1e+06, 1.5e-05, 123456, 0.5, 1), as a %v of a float prints.
// `formatFloatPlain`: never an exponent (1000000, 0.5, 1e-7 as 0.0000001).
// `formatFloatJSON`: plain for 1e-6 <= |x| < 1e21 and 0, else 1e+21 / 1e-7.

#include <string>

namespace tarn::text {

std::string formatFloatGeneral(double value);
std::string formatFloatPlain(double value);
std::string formatFloatJSON(double value);

// The layouts above, appended to `out` without a temporary text. Infinities and
// NaN are written as +Inf, -Inf and NaN in every layout.
enum class FloatLayout { General, Plain, JSON };
void appendFloat(std::string& out, double value, FloatLayout layout);

}  // namespace tarn::text
