#include "client/http.h"

#include <curl/curl.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <vector>

#include "client/http_body.h"
#include "client/http_reason.h"
#include "client/http_url.h"
#include "client/proxy.h"
#include "client/tls.h"
#include "text/quote.h"
#include "text/terminal.h"
#include "util/ascii.h"
#include "util/caught.h"
#include "util/descriptors.h"
#include "util/errno_text.h"

namespace tarn::client {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds connectTimeout{30000};
constexpr long idleConnectionSeconds = 90;
constexpr long idleConnections = 100;
constexpr int maxRequests = 10;

void trace(Session& session, std::string_view method, std::string_view url, std::string_view outcome,
           Clock::time_point started) {
  Sink* sink = session.trace();
  if (sink == nullptr) return;
  auto ms = std::chrono::duration_cast<milliseconds>(Clock::now() - started).count();
  std::string line = "DEBUG " + std::string(method) + " " + redactedURL(url) + ": " + std::string(outcome) +
                     ", " + std::to_string(ms) + " ms";
  // A redirect's location and a server's reason are the platform's text.
  if (sink->terminal()) line = text::terminalText(line);
  (void)sink->write(line + "\n");
}

// The TLS facts of a connection the request opened, one line each.
void traceTls(Session& session, const RequestURL& url, const TlsWatch& tls, CURLcode rc) {
  Sink* sink = session.trace();
  if (sink == nullptr) return;
  std::vector<std::string> facts = tls.traceFacts(rc);
  std::string host = url.host.find(':') == std::string::npos ? url.host : "[" + url.host + "]";
  for (const std::string& fact : facts) {
    // A certificate's names are the server's text.
    std::string line = "DEBUG TLS " + host + ":" + std::to_string(url.port) + ": " + fact;
    (void)sink->write((sink->terminal() ? text::terminalText(line) : line) + "\n");
  }
}

// What arrives for one request.
struct Hop {
  CURL* easy = nullptr;
  Caught* caught = nullptr;  // the transfer's, for what the callbacks throw
  bool headDone = false;
  ResponseBody body;
  bool keepHead = false;
  std::string head;
};

// A field of the latest head as libcurl keeps it, its lines' values joined by
// commas as one line would carry them; "" when it has none. Only the head's own
// fields count: not those of an interim 1xx answer, a proxy's CONNECT answer or
// a trailer. Request -1 is the latest; each hop is a transfer of its own, since
// redirects are followed here, so it is the hop's only one.
std::string fieldValue(CURL* h, const char* name) {
  std::string value;
  curl_header* field = nullptr;
  for (size_t i = 0; curl_easy_header(h, name, i, CURLH_HEADER, -1, &field) == CURLHE_OK; ++i) {
    if (i > 0) value += ',';
    value += field->value;
  }
  return value;
}

// A status line starts a head of its own: an interim one's lines give way to it.
void keepHeadLine(std::string& head, std::string_view line) {
  if (line.starts_with("HTTP/")) head.clear();
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  head.append(line);
  head += '\n';
}

// libcurl keeps every head's fields for curl_easy_header, but tells that a head
// is complete only by passing its blank line here; that moment is what this
// callback is for, and, when the caller shows the head, its lines as they came.
// An interim (1xx) head is followed by another; whatever comes after the final
// head (trailers) is not the head's.
size_t onHeader(char* data, size_t size, size_t count, void* user) noexcept {
  Hop& hop = *static_cast<Hop*>(user);
  return hop.caught->call(size_t{0}, [&] {
    std::string_view line(data, size * count);
    if (hop.headDone) return line.size();
    if (line != "\r\n" && line != "\n") {
      if (hop.keepHead) keepHeadLine(hop.head, line);
      return line.size();
    }
    long status = 0;
    curl_easy_getinfo(hop.easy, CURLINFO_RESPONSE_CODE, &status);
    hop.headDone = status >= 200;
    bool accepted = hop.body.headEnd(static_cast<int>(status), fieldValue(hop.easy, "Content-Encoding"),
                                     fieldValue(hop.easy, "Content-Length"));
    return accepted ? line.size() : 0;
  });
}

size_t onBody(char* data, size_t size, size_t count, void* user) noexcept {
  Hop& hop = *static_cast<Hop*>(user);
  size_t len = size * count;
  return hop.caught->call(size_t{0}, [&] { return hop.body.append(std::string_view(data, len)) ? len : 0; });
}

std::string methodWord(std::string_view method) {
  std::string word = asciiLower(method);
  if (!word.empty()) word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
  return word;
}

// Times a TLS handshake, which libcurl counts only as part of connecting: from
// the moment one of the request's sockets stands connected until libcurl
// reports the connection ready.
struct HandshakeWatch {
  CURL* handle;
  Caught* caught;  // the transfer's, for what the callbacks throw
  milliseconds limit;
  std::vector<curl_socket_t> sockets;
  std::optional<Clock::time_point> connectedAt;
  bool expired = false;
  // Why the last socket could not be made, when it could not.
  int socketErrno = 0;
};

curl_socket_t onOpenSocket(void* user, curlsocktype, curl_sockaddr* addr) noexcept {
  auto& w = *static_cast<HandshakeWatch*>(user);
  return w.caught->call(CURL_SOCKET_BAD, [&] {
    w.sockets.reserve(w.sockets.size() + 1);  // room first, so that no socket is made and lost
    curl_socket_t fd = ::socket(addr->family, addr->socktype | SOCK_CLOEXEC, addr->protocol);
    if (fd != CURL_SOCKET_BAD)
      w.sockets.push_back(fd);
    else
      w.socketErrno = errno;
    return fd;
  });
}

bool isShortage(int err) { return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM; }

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
  HandshakeWatch& w = *static_cast<HandshakeWatch*>(user);
  curl_off_t connected = 0;
  curl_easy_getinfo(w.handle, CURLINFO_CONNECT_TIME_T, &connected);
  if (connected != 0 || w.sockets.empty()) return 0;  // ready, or a reused connection
  if (!w.connectedAt) {
    for (curl_socket_t fd : w.sockets) {
      sockaddr_storage peer;
      socklen_t len = sizeof peer;
      if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0) {
        w.connectedAt = Clock::now();
        break;
      }
    }
    return 0;
  }
  w.expired = Clock::now() - *w.connectedAt > w.limit;
  return w.expired ? 1 : 0;
}

struct Wire {
  std::string method;
  std::optional<std::string> body;
};

struct HeaderList {
  curl_slist* list = nullptr;
  HeaderList(bool json, const std::string& token) {
    // libcurl's "Accept: */*" and "Expect: 100-continue" are not ours to send; a
    // bodiless POST must not claim the form content type libcurl gives it.
    list = curl_slist_append(list, "Accept:");
    list = curl_slist_append(list, "Expect:");
    list = curl_slist_append(list, json ? "Content-Type: application/json" : "Content-Type:");
    if (!token.empty()) list = curl_slist_append(list, ("Authorization: Bearer " + token).c_str());
  }
  ~HeaderList() { curl_slist_free_all(list); }
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
};

void setMethod(CURL* h, const Wire& wire) {
  if (wire.body || wire.method == "POST") {
    // POSTFIELDS with an explicit size: the exact Content-Length, zero included.
    std::string_view body = wire.body ? std::string_view(*wire.body) : std::string_view();
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.empty() ? "" : body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    if (wire.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, wire.method.c_str());
  } else if (wire.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (wire.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, wire.method.c_str());
  }
}

// One request from its first hop to its outcome, through its redirects. A
// request performed alone and one of many performed at once take the same
// steps: `start` configures an easy handle for the next hop, libcurl performs
// it, `finish` turns the finished hop into the outcome or the next hop. What
// the handle points to lives here, so a transfer stays where it was made.
// Why a request for `url` may not go with these credentials.
Status refusal(const Credentials& credentials, const RequestURL& url) {
  if (credentials.unusable.failed()) return credentials.unusable;
  if (Status bad = tokenFault(credentials.token, credentials.tokenOrigin); bad.failed()) return bad;
  if (!credentials.token.empty() && url.scheme == "http" && !isLoopbackHost(url.host))
    return Error("refusing to send the token over plain HTTP to " + url.host + "; use https");
  return {};
}

class Transfer {
 public:
  // The request's body is taken, not copied: a large one is held once.
  Transfer(Session& session, const HttpClient& client, HttpRequest request);
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Configures `h` for the next hop; false once the outcome is settled.
  bool start(CURL* h);
  // Takes the result of the hop `start` configured `h` for.
  void finish(CURL* h, CURLcode rc);
  // Gives the hop `h` carries up: the request fails with "abandoned".
  void abandon(CURL* h) {
    finish(h, CURLE_ABORTED_BY_CALLBACK);
    fail(where_, "abandoned");
  }
  Result<HttpResponse> take() { return std::move(out_); }
  bool localShortage() const { return localShortage_; }
  // Throws what a callback of this transfer caught, if one did: called once
  // libcurl has returned.
  void rethrowCaught() {
    caught_.rethrow();
    tls_.rethrowCaught();
  }

 private:
  void fail(const std::string& where, const std::string& reason, bool transient = false);

  Session& session_;
  HttpClient client_;
  RequestURL url_;
  RequestURL origin_;  // the first hop's: only its scheme, host and port get the token
  std::string verb_;
  Wire wire_;
  std::string where_;
  bool keepHead_;
  BodyReader* reader_;
  Clock::time_point started_;
  Clock::time_point deadline_;
  size_t ceiling_ = defaultBodyCeiling;
  int sent_ = 0;
  bool done_ = false;
  Caught caught_;
  Hop hop_;
  std::optional<HeaderList> headers_;
  std::string proxy_;
  HandshakeWatch watch_{nullptr, &caught_, {}, {}, std::nullopt};
  TlsWatch tls_;
  char errbuf_[CURL_ERROR_SIZE] = {};
  Result<HttpResponse> out_ = HttpResponse{};
  bool localShortage_ = false;
};

Transfer::Transfer(Session& session, const HttpClient& client, HttpRequest request)
    : session_(session),
      client_(client),
      url_(prepareURL(request.sentURL.empty() ? request.url : request.sentURL, request.url)),
      verb_(methodWord(request.method)),
      wire_{request.method, std::move(request.body)},
      where_(request.url),
      keepHead_(request.keepHead),
      reader_(request.reader) {
  if (url_.buildFailure.failed()) {
    out_ = std::move(*url_.buildFailure);
    done_ = true;
    return;
  }
  origin_ = url_;
  if (Status refused = refusal(session_.settings.credentials, url_); refused.failed()) {
    out_ = std::move(*refused);
    done_ = true;
    return;
  }
  started_ = Clock::now();
  const Result<size_t>& ceiling = session_.settings.bodyCeiling;
  if (!url_.sendReason.empty())
    fail(where_, url_.sendReason);
  else if (!ceiling)
    fail(where_, ceiling.error().message());
  else if (!session_.settings.trust.refusal.empty())
    fail(where_, session_.settings.trust.refusal);
  else
    ceiling_ = *ceiling;
  deadline_ = Clock::now() + client_.timeout;
}

void Transfer::fail(const std::string& where, const std::string& reason, bool transient) {
  trace(session_, wire_.method, where, reason, started_);
  Error failed(verb_ + " " + text::quote(redactedURL(where)) + ": " + reason);
  if (transient) failed.markTransient();
  out_ = std::move(failed);
  done_ = true;
}

bool Transfer::start(CURL* h) {
  if (done_) return false;
  if (h == nullptr) {
    fail(where_, "cannot start the HTTP client");
    localShortage_ = true;
    return false;
  }
  ++sent_;
  // Rounded up: a budget cut to whole milliseconds the other way would end the
  // request before its deadline, and a caller who set that deadline would see
  // it still ahead.
  auto remaining = std::chrono::ceil<milliseconds>(deadline_ - Clock::now());
  if (remaining.count() <= 0) {
    fail(where_, "timeout awaiting response headers");
    return false;
  }
  hop_ = Hop{
      h,         &caught_,
      false,     ResponseBody(ceiling_, responsePadding, deadline_, &session_.bodyBytesInFlight, reader_),
      keepHead_, {}};
  curl_easy_reset(h);
  const TransportSettings& settings = session_.settings;
  const bool sameOrigin = url_.scheme == origin_.scheme && url_.host == origin_.host &&
                          url_.port == origin_.port;
  headers_.emplace(wire_.body.has_value(), sameOrigin ? settings.credentials.token : std::string());
  proxy_ = chooseProxy(settings.proxies, url_.scheme, url_.host, url_.port, settings.ownHost);

  curl_easy_setopt(h, CURLOPT_URL, url_.text.c_str());
  curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // A resolver that never answers is left behind when the budget ends,
  // rather than waited for.
  curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION,
                   url_.scheme == "https" ? CURL_HTTP_VERSION_2TLS : CURL_HTTP_VERSION_1_1);
  // Requests started together wait for the first connection to tell whether it
  // multiplexes, instead of each opening one of its own.
  curl_easy_setopt(h, CURLOPT_PIPEWAIT, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_PROXY, proxy_.c_str());
  curl_easy_setopt(h, CURLOPT_NOPROXY, "");
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, session_.userAgent.c_str());
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
  // The body is inflated here, under the ceiling and the deadline (http_body.h).
  curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers_->list);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::min(remaining, connectTimeout).count()));
  curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, idleConnectionSeconds);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf_);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &hop_);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  // A list read as it arrives comes in large reads: fewer pieces, each read
  // and decoded with fewer calls into the system. Other answers are small,
  // and many may be in flight, each with its buffer.
  if (reader_) curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 512L * 1024);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &hop_);
  setMethod(h, wire_);
  TlsTrust trust = settings.trust;
  const Credentials& credentials = settings.credentials;
  if (!credentials.caFile.empty()) {
    trust.file = credentials.caFile;
    trust.fileSetting = "ca_file";
  }
  tls_.attach(h, std::move(trust), proxy_);
  // Like the token, the client certificate is for the first hop's origin alone:
  // a redirect elsewhere is followed without it.
  if (!credentials.clientCert.empty() && sameOrigin) {
    curl_easy_setopt(h, CURLOPT_SSLCERT, credentials.clientCert.c_str());
    curl_easy_setopt(h, CURLOPT_SSLCERTTYPE, "PEM");
    curl_easy_setopt(h, CURLOPT_SSLKEY, credentials.clientKey.c_str());
    curl_easy_setopt(h, CURLOPT_SSLKEYTYPE, "PEM");
  }
  watch_ = HandshakeWatch{h, &caught_, client_.tlsHandshakeTimeout, {}, std::nullopt};
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, onOpenSocket);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &watch_);
  if (url_.scheme == "https") {
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &watch_);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  }
  errbuf_[0] = '\0';
  return true;
}

bool isFollowed(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void Transfer::finish(CURL* h, CURLcode rc) {
  // Nothing of this hop may outlive it in the handle.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, nullptr);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, nullptr);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 1L);
  TlsWatch::detach(h);
  traceTls(session_, url_, tls_, rc);
  if (watch_.expired)
    return fail(where_, "tls: handshake timeout" + unfinishedHandshake(proxy_, std::nullopt));
  if (!hop_.body.refusal.empty()) return fail(where_, hop_.body.refusal);
  if (rc != CURLE_OK && !hop_.headDone) {
    localShortage_ = rc == CURLE_OUT_OF_MEMORY || isShortage(watch_.socketErrno);
    if (isShortage(watch_.socketErrno))
      return fail(where_, "socket: " + errnoText(watch_.socketErrno) + descriptorLimit(watch_.socketErrno));
    // A connection that broke or closed without an answer may well carry the next one.
    const bool broke = rc == CURLE_SEND_ERROR || rc == CURLE_RECV_ERROR || rc == CURLE_GOT_NOTHING;
    // The budget ran out before a connection this hop opened stood: in
    // connecting, or with the socket connected, in the TLS handshake.
    curl_off_t connected = 0;
    curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connected);
    if (rc == CURLE_OPERATION_TIMEDOUT && connected == 0 && !watch_.sockets.empty() &&
        !std::string_view(errbuf_).starts_with("Resolving")) {
      if (watch_.connectedAt)
        return fail(where_, "tls: handshake timeout" + unfinishedHandshake(proxy_, client_.timeout));
      return fail(where_, "timeout connecting" + budgetSpent(client_.timeout));
    }
    return fail(where_,
                sendReason(h, rc, errbuf_, !proxy_.empty()) + tls_.failureDetail(rc) +
                    schemeAdvice(url_.scheme, rc, errbuf_, !proxy_.empty()),
                broke);
  }

  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  trace(session_, wire_.method, where_,
        "HTTP " + std::to_string(status) + ", " + std::to_string(hop_.body.size()) + " bytes", started_);
  started_ = Clock::now();
  char* location = nullptr;
  curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
  if (isFollowed(status) && location != nullptr && *location != '\0') {
    where_ = location;
    if (sent_ == maxRequests)
      return fail(where_, "stopped after " + std::to_string(maxRequests) + " redirects");
    const bool wasTls = url_.scheme == "https";
    url_ = prepareURL(where_);
    if (url_.buildFailure.failed()) return fail(where_, url_.buildFailure->message());
    if (!url_.sendReason.empty()) return fail(where_, url_.sendReason);
    // The request and its body went over TLS: they never go again in clear text.
    if (wasTls && url_.scheme != "https") return fail(where_, "refused a redirect from https to http");
    if (status <= 303 && wire_.method != "GET" && wire_.method != "HEAD") wire_ = Wire{"GET", std::nullopt};
    return;
  }

  out_->status = static_cast<int>(status);
  hop_.body.finish(rc == CURLE_OK);
  if (!hop_.body.cut.empty())
    out_->readFailure = Error(hop_.body.cut);
  else if (rc != CURLE_OK)
    out_->readFailure = Error(readReason(rc));
  out_->body = std::move(hop_.body.bytes);
  out_->head = std::move(hop_.head);
  done_ = true;
}

}  // namespace

namespace {

// Makes libcurl's multi handle. It opens a pair of descriptors for waking its
// poll from another thread, which nothing here does; a run that may open
// only a few more needs them for its connection, so there the pair is made to
// fail (libcurl goes on without it) by a limit of none for that moment.
template <class Make>
auto withoutWakeupWhenShort(Make make) {
  rlimit limit{};
  if (freeDescriptors() >= 3 || ::getrlimit(RLIMIT_NOFILE, &limit) != 0) return make();
  rlimit none = limit;
  none.rlim_cur = 0;
  const bool lowered = ::setrlimit(RLIMIT_NOFILE, &none) == 0;
  auto made = make();
  if (lowered) ::setrlimit(RLIMIT_NOFILE, &limit);
  return made;
}

}  // namespace

// A session's libcurl state. Every transfer runs on the one multi handle, whose
// connection and DNS caches all requests of a run share; easy handles are kept
// for reuse, each with its TLS sessions.
struct Session::Handles {
  CURLM* multi = nullptr;
  std::vector<CURL*> idle;
  // While an exchange runs on the handles; another may not start then.
  bool busy = false;
  Handles() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi = withoutWakeupWhenShort([] { return curl_multi_init(); });
    if (multi != nullptr) curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, idleConnections);
  }
  ~Handles() {
    for (CURL* easy : idle) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
    curl_global_cleanup();
  }
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;

  // Null when libcurl cannot make one.
  CURL* take() {
    if (multi == nullptr) return nullptr;
    if (idle.empty()) return curl_easy_init();
    CURL* easy = idle.back();
    idle.pop_back();
    return easy;
  }
  // Never throws: a handle there is no room to keep is let go.
  void give(CURL* easy) noexcept {
    if (easy == nullptr) return;
    try {
      idle.push_back(easy);
    } catch (...) {
      curl_easy_cleanup(easy);
    }
  }
};

Session::Session(TransportSettings s) : settings(std::move(s)) {}
Session::~Session() = default;

void Session::setTrace(Sink* sink, std::string opening) {
  trace_ = sink;
  traceOpening_ = std::move(opening);
}

Sink* Session::trace() {
  if (trace_ != nullptr && !traceOpening_.empty()) {
    (void)trace_->write(traceOpening_);
    traceOpening_.clear();
  }
  return trace_;
}

Session::Handles& Session::handles() {
  if (!handles_) handles_ = std::make_unique<Handles>();
  return *handles_;
}

namespace {

// One easy handle and the transfer it carries, if any.
struct Lane {
  CURL* easy = nullptr;
  std::unique_ptr<Transfer> transfer;
  size_t index = 0;
};

}  // namespace

void exchangeEach(Session& session, const HttpClient& client, size_t count, const RequestAt& requestAt,
                  int parallel, const OutcomeAt& done) {
  // libcurl is set up before its URL parser is first used.
  Session::Handles& s = session.handles();
  if (s.busy) {
    for (size_t i = 0; i < count; ++i) {
      done(i, Error("an exchange cannot start while another runs"), false);
    }
    return;
  }
  std::vector<Lane> lanes(std::min(count, static_cast<size_t>(std::max(parallel, 1))));
  // However the exchange ends, what a callback caught thrown through it
  // included, the handles go back idle, pointing at nothing of its transfers,
  // and another exchange may start.
  struct Release {
    Session::Handles& s;
    std::vector<Lane>& lanes;
    ~Release() {
      for (Lane& lane : lanes) {
        if (lane.easy == nullptr) continue;
        if (lane.transfer) {
          curl_multi_remove_handle(s.multi, lane.easy);
          curl_easy_reset(lane.easy);
        }
        s.give(lane.easy);
      }
      s.busy = false;
    }
  } release{s, lanes};
  s.busy = true;
  for (Lane& lane : lanes) lane.easy = s.take();
  size_t next = 0;
  // Once the multi handle fails, every request still open fails without a hop.
  bool broken = false;

  // Puts the lane's next hop on the multi handle, settling the requests that
  // end before one; false when the lane has nothing left to carry.
  auto launch = [&](Lane& lane) {
    for (;;) {
      if (!lane.transfer) {
        if (next == count) return false;
        lane.index = next++;
        lane.transfer = std::make_unique<Transfer>(session, client, requestAt(lane.index));
      }
      if (lane.transfer->start(broken ? nullptr : lane.easy)) {
        curl_easy_setopt(lane.easy, CURLOPT_PRIVATE, &lane);
        if (curl_multi_add_handle(s.multi, lane.easy) == CURLM_OK) return true;
        lane.transfer->finish(lane.easy, CURLE_FAILED_INIT);
        continue;
      }
      done(lane.index, lane.transfer->take(), lane.transfer->localShortage());
      lane.transfer.reset();
    }
  };

  size_t busy = 0;
  for (Lane& lane : lanes) busy += launch(lane) ? 1 : 0;
  while (busy > 0) {
    int running = 0;
    CURLMcode mc = curl_multi_perform(s.multi, &running);
    for (Lane& lane : lanes)
      if (lane.transfer) lane.transfer->rethrowCaught();
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(s.multi, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      CURL* easy = msg->easy_handle;
      CURLcode rc = msg->data.result;
      Lane* lane = nullptr;
      curl_easy_getinfo(easy, CURLINFO_PRIVATE, &lane);
      curl_multi_remove_handle(s.multi, easy);
      lane->transfer->finish(easy, rc);
      if (!launch(*lane)) --busy;
    }
    if (busy > 0 && mc == CURLM_OK && session.whileWaiting && !session.whileWaiting()) {
      for (Lane& lane : lanes) {
        if (!lane.transfer) continue;
        curl_multi_remove_handle(s.multi, lane.easy);
        lane.transfer->abandon(lane.easy);
        done(lane.index, lane.transfer->take(), false);
        lane.transfer.reset();
      }
      for (; next < count; ++next) done(next, Error("abandoned"), false);
      break;
    }
    // A signal cuts the wait short, so that `whileWaiting` hears of it at once.
    if (busy > 0 && mc == CURLM_OK)
      mc = curl_multi_poll(s.multi, nullptr, 0, session.whileWaiting ? 100 : 1000, nullptr);
    if (mc != CURLM_OK) {
      broken = true;
      for (Lane& lane : lanes) {
        if (!lane.transfer) continue;
        curl_multi_remove_handle(s.multi, lane.easy);
        lane.transfer->finish(lane.easy, CURLE_FAILED_INIT);
        launch(lane);
      }
      busy = 0;
    }
  }
}

bool sameOrigin(Session& session, const std::string& a, const std::string& b) {
  (void)session.handles();  // libcurl is set up before its URL parser is first used
  RequestURL x = prepareURL(a), y = prepareURL(b);
  auto usable = [](const RequestURL& u) { return !u.buildFailure.failed() && u.sendReason.empty(); };
  return usable(x) && usable(y) && x.scheme == y.scheme && x.host == y.host && x.port == y.port;
}

namespace {

RequestURL prepared(Session& session, const HttpRequest& request) {
  (void)session.handles();  // libcurl is set up before its URL parser is first used
  return prepareURL(request.sentURL.empty() ? request.url : request.sentURL, request.url);
}

}  // namespace

Status tokenFault(std::string_view token, std::string_view origin) {
  for (unsigned char c : token) {
    if (c > ' ' && c != 0x7f) continue;
    std::string what = c == '\r'   ? "a carriage return"
                       : c == '\n' ? "a line feed"
                       : c == '\0' ? "a NUL byte"
                       : c == ' '  ? "a blank"
                       : c == '\t'
                           ? "a tab"
                           : "the control character " + text::quote(std::string(1, static_cast<char>(c)));
    return Error("the token " + std::string(origin) + (origin.empty() ? "" : " ") + "holds " + what +
                 "; a token is one word of visible characters");
  }
  return {};
}

Status requestFault(Session& session, const HttpRequest& request) {
  return prepared(session, request).buildFailure;
}

Status sendRefusal(Session& session, const HttpRequest& request) {
  RequestURL url = prepared(session, request);
  return url.buildFailure.failed() ? Status() : refusal(session.settings.credentials, url);
}

Result<HttpResponse> exchange(Session& session, const HttpClient& client, HttpRequest request) {
  Result<HttpResponse> out = HttpResponse{};
  // Asked for once: the request, its body with it, moves on to its transfer.
  exchangeEach(
      session, client, 1, [&](size_t) { return std::move(request); }, 1,
      [&](size_t, Result<HttpResponse> o, bool) { out = std::move(o); });
  return out;
}

}  // namespace tarn::client
