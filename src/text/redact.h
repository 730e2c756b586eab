#pragma once
// A URL as tarn writes it anywhere: a password in its user information becomes
// "xxxxx", so that no message, trace line or help text carries it.

#include <string>
#include <string_view>

namespace tarn::text {

std::string redactedURL(std::string_view url);

}  // namespace tarn::text
