/*
 * Decides whether a request goes direct or through a proxy, from settings read earlier.
 * chooseProxy picks the variable by scheme, then rules out loopback hosts and the machine's own
 * name, and last walks the no-proxy list. Host names are compared as lower-case text, while IP
 * literals are compared as 16-byte addresses, so different spellings of one address match.
 */
#include "client/proxy.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstring>
#include <optional>

#include "util/ascii.h"

namespace tarn::client {

namespace {

// An address as 16 bytes (IPv4 mapped into IPv6) so both families compare alike.
using Address = std::array<unsigned char, 16>;

std::optional<Address> parseIP(std::string_view text) {
  // inet_pton needs a terminated string, which a view does not promise.
  std::string s(text);
  Address a{};
  in_addr v4;
  if (inet_pton(AF_INET, s.c_str(), &v4) == 1) {
    a[10] = a[11] = 0xff;
    std::memcpy(a.data() + 12, &v4, 4);
    return a;
  }
  in6_addr v6;
  if (inet_pton(AF_INET6, s.c_str(), &v6) == 1) {
    std::memcpy(a.data(), &v6, 16);
    return a;
  }
  return std::nullopt;
}

bool isMappedV4(const Address& a) {
  static constexpr Address prefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::equal(a.begin(), a.begin() + 12, prefix.begin());
}

bool isLoopback(const Address& a) {
  if (isMappedV4(a)) return a[12] == 127;
  static constexpr Address one{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return a == one;
}

// `bits` counts from the start of the 16-byte form; an IPv4 range is shifted by 96.
bool inRange(const Address& ip, const Address& net, int bits) {
  for (int i = 0; i < 16 && bits > 0; ++i, bits -= 8) {
    unsigned mask = bits >= 8 ? 0xffu : (0xffu << (8 - bits)) & 0xffu;
    if ((ip[i] & mask) != (net[i] & mask)) return false;
  }
  return true;
}

// "host:port", "[v6]:port", "v6", "host": the host part and the port text.
void splitHostPort(std::string_view entry, std::string_view& host, std::string_view& port) {
  host = entry;
  port = {};
  if (entry.starts_with('[')) {
    size_t close = entry.find(']');
    if (close == std::string_view::npos) return;
    host = entry.substr(1, close - 1);
    if (close + 1 < entry.size() && entry[close + 1] == ':') port = entry.substr(close + 2);
    return;
  }
  size_t colon = entry.rfind(':');
  if (colon == std::string_view::npos || entry.find(':') != colon) return;  // none, or bare IPv6
  host = entry.substr(0, colon);
  port = entry.substr(colon + 1);
}

bool entryMatches(std::string_view entry, std::string_view host, const std::optional<Address>& ip,
                  long port) {
  if (size_t slash = entry.find('/'); slash != std::string_view::npos) {
    auto net = parseIP(entry.substr(0, slash));
    int bits = -1;
    std::string_view len = entry.substr(slash + 1);
    auto [end, ec] = std::from_chars(len.data(), len.data() + len.size(), bits);
    // An empty length, trailing characters or a host that is a name rather than an address make
    // the entry match nothing.
    if (!net || !ip || ec != std::errc() || end != len.data() + len.size() || bits < 0) return false;
    if (isMappedV4(*net)) {
      if (bits > 32) return false;
      bits += 96;
    }
    return bits <= 128 && inRange(*ip, *net, bits);
  }
  std::string_view entryHost, entryPort;
  splitHostPort(entry, entryHost, entryPort);
  if (!entryPort.empty() && entryPort != std::to_string(port)) return false;
  // Once the entry parses as an address, equality alone decides, and the suffix rules below never
  // see it.
  if (auto entryIP = parseIP(entryHost)) return ip && *ip == *entryIP;
  if (entryHost.starts_with("*.")) entryHost.remove_prefix(1);
  if (entryHost.empty()) return false;
  if (entryHost.front() == '.') return host.ends_with(entryHost);
  // The character before the suffix must be a dot: for "example.com", "api.example.com" has one at
  // index 15 - 11 - 1 = 3, while "badexample.com" has "d" at index 2.
  return host == entryHost || (host.size() > entryHost.size() && host.ends_with(entryHost) &&
                               host[host.size() - entryHost.size() - 1] == '.');
}

bool bypassed(std::string_view noProxy, std::string_view host, long port) {
  auto ip = parseIP(host);
  // `rest` and `entry` are views into this copy, so it must outlive the loop.
  std::string list = asciiLower(noProxy);
  std::string_view rest = list;
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    std::string_view entry = trim(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (entry == "*") return true;
    if (!entry.empty() && entryMatches(entry, host, ip, port)) return true;
  }
  return false;
}

}  // namespace

bool isLoopbackHost(std::string_view host) {
  std::string name = asciiLower(host);
  if (name == "localhost") return true;
  std::optional<Address> ip = parseIP(name);
  return ip && isLoopback(*ip);
}

std::string chooseProxy(const ProxyEnv& env, std::string_view scheme, std::string_view host, long port,
                        std::string_view ownHost) {
  const std::string& proxy = scheme == "https" ? env.httpsProxy : env.httpProxy;
  if (proxy.empty()) return "";
  std::string name = asciiLower(host);
  // Tested ahead of the no-proxy list, so these hosts go direct whatever it holds. An unknown own
  // name is empty and skipped.
  if (isLoopbackHost(name) || (!ownHost.empty() && name == asciiLower(ownHost))) return "";
  if (bypassed(env.noProxy, name, port)) return "";
  return proxy.find("://") == std::string::npos ? "http://" + proxy : proxy;
}

std::string ownHostName() {
  char buf[256] = {};
  // The last byte stays zero, so a name cut to fit is still terminated.
  if (gethostname(buf, sizeof buf - 1) != 0) return std::string();
  return asciiLower(buf);
}

}  // namespace tarn::client
