// tarn-demo-platform: a small stateful stand-in for the Tarnelle platform, for
// demonstrations and benchmarks of tarn. It listens on loopback only and prints
// "listening on http://<host>:<port>" (https with --tls-cert) as its first line.

#include <httplib.h>
#include <malloc.h>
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
  std::string tlsCert, tlsKey, clientCA;
  demo::Timeline timeline;
  demo::RouteOptions routes;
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
    "                          [--restart-lag D] [--rate-limit N/s] [--flaky P] [--churn D]\n"
    "                          [--agent-delay D] [--agent-words N] [--failing-agent ID]\n"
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
    "  --fail-every N  every N-th workspace created ends failed instead of running\n"
    "Playing a platform in trouble (none of it by default):\n"
    "  --restart-lag D acknowledge a restart at once, but begin it only D later\n"
    "  --rate-limit N/s\n"
    "                  answer 429 with Retry-After past N requests in a second\n"
    "  --flaky P       fail a share P of the answers (0 to 1, or a percentage such as 20%),\n"
    "                  spread evenly, in turn as 502 Bad Gateway and as a reset connection\n"
    "  --churn D       every D, change something on its own: a workspace's or an agent's status,\n"
    "                  or a workspace comes or goes (the same changes in every run)\n"
    "Agents (by default they answer at once with a receipt of the message):\n"
    "  --agent-delay D think for D, give or take a quarter, before every answer\n"
    "  --agent-words N answer with N words, in paragraphs, as a model would\n"
    "  --failing-agent ID\n"
    "                  the agent ID answers every message with an error (repeatable)\n";

bool isLoopback(const std::string& host) {
  // rfind with position 0 can match only at the start, so this is a prefix test.
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// Reads a whole number from 0 to max. The entire text must be used up, so "80x" fails. out may be
// overwritten even when the answer is false: 70000 for a port is stored before it is found too
// large, so callers must not go on with it.
bool parseCount(std::string_view text, int& out, int max) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && out >= 0 && out <= max;
}

bool parseDuration(std::string_view text, std::chrono::milliseconds& out) {
  tarn::Result<std::chrono::milliseconds> d = tarn::parseDuration(text);
  if (!d) return false;
  out = *d;
  return true;
}

// "20/s" or "20": at least one request a second.
bool parseRate(std::string_view text, int& out) {
  if (text.ends_with("/s")) text.remove_suffix(2);
  return parseCount(text, out, 1000000) && out > 0;
}

// "0.2" or "20%".
bool parseShare(std::string_view text, double& out) {
  const bool percent = text.ends_with('%');
  if (percent) text.remove_suffix(1);
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  if (percent) out /= 100;
  return out >= 0 && out <= 1;
}

constexpr std::string_view kWithValues[] = {
    "--host",        "--port",        "--workspaces",   "--agents",     "--latency",        "--jitter",
    "--token",       "--tls-cert",    "--tls-key",      "--client-ca",  "--provision-time", "--restart-time",
    "--delete-time", "--fail-every",  "--restart-lag",  "--rate-limit", "--flaky",          "--churn",
    "--agent-delay", "--agent-words", "--failing-agent"};

// Sets the option `name`, one of those with values, to `value`; false when the
// value is not of its kind.
bool setOption(Options& o, std::string_view name, std::string_view value) {
  demo::Timeline& t = o.timeline;
  demo::RouteOptions& r = o.routes;
  const std::pair<std::string_view, std::chrono::milliseconds*> durations[] = {
      {"--provision-time", &t.provisioning},
      {"--restart-time", &t.restarting},
      {"--delete-time", &t.deleting},
      {"--restart-lag", &t.restartLag},
      {"--churn", &t.churn},
      {"--agent-delay", &r.agents.thinking}};
  for (const auto& [option, into] : durations) {
    if (name == option) return parseDuration(value, *into);
  }
  if (name == "--host") {
    o.host = value;
    return isLoopback(o.host);
  }
  if (name == "--port") return parseCount(value, o.port, 65535);
  if (name == "--workspaces") return parseCount(value, o.workspaces, 10000000);
  if (name == "--agents") return parseCount(value, o.agents, 10000000);
  if (name == "--latency") return parseCount(value, r.latency.ms, 60000);
  if (name == "--jitter") return parseCount(value, r.latency.jitterMs, 60000);
  if (name == "--fail-every") return parseCount(value, t.failEvery, 1000000);
  if (name == "--rate-limit") return parseRate(value, r.trouble.perSecond);
  if (name == "--flaky") return parseShare(value, r.trouble.flaky);
  if (name == "--agent-words") return parseCount(value, r.agents.words, 100000);
  if (name == "--token" || name == "--failing-agent") {
    (name == "--token" ? r.tokens : r.agents.failing).emplace_back(value);
    return !value.empty();
  }
  if (name == "--tls-cert" || name == "--tls-key" || name == "--client-ca") {
    (name == "--tls-cert" ? o.tlsCert : name == "--tls-key" ? o.tlsKey : o.clientCA) = value;
    return true;
  }
  return false;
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
      o.routes.gzip = true;
      continue;
    }
    std::string_view name = arg.substr(0, arg.find('='));
    if (std::find(std::begin(kWithValues), std::end(kWithValues), name) == std::end(kWithValues)) {
      std::fprintf(stderr, "tarn-demo-platform: unknown option %s\n%s", argv[i], kUsage);
      return 2;
    }
    std::string_view value;
    if (name.size() < arg.size()) {
      value = arg.substr(name.size() + 1);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      std::fprintf(stderr, "tarn-demo-platform: %s needs a value\n%s", argv[i], kUsage);
      return 2;
    }
    if (!setOption(o, name, value)) {
      std::fprintf(stderr, "tarn-demo-platform: invalid value for %.*s: %.*s%s\n",
                   static_cast<int>(name.size()), name.data(), static_cast<int>(value.size()), value.data(),
                   name == "--host" ? " (loopback addresses only)" : "");
      return 2;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A list's answer is rebuilt on the worker that first asks for its new
  // version, and the last sender of the old one frees it. With its usual
  // moving threshold the allocator takes such blocks from the workers' own
  // arenas once one was freed, and keeps them there: with the state changing
  // under 64 clients at once, 8x the resident memory of the first answer stayed
  // after the load instead of 1.05x. Blocks this large always come from the
  // system and go back to it.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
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
  demo::addRoutes(server, state, std::move(o.routes));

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
