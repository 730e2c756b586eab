#pragma once
// Short lower-case reasons for libcurl's failures, worded to follow
// `Get "<url>": ` in a message. Proxy addresses never appear in them: they may
// carry credentials.

#include <curl/curl.h>

#include <chrono>
#include <optional>
#include <string>

namespace tarn::client {

// No response came back (`errbuf` is the request's libcurl error buffer).
std::string sendReason(CURL* h, CURLcode rc, const char* errbuf, bool viaProxy);
// What follows a reason to say what to do, " (...)", or "" when there is
// nothing to say. `schemeAdvice`: a plain request a TLS server cut off, or a
// TLS hello a plain server answered, for a request `viaProxy` or not.
std::string schemeAdvice(const std::string& scheme, CURLcode rc, const char* errbuf, bool viaProxy);
// A TLS handshake that did not finish in time (its own limit, or the request's
// `budget`), with the platform rather than a `proxy`.
std::string unfinishedHandshake(const std::string& proxy, std::optional<std::chrono::milliseconds> budget);
// The request's time-out ran out: " (the request time-out of 30s ran out; --request-timeout sets it)".
std::string budgetSpent(std::chrono::milliseconds timeout);
// After `err` (EMFILE and its kin) from making a socket: the limit to raise.
std::string descriptorLimit(int err);

// The response head arrived but its body was cut short: "read body: ...".
std::string readReason(CURLcode rc);

}  // namespace tarn::client
