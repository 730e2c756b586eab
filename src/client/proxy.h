#pragma once
// Which proxy a request goes through, decided here rather than by libcurl (which
// ignores HTTP_PROXY, prefers the lower-case names and proxies loopback).

#include <string>
#include <string_view>

namespace tarn::client {

// The proxy variables as the run read them at start-up: for each, the
// upper-case name when it is set and not empty, else the lower-case one.
struct ProxyEnv {
  std::string httpProxy;   // HTTP_PROXY / http_proxy, for http URLs
  std::string httpsProxy;  // HTTPS_PROXY / https_proxy, for https URLs
  std::string noProxy;     // NO_PROXY / no_proxy
};

// The proxy for a request to `scheme://host:port` (host without IPv6 brackets,
// lower case), or "" to connect directly. Never a proxy for "localhost", a
// loopback address or `ownHost`. NO_PROXY holds comma-separated entries: "*",
// host names ("example.com" matches it and its subdomains, ".example.com" and
// "*.example.com" the subdomains only), IP literals, CIDR ranges, each with an
// optional ":port". A proxy given without a scheme is taken as http://.
std::string chooseProxy(const ProxyEnv& env, std::string_view scheme, std::string_view host, long port,
                        std::string_view ownHost);

// "localhost" or a loopback address (127.0.0.0/8, ::1), host without brackets.
bool isLoopbackHost(std::string_view host);

// This machine's host name, in lower case; "" when it has none.
std::string ownHostName();

}  // namespace tarn::client
