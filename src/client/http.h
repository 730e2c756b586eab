#pragma once
// The one HTTP exchange that every request of the program goes through, so the
// wire behaviour and the wording of transport failures live in one place.
//
// On the wire: no Accept header; "Accept-Encoding: gzip", and one gzip layer
// undone under a ceiling (see http_body.h); "User-Agent: tarn/<version>"; a body (even an empty one) goes
// with "Content-Type: application/json" and its exact length; a POST without a
// body declares "Content-Length: 0" and no content type; no "Expect". Redirects
// 301/302/303/307/308 with a location are followed here, at most 10 requests in
// a row and never from https to http; 301-303 turn any method but GET and HEAD
// into a GET without body. The bodies of all responses in flight together stay
// under the ceiling.
// Proxies, trusted roots and the body ceiling are the session's settings (see
// session.h, proxy.h, tls.h). http and https only; HTTP/1.1 for http, HTTP/2
// offered over TLS; TLS always verified. Every exchange of a session shares
// one pool of keep-alive connections. Exchanges run on one thread, one at a
// time unless asked for many at once (`exchangeEach`); both take exactly the
// same steps on the wire.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "client/session.h"
#include "text/redact.h"
#include "util/error.h"
#include "util/padded_bytes.h"
#include "util/sink.h"

namespace tarn::client {

// The settings of one HTTP client. Clients differ only in these; the
// connections are the session's.
struct HttpClient {
  // For the whole exchange: connecting, every redirect, the head and the body.
  std::chrono::milliseconds timeout{std::chrono::seconds(30)};
  // For a TLS handshake, from the moment the TCP connection stands.
  std::chrono::milliseconds tlsHandshakeTimeout{std::chrono::seconds(10)};
};

struct HttpRequest {
  std::string method;               // "GET", "POST", "DELETE", ...
  std::string url;                  // complete, as the caller joined it; messages show it
  std::optional<std::string> body;  // sent as JSON when present, even empty
  // The same URL as it goes on the wire, when that differs: identifiers
  // percent-encoded (see path.h). Empty: `url` itself.
  std::string sentURL = {};
  // Keep the final response head's lines in `HttpResponse::head`.
  bool keepHead = false;
  // Takes the body of a 2xx answer as it arrives (see BodyReader); the
  // response's body is then what it left.
  BodyReader* reader = nullptr;
};

// Free capacity kept after a response body, so that the decoder, which reads a
// little past the end, can work on the body where it lies.
inline constexpr size_t responsePadding = PaddedBytes::padding;

struct HttpResponse {
  int status = 0;
  // At least `responsePadding` bytes of spare capacity after the bytes. With
  // a reader, only the bytes it did not take.
  std::string body;
  // The body was cut short ("read body: ..."); `body` holds what arrived.
  Status readFailure;
  // When asked for: the final head's status line and fields as they came, each
  // line ending in "\n" (without its "\r"), the blank line left out.
  std::string head;
};

// Why `request` cannot make a request at all, if it cannot; nothing would be
// sent: `parse "<url>": <reason>`.
Status requestFault(Session& session, const HttpRequest& request);
// Why `request` may not be sent as it is (a token over plain HTTP), if it may
// not; nothing would be.
// Callers that word these apart from a failed send ask before the exchange,
// which fails with the same text.
Status sendRefusal(Session& session, const HttpRequest& request);

// The response, or why none came back: `Get "<url>": connection refused` and
// the like; a connection that broke or closed before the answer fails as
// `Error::transient`.
Result<HttpResponse> exchange(Session& session, const HttpClient& client, HttpRequest request);

using RequestAt = std::function<HttpRequest(size_t index)>;
// `localShortage`: the send failed for want of something of this process's own
// (a free descriptor, memory), not because of the server: worth trying again
// once other exchanges have given theirs back.
using OutcomeAt = std::function<void(size_t index, Result<HttpResponse> outcome, bool localShortage)>;

// The exchanges of requests 0 to count-1, at most `parallel` of them in flight
// at once, each made when a place frees and timed from then by the client's
// budget. `done` receives every outcome with its request's index, as each one
// settles: in index order when `parallel` is 1, otherwise as the answers come.
// Over HTTP/2 the requests to one server share a connection as streams; over
// HTTP/1.1 up to `parallel` keep-alive connections are opened and reused.
// An exchange started from `done`, while the session's handles carry these,
// is refused: each of its requests fails without being sent.
void exchangeEach(Session& session, const HttpClient& client, size_t count, const RequestAt& requestAt,
                  int parallel, const OutcomeAt& done);

// Why `token` cannot go in the Authorization header, if it cannot: it is not
// one word of visible characters (a line break in it would add a header of
// its own). `origin` says where it came from, as `Credentials::tokenOrigin`.
Status tokenFault(std::string_view token, std::string_view origin);

// Whether the two URLs have one origin: the same scheme, host and port, a
// scheme's default port counted as given. A URL that makes no request has none.
bool sameOrigin(Session& session, const std::string& a, const std::string& b);

// The URL as messages show it, without its password.
using text::redactedURL;

}  // namespace tarn::client
