#pragma once
// Turning a URL text into what a request needs, told apart by stage: a text that
// cannot make a request at all (`buildFailure`: `parse "<url>": <reason>`) from
// one that makes a request which cannot be sent (`sendReason`, such as
// `unsupported protocol scheme ""` for an empty or scheme-less URL).

#include <string>

#include "util/error.h"

namespace tarn::client {

struct RequestURL {
  Status buildFailure;
  std::string sendReason;  // not empty: refuse to send, for this reason
  std::string text;        // what goes to libcurl: the URL with the bytes that may not stand
                           // raw in its path and query percent-encoded, nothing else changed
  std::string scheme;      // "http" or "https"
  std::string host;        // lower case, without IPv6 brackets
  long port = 0;
};

// `url` as it goes on the wire; `shown`, the same URL as messages name it.
RequestURL prepareURL(const std::string& url, const std::string& shown);
inline RequestURL prepareURL(const std::string& url) { return prepareURL(url, url); }

// For a base URL written without its scheme ("localhost:8080"), the one most
// likely meant ("http://localhost:8080"); "" for one that has a scheme, or for
// an empty one.
std::string withPlainScheme(const std::string& url);

}  // namespace tarn::client
