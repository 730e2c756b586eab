#include "client/http_reason.h"

#include <cctype>
#include <string_view>

#include "util/ascii.h"
#include "util/errno_text.h"

namespace tarn::client {

namespace {

// libcurl's own detail when it wrote one, else its generic text. Its TLS
// texts start "SSL ..." or "SSL: ...", which the "tls: " before them says already.
std::string curlText(CURLcode rc, const char* errbuf) {
  std::string_view text = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc);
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
      // such as a refused tunnel ("CONNECT tunnel failed, response 407").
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

std::string readReason(CURLcode rc) {
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT: return "read body: timeout";
    case CURLE_PARTIAL_FILE: return "read body: connection closed before the end";
    default: return "read body: " + lowerFirst(curl_easy_strerror(rc));
  }
}

}  // namespace tarn::client
