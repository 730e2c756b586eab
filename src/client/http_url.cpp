#include "client/http_url.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>

#include "text/quote.h"
#include "util/ascii.h"

namespace tarn::client {

namespace {

Error parseFailure(const std::string& url, std::string reason) {
  return Error("parse " + text::quote(url) + ": " + reason);
}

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

// A space or a byte above 0x7f cannot stand in a request line; the path and the
// query carry them percent-encoded. The authority is left to the URL parser.
std::string encodeTail(const std::string& url) {
  size_t start = url.find("://");
  start = start == std::string::npos ? 0 : url.find_first_of("/?#", start + 3);
  if (start == std::string::npos) return url;
  std::string out = url.substr(0, start);
  static const char hex[] = "0123456789ABCDEF";
  for (size_t i = start; i < url.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    if (c == ' ' || c >= 0x80) {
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

RequestURL prepareURL(const std::string& url) {
  RequestURL out;
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7f) {
      out.buildFailure = parseFailure(url, "invalid control character in URL");
      return out;
    }
  }
  out.scheme = schemeOf(url);
  if (out.scheme != "http" && out.scheme != "https") {
    out.sendReason = "unsupported protocol scheme " + text::quote(out.scheme);
    return out;
  }
  out.text = encodeTail(url);
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) {
    out.buildFailure = parseFailure(url, "out of memory");
    return out;
  }
  if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, out.text.c_str(), CURLU_PATH_AS_IS)) {
    out.buildFailure = parseFailure(url, lowerFirst(curl_url_strerror(rc)));
    return out;
  }
  char* part = nullptr;
  if (curl_url_get(u.get(), CURLUPART_HOST, &part, 0) == CURLUE_OK) {
    std::unique_ptr<char, TextDeleter> host(part);
    out.host = asciiLower(host.get());
    if (out.host.size() >= 2 && out.host.front() == '[')
      out.host = out.host.substr(1, out.host.size() - 2);
  }
  if (curl_url_get(u.get(), CURLUPART_PORT, &part, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    std::unique_ptr<char, TextDeleter> port(part);
    out.port = std::strtol(port.get(), nullptr, 10);
  }
  return out;
}

}  // namespace tarn::client
