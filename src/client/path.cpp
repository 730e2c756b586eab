/*
 * Builds a request path as two parallel strings that differ only in the ID, which pathSegment
 * escapes for the wire and messages show as typed.
 */
#include "client/path.h"

namespace tarn::client {

namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::string pathSegment(std::string_view id) {
  // Dot segments are resolved by servers and proxies alike; encoded, they are names.
  if (id == ".") return "%2E";
  if (id == "..") return "%2E%2E";
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(id.size());
  for (char ch : id) {
    // Where char is signed, a byte from 0x80 up would be negative and index before the start of
    // `hex`.
    unsigned char c = static_cast<unsigned char>(ch);
    if (unreserved(c)) {
      out += ch;
    } else {
      out += '%';
      // High four bits first: "/" is 0x2F, so hex[2] and hex[15] give "%2F".
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

Result<RequestPath> idPath(std::string_view before, std::string_view name, std::string_view id,
                           std::string_view after) {
  if (id.empty()) return Error(std::string(name) + " must not be empty");
  std::string shown(before), sent(before);
  shown += id;
  sent += pathSegment(id);
  shown += after;
  // Not escaped, so a caller's "?confirm=true" stays a query.
  sent += after;
  return RequestPath(std::move(shown), std::move(sent));
}

}  // namespace tarn::client
