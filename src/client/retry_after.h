#pragma once
// How long an answer asks its client to wait before asking again: its
// Retry-After field, in seconds or as a date.

#include <chrono>
#include <ctime>
#include <optional>
#include <string_view>

namespace tarn::client {

// The wait that the Retry-After field of `head` (lines as HttpResponse::head
// keeps them) asks for, counted from `now`; none when there is no such field
// or it says neither. A date already past asks for no wait.
std::optional<std::chrono::milliseconds> retryAfter(std::string_view head, std::time_t now);

}  // namespace tarn::client
