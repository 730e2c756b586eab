#pragma once
// The raw request path of the command layer, beside the API client: a prepared
// body to a complete URL, the raw response body back.

#include <optional>
#include <string>
#include <string_view>

#include "client/http.h"
#include "util/error.h"

namespace tarn::cmd {

// A new HTTP client with the 30-second overall time-out; it shares the process's
// connections with every other client.
client::HttpClient httpClient();

// One exchange. A present body (even an empty one) goes as JSON; without one a
// POST declares a zero length and no content type. Failures to build or send
// are returned as they are, without a prefix; a status of 400 or above gives
// "HTTP %d — %s" with the whole body. A body cut short is returned as far as it
// arrived.
Result<std::string> runHTTP(const std::string& method, const std::string& url,
                            std::optional<std::string_view> body);

}  // namespace tarn::cmd
