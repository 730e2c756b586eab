#pragma once
// Request paths in their two forms. Messages show a path as it was put
// together, identifiers as typed; the wire carries each identifier as exactly
// one path segment, so that no ID (one typed by a user or one a platform sent)
// can add a query, cut the path at a fragment or climb out of its collection.

#include <string>
#include <string_view>

#include "util/error.h"

namespace tarn::client {

// Every byte outside the unreserved set (ASCII letters, digits, "-._~") as
// "%XX" in upper-case hex; "." and ".." as "%2E" and "%2E%2E".
std::string pathSegment(std::string_view id);

struct RequestPath {
  // A literal path, the same in both forms.
  RequestPath(const char* literal) : shown(literal), sent(literal) {}
  RequestPath(std::string literal) : shown(literal), sent(std::move(literal)) {}
  RequestPath(std::string shownForm, std::string sentForm)
      : shown(std::move(shownForm)), sent(std::move(sentForm)) {}

  std::string shown;  // for messages
  std::string sent;   // for the wire
};

// `before` + id + `after`, the ID one segment on the wire. An empty ID would
// name the collection itself (or a path the platform may fold into another):
// it is refused as "<name> must not be empty".
Result<RequestPath> idPath(std::string_view before, std::string_view name, std::string_view id,
                           std::string_view after = "");

}  // namespace tarn::client
