// tarn-demo-platform: a small stateful stand-in for the Tarnelle platform, for
// demonstrations and benchmarks of tarn. It listens on loopback only and prints
// "listening on http://<host>:<port>" (https with --tls-cert) as its first line.

#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "routes.h"
#include "state.h"
#include "util/duration.h"
#include "worker_pool.h"

namespace {

struct Options {
  std::string host = "127.0.0.1";
  int port = 8080;
  int workspaces = -1;  // -1: the friendly seed
  int agents = -1;
  bool gzip = false;
  demo::Latency latency;
  std::vector<std::string> tokens;
  std::string tlsCert, tlsKey, clientCA;
  demo::Timeline timeline;
};

// Each kept-alive connection holds a worker, and a delayed answer holds it
// longer: enough of them for a client with 64 requests in flight and more.
constexpr size_t kMostWorkers = 128;
// An idle platform keeps two; the others end after a few seconds without work.
constexpr size_t kLeastWorkers = 2;
constexpr std::chrono::seconds kWorkerLinger{5};

constexpr const char* kUsage =
    "usage: tarn-demo-platform [--port P] [--host H] [--workspaces N --agents M] [--gzip]\n"
    "                          [--latency MS [--jitter MS]]\n"
    "                          [--provision-time D] [--restart-time D] [--delete-time D] [--fail-every N]\n"
    "  --port P        port to listen on; 0 picks a free one (default 8080)\n"
    "  --host H        loopback address to listen on (default 127.0.0.1)\n"
    "  --workspaces N  seed N generated workspaces instead of the demo team\n"
    "  --agents M      seed M generated agents instead of the demo team\n"
    "  --gzip          compress answers for clients that accept gzip\n"
    "  --latency MS    hold every answer back MS milliseconds, as a platform far away would\n"
    "  --jitter MS     vary that delay by up to MS milliseconds either way\n"
    "  --token T       answer 401 unless \"Authorization: Bearer T\" comes along (repeatable)\n"
    "  --tls-cert F    serve https with the PEM certificate in F...\n"
    "  --tls-key F     ...and its PEM key in F\n"
    "  --client-ca F   over https, require a client certificate issued by a CA in the PEM file F\n"
    "  --provision-time D, --restart-time D, --delete-time D\n"
    "                  how long a created workspace is provisioning, a restarted one restarting,\n"
    "                  a deleted one deleting, as durations such as 3s or 500ms (default 3s, 2s, 1s)\n"
    "  --fail-every N  every N-th workspace created ends failed instead of running\n";

bool isLoopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

bool parseCount(std::string_view text, int& out, int max) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && out >= 0 && out <= max;
}

bool isTimelineOption(std::string_view name) {
  return name == "--provision-time" || name == "--restart-time" || name == "--delete-time" ||
         name == "--fail-every";
}

bool parseTimeline(std::string_view name, std::string_view value, demo::Timeline& t) {
  if (name == "--fail-every") return parseCount(value, t.failEvery, 1000000);
  tarn::Result<std::chrono::milliseconds> d = tarn::parseDuration(value);
  if (!d) return false;
  (name == "--provision-time" ? t.provisioning : name == "--restart-time" ? t.restarting : t.deleting) = *d;
  return true;
}

// Returns 0 to go on, otherwise the exit status.
int parseArgs(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return -1;
    }
    if (arg == "--gzip") {
      o.gzip = true;
      continue;
    }
    std::string_view name = arg.substr(0, arg.find('='));
    const std::string_view known[] = {"--host",   "--port",  "--workspaces", "--agents",  "--latency",
                                      "--jitter", "--token", "--tls-cert",   "--tls-key", "--client-ca"};
    if (std::find(std::begin(known), std::end(known), name) == std::end(known) && !isTimelineOption(name)) {
      std::fprintf(stderr, "tarn-demo-platform: unknown option %s\n%s", argv[i], kUsage);
      return 2;
    }
    std::string_view value;
    if (name.size() < arg.size()) {
      value = arg.substr(name.size() + 1);
      arg = name;
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      std::fprintf(stderr, "tarn-demo-platform: %s needs a value\n%s", argv[i], kUsage);
      return 2;
    }
    bool ok = true;
    if (arg == "--host") {
      o.host = value;
      ok = isLoopback(o.host);
    } else if (arg == "--port") {
      ok = parseCount(value, o.port, 65535);
    } else if (arg == "--workspaces") {
      ok = parseCount(value, o.workspaces, 10000000);
    } else if (arg == "--latency") {
      ok = parseCount(value, o.latency.ms, 60000);
    } else if (arg == "--jitter") {
      ok = parseCount(value, o.latency.jitterMs, 60000);
    } else if (arg == "--token") {
      o.tokens.emplace_back(value);
      ok = !value.empty();
    } else if (arg == "--tls-cert" || arg == "--tls-key" || arg == "--client-ca") {
      (arg == "--tls-cert" ? o.tlsCert : arg == "--tls-key" ? o.tlsKey : o.clientCA) = value;
    } else if (isTimelineOption(arg)) {
      ok = parseTimeline(arg, value, o.timeline);
    } else {
      ok = parseCount(value, o.agents, 10000000);
    }
    if (!ok) {
      std::fprintf(stderr, "tarn-demo-platform: invalid value for %.*s: %.*s%s\n",
                   static_cast<int>(arg.size()), arg.data(), static_cast<int>(value.size()), value.data(),
                   arg == "--host" ? " (loopback addresses only)" : "");
      return 2;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (int rc = parseArgs(argc, argv, o)) return rc < 0 ? 0 : rc;
  if (o.tlsCert.empty() != o.tlsKey.empty() || (!o.clientCA.empty() && o.tlsCert.empty())) {
    std::fprintf(stderr,
                 "tarn-demo-platform: --tls-cert and --tls-key go together, and --client-ca needs them\n%s",
                 kUsage);
    return 2;
  }

  bool generated = o.workspaces >= 0 || o.agents >= 0;
  demo::State state(generated ? demo::generatedSeed(std::max(o.workspaces, 0), std::max(o.agents, 0))
                              : demo::friendlySeed(),
                    o.timeline);

  const bool tls = !o.tlsCert.empty();
  std::unique_ptr<httplib::Server> serving;
  if (tls) {
    auto secure = std::make_unique<httplib::SSLServer>(o.tlsCert.c_str(), o.tlsKey.c_str(),
                                                       o.clientCA.empty() ? nullptr : o.clientCA.c_str());
    if (!secure->is_valid()) {
      std::fprintf(stderr, "tarn-demo-platform: cannot use the certificate, key or client CA files\n");
      return 1;
    }
    serving = std::move(secure);
  } else {
    serving = std::make_unique<httplib::Server>();
  }
  httplib::Server& server = *serving;
  server.set_tcp_nodelay(true);
  // tarn keeps one connection for a whole run; let it.
  server.set_keep_alive_max_count(1000000);
  server.set_keep_alive_timeout(30);
  server.new_task_queue = [] { return new demo::WorkerPool(kLeastWorkers, kMostWorkers, kWorkerLinger); };
  demo::addRoutes(server, state, "1.0.0-demo", o.gzip, o.latency, o.tokens);

  // The server library listens with a queue of 5 pending connections: a client
  // opening dozens at once would see most of them dropped and retried a second
  // later. Its socket is caught at creation so the queue can be widened.
  int listenFd = -1;
  server.set_socket_options([&listenFd](socket_t sock) {
    httplib::default_socket_options(sock);
    listenFd = sock;
  });
  int port = o.port == 0 ? server.bind_to_any_port(o.host)
                         : (server.bind_to_port(o.host, o.port) ? o.port : -1);
  if (port < 0 || ::listen(listenFd, SOMAXCONN) != 0) {
    std::fprintf(stderr, "tarn-demo-platform: cannot listen on %s port %d\n", o.host.c_str(), o.port);
    return 1;
  }

  // Stop cleanly on SIGINT and SIGTERM: the signals are taken by a thread of their
  // own, which may call into the server, as a signal handler may not.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread stopper([&] {
    int sig = 0;
    sigwait(&signals, &sig);
    server.stop();
  });
  stopper.detach();

  std::string shown = o.host.find(':') != std::string::npos ? "[" + o.host + "]" : o.host;
  std::printf("listening on %s://%s:%d\n", tls ? "https" : "http", shown.c_str(), port);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
