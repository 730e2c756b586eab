#include "client/http_url.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>

#include "client/http.h"
#include "text/quote.h"
#include "util/ascii.h"

namespace tarn::client {

namespace {

// Messages show the URL as the caller put it together, without its password.
Error parseFailure(const std::string& shown, const std::string& reason) {
  return Error("parse " + text::quote(redactedURL(shown)) + ": " + reason);
}

bool isHex(char c) { return hexValue(c) >= 0; }

// The scheme before the first ':', or "" when the text does not begin with one.
std::string schemeOf(const std::string& url) {
  if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return "";
  for (size_t i = 1; i < url.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    if (c == ':') return asciiLower(url.substr(0, i));
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return "";
  }
  return "";
}

// Bytes that HTTP never allows raw in a request target travel percent-encoded
// in the path and the query; an escape already there stays as it is, and a "%"
// that starts none is no URL. The authority is left to the URL parser.
Result<std::string> encodeTail(const std::string& url) {
  size_t start = url.find("://");
  start = start == std::string::npos ? 0 : url.find_first_of("/?#", start + 3);
  if (start == std::string::npos) return url;
  std::string out = url.substr(0, start);
  static const char hex[] = "0123456789ABCDEF";
  static constexpr std::string_view neverRaw = " \"<>\\^`{|}";
  for (size_t i = start; i < url.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    if (c == '%' && (i + 2 >= url.size() || !isHex(url[i + 1]) || !isHex(url[i + 2])))
      return Error("invalid escape " + text::quote(url.substr(i, 3)) + " in URL");
    if (c >= 0x80 || neverRaw.find(static_cast<char>(c)) != std::string_view::npos) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct TextDeleter {
  void operator()(char* p) const { curl_free(p); }
};

}  // namespace

RequestURL prepareURL(const std::string& url, const std::string& shown) {
  RequestURL out;
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7f) {
      out.buildFailure = parseFailure(shown, "invalid control character in URL");
      return out;
    }
  }
  out.scheme = schemeOf(url);
  if (out.scheme != "http" && out.scheme != "https") {
    out.sendReason = "unsupported protocol scheme " + text::quote(out.scheme);
    return out;
  }
  Result<std::string> encoded = encodeTail(url);
  if (!encoded) {
    out.buildFailure = parseFailure(shown, encoded.error().message());
    return out;
  }
  out.text = std::move(*encoded);
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) {
    out.buildFailure = parseFailure(shown, "out of memory");
    return out;
  }
  if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, out.text.c_str(), CURLU_PATH_AS_IS)) {
    out.buildFailure = parseFailure(shown, lowerFirst(curl_url_strerror(rc)));
    return out;
  }
  char* part = nullptr;
  if (curl_url_get(u.get(), CURLUPART_HOST, &part, 0) == CURLUE_OK) {
    std::unique_ptr<char, TextDeleter> host(part);
    out.host = asciiLower(host.get());
    if (out.host.size() >= 2 && out.host.front() == '[') out.host = out.host.substr(1, out.host.size() - 2);
  }
  if (curl_url_get(u.get(), CURLUPART_PORT, &part, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    std::unique_ptr<char, TextDeleter> port(part);
    out.port = std::strtol(port.get(), nullptr, 10);
  }
  return out;
}

std::string withPlainScheme(const std::string& url) {
  if (url.empty() || url.find("://") != std::string::npos) return "";
  return "http://" + url;
}

}  // namespace tarn::client
