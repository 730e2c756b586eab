// The URL pre-parsing: any text either cannot make a request, is refused for a
// reason, or gives what the transport needs — an http or https scheme, a lower-case
// host without brackets, a port, and a request text whose path and query hold
// no byte that may not stand raw in a request line, and no "%" that starts no
// escape. Its redacted form, read the same way, carries no password but "xxxxx".

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <string_view>

#include "client/http_url.h"
#include "fuzz_check.h"
#include "text/redact.h"

namespace {

// The password libcurl would send for the request text of `url`, if any.
std::string passwordSent(const std::string& url) {
  tarn::client::RequestURL r = tarn::client::prepareURL(url);
  if (r.buildFailure.failed() || !r.sendReason.empty()) return "";
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  char* part = nullptr;
  if (curl_url_set(u.get(), CURLUPART_URL, r.text.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK ||
      curl_url_get(u.get(), CURLUPART_PASSWORD, &part, 0) != CURLUE_OK)
    return "";
  std::string password(part);
  curl_free(part);
  return password;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarn;
  std::string url(fuzz::bytes(data, size));
  std::string hidden = passwordSent(text::redactedURL(url));
  fuzz::check(hidden.empty() || hidden == "xxxxx", "messages show no password", url);
  client::RequestURL r = client::prepareURL(url);
  if (r.buildFailure.failed()) {
    fuzz::check(r.buildFailure->message().starts_with("parse \""), "build failures name the URL");
    return 0;
  }
  if (!r.sendReason.empty()) return 0;
  fuzz::check(r.scheme == "http" || r.scheme == "https", "only http and https are sent", r.scheme);
  for (unsigned char c : r.host) {
    fuzz::check(!std::isupper(c), "the host is lower case", r.host);
  }
  fuzz::check(!r.host.starts_with('['), "the host has no brackets", r.host);
  fuzz::check(r.port >= 0 && r.port <= 65535, "the port fits in 16 bits", url);
  size_t authority = r.text.find("://") + 3;
  size_t tail = r.text.find_first_of("/?#", authority);
  if (tail != std::string::npos) {
    for (size_t i = tail; i < r.text.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(r.text[i]);
      fuzz::check(c > ' ' && c < 0x7f &&
                      std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) == std::string_view::npos,
                  "the path and query are encoded", r.text);
      if (c == '%') {
        fuzz::check(i + 2 < r.text.size() && std::isxdigit(static_cast<unsigned char>(r.text[i + 1])) &&
                        std::isxdigit(static_cast<unsigned char>(r.text[i + 2])),
                    "every % starts an escape", r.text);
      }
    }
  }
  return 0;
}
