#include "text/redact.h"

namespace tarn::text {

namespace {

// Where the authority begins: after "scheme://", or at the start of a URL given
// without a scheme ("user:pass@host:port/path"), whose password is as secret.
size_t authorityStart(std::string_view url) {
  size_t scheme = url.find("://");
  if (scheme != std::string_view::npos &&
      url.substr(0, scheme).find_first_of("/?#@") == std::string_view::npos)
    return scheme + 3;
  return 0;
}

}  // namespace

std::string redactedURL(std::string_view url) {
  size_t start = authorityStart(url);
  size_t end = url.find_first_of("/?#", start);
  std::string_view authority = url.substr(start, end == std::string_view::npos ? url.npos : end - start);
  // Without a scheme, only a text that could be one authority is taken for one.
  if (start == 0 && authority.find_first_of(" \t\r\n") != std::string_view::npos) return std::string(url);
  size_t at = authority.rfind('@');
  size_t colon = authority.substr(0, at == std::string_view::npos ? 0 : at).find(':');
  if (at == std::string_view::npos || colon == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, start + colon + 1));
  out += "xxxxx";
  out += url.substr(start + at);
  return out;
}

}  // namespace tarn::text
