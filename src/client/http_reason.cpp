#include "client/http_reason.h"

#include <sys/resource.h>

#include <cctype>
#include <cerrno>
#include <optional>
#include <string_view>

#include "util/ascii.h"
#include "util/duration.h"
#include "util/errno_text.h"

namespace tarn::client {

namespace {

// "tlsv13 alert certificate required" out of "OpenSSL SSL_read: OpenSSL/3.0.19:
// error:0A00045C:SSL routines::tlsv13 alert certificate required, errno 0".
std::optional<std::string> openSslReason(std::string_view text) {
  constexpr std::string_view routines = "SSL routines::";
  size_t at = text.find(routines);
  if (at == std::string_view::npos) return std::nullopt;
  text.remove_prefix(at + routines.size());
  if (size_t errnoAt = text.rfind(", errno "); errnoAt != std::string_view::npos)
    text = text.substr(0, errnoAt);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// libcurl's own detail when it wrote one, else its generic text. Its TLS
// texts start "SSL ..." or "SSL: ...", which the "tls: " before them says already.
std::string curlText(CURLcode rc, const char* errbuf) {
  std::string_view text = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc);
  if (std::optional<std::string> tls = openSslReason(text)) return *tls;
  for (std::string_view tag : {"SSL: ", "SSL "})
    if (text.starts_with(tag)) text.remove_prefix(tag.size());
  return lowerFirst(std::string(text));
}

}  // namespace

std::string sendReason(CURL* h, CURLcode rc, const char* errbuf, bool viaProxy) {
  long osErrno = 0;
  curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osErrno);
  const std::string proxy = viaProxy ? "proxy: " : "";
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST: return "no such host";
    case CURLE_COULDNT_RESOLVE_PROXY: return "proxy: no such host";
    case CURLE_COULDNT_CONNECT:
      return proxy + (osErrno != 0 ? errnoText(static_cast<int>(osErrno)) : "cannot connect");
    case CURLE_OPERATION_TIMEDOUT:
      // The budget covers looking the host up as well.
      if (std::string_view(errbuf).starts_with("Resolving timed out"))
        return "timeout resolving the host name";
      return "timeout awaiting response headers";
    case CURLE_GOT_NOTHING: return "empty reply from server";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      // libcurl's OS errno belongs to connecting; its text says what broke here,
      // such as a refused tunnel ("CONNECT tunnel failed, response 407"), or
      // an alert of the TLS peer in OpenSSL's long form.
      if (std::optional<std::string> tls = openSslReason(errbuf)) return proxy + "tls: " + *tls;
      return proxy + curlText(rc, errbuf);
    case CURLE_WEIRD_SERVER_REPLY: return "malformed HTTP response";
    // What libcurl says of a header line longer than it keeps (100 KiB), its
    // only allocation that a server's answer decides.
    case CURLE_OUT_OF_MEMORY: return "response head too large";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: return "tls: " + curlText(rc, errbuf);
    case CURLE_PROXY: return "proxy: " + curlText(rc, errbuf);
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return "http2: " + curlText(rc, errbuf);
    default: return lowerFirst(curl_easy_strerror(rc));
  }
}

std::string schemeAdvice(const std::string& scheme, CURLcode rc, const char* errbuf, bool viaProxy) {
  if (viaProxy) return "";
  const std::string_view text = errbuf;
  if (scheme == "https" && rc == CURLE_SSL_CONNECT_ERROR &&
      (text.find("wrong version number") != std::string_view::npos ||
       text.find("packet length too long") != std::string_view::npos))
    return " (the server does not speak TLS: use http:// instead of https://)";
  // A TLS server reads a plain request as a broken hello and drops it.
  if (scheme == "http" && (rc == CURLE_GOT_NOTHING || rc == CURLE_RECV_ERROR))
    return " (a server that speaks only TLS answers plain HTTP so: if it does, use https:// instead of "
           "http://)";
  return "";
}

std::string unfinishedHandshake(const std::string& proxy, std::optional<std::chrono::milliseconds> budget) {
  if (!proxy.empty()) return budget ? budgetSpent(*budget) : "";
  return " (the server did not finish the TLS handshake" +
         (budget ? " within the request time-out of " + formatDuration(*budget) : std::string()) +
         ": if it speaks plain HTTP, use http:// instead of https://)";
}

std::string budgetSpent(std::chrono::milliseconds timeout) {
  return " (the request time-out of " + formatDuration(timeout) + " ran out; --request-timeout sets it)";
}

std::string descriptorLimit(int err) {
  rlimit limit{};
  if (err != EMFILE || ::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return "";
  return " (this run may have " + std::to_string(limit.rlim_cur) +
         " files open at once: raise that limit, ulimit -n in a shell)";
}

std::string readReason(CURLcode rc) {
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT: return "read body: timeout";
    case CURLE_PARTIAL_FILE: return "read body: connection closed before the end";
    default: return "read body: " + lowerFirst(curl_easy_strerror(rc));
  }
}

}  // namespace tarn::client
