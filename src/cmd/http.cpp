/*
 * Sends a single request and folds its possible ends, build failure, send failure or response,
 * into one Result.
 */
#include "cmd/http.h"

namespace tarn::cmd {

client::HttpClient httpClient() { return client::HttpClient{}; }

Result<std::string> runHTTP(const std::string& method, const std::string& url,
                            std::optional<std::string_view> body) {
  client::HttpOutcome o = client::exchange(httpClient(), {method, url, body});
  if (o.buildFailure) return std::move(*o.buildFailure);
  if (o.sendFailure) return std::move(*o.sendFailure);
  // Statuses below 400, 304 among them, count as success.
  if (o.response.status >= 400)
    return Error("HTTP " + std::to_string(o.response.status) + " — " + o.response.body);
  return std::move(o.response.body);
}

}  // namespace tarn::cmd
