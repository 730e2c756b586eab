#pragma once
// Short lower-case reasons for libcurl's failures, worded to follow
// `Get "<url>": ` in a message. Proxy addresses never appear in them: they may
// carry credentials.

#include <curl/curl.h>

#include <string>

namespace tarn::client {

// No response came back (`errbuf` is the request's libcurl error buffer).
std::string sendReason(CURL* h, CURLcode rc, const char* errbuf, bool viaProxy);
// The response head arrived but its body was cut short: "read body: ...".
std::string readReason(CURLcode rc);

}  // namespace tarn::client
