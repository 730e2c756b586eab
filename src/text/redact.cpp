#include "text/redact.h"

#include <algorithm>
#include <utility>

namespace tarn::text {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isSchemeByte(char c) { return isAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

// Where the authority begins, read as libcurl reads it: after a scheme, its
// ":" and any run of slashes ("http:/u:p@h" and "http:///u:p@h" carry
// credentials too; a backslash after them is taken as one more slash, so as
// not to hide the user name from the reading); at the start of a URL given
// without a scheme ("user:pass@host:port/path"), whose password is as secret.
size_t authorityStart(std::string_view url) {
  size_t i = 0;
  if (url.empty() || !isAlpha(url[0])) return 0;
  while (i < url.size() && isSchemeByte(url[i])) ++i;
  if (i >= url.size() || url[i] != ':') return 0;
  size_t start = ++i;
  while (i < url.size() && (url[i] == '/' || url[i] == '\\')) ++i;
  return i > start ? i : 0;
}

// Where the password of `url` lies, read as the transport reads the URL; its
// size is npos when there is none.
std::pair<size_t, size_t> passwordOf(std::string_view url) {
  constexpr std::pair<size_t, size_t> none{0, std::string_view::npos};
  size_t start = authorityStart(url);
  size_t end = url.find_first_of("/?#", start);
  std::string_view authority = url.substr(start, end == std::string_view::npos ? url.npos : end - start);
  // Without a scheme, only a text that could be one authority is taken for one.
  if (start == 0 && authority.find_first_of(" \t\r\n") != std::string_view::npos) return none;
  size_t at = authority.rfind('@');
  size_t colon = authority.substr(0, at == std::string_view::npos ? 0 : at).find(':');
  if (at == std::string_view::npos || colon == std::string_view::npos) return none;
  return {start + colon + 1, at - colon - 1};
}

std::string replacedPassword(std::string_view url, std::string (*by)(std::string_view password)) {
  auto [at, size] = passwordOf(url);
  if (size == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, at)) + by(url.substr(at, size)) + std::string(url.substr(at + size));
}

}  // namespace

std::string redactedURL(std::string_view url) {
  return replacedPassword(url, [](std::string_view) { return std::string("xxxxx"); });
}

std::string maskedSecret(std::string_view secret) {
  constexpr size_t shownBytes = 4, leastHidden = 8;
  if (secret.size() < shownBytes + leastHidden) return "****";
  return "****" + std::string(secret.substr(secret.size() - shownBytes));
}

std::string maskedURL(std::string_view url) { return replacedPassword(url, maskedSecret); }

std::string maskedURLsIn(std::string_view text) {
  std::string out;
  size_t done = 0, from = 0;
  for (size_t mark; (mark = text.find(":/", from)) != std::string_view::npos;) {
    from = mark + 2;
    size_t start = mark;
    while (start > done && isSchemeByte(text[start - 1])) --start;
    while (start < mark && !isAlpha(text[start])) ++start;
    if (start == mark) continue;
    size_t end = std::min(text.find_first_of(" \t\r\n\"'", mark), text.size());
    out += text.substr(done, start - done);
    out += maskedURL(text.substr(start, end - start));
    done = from = end;
  }
  return out + std::string(text.substr(done));
}

}  // namespace tarn::text
