// Decoding a large workspace list into records, and encoding it back, as
// `tarn workspace list -o json` does with a big platform.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <string>

#include "client/decode.h"
#include "client/encode.h"
#include "text/json_writer.h"

namespace {

using tarn::client::List;
using tarn::client::Workspace;

constexpr int kWorkspaces = 100000;

List<Workspace> makeWorkspaces() {
  static const char* const statuses[] = {"running", "stopped", "provisioning", "failed"};
  static const char* const roles[] = {"researcher", "reviewer", "planner", "engineer", "writer"};
  static const char* const runtimes[] = {"claude-code", "deepagents", "langgraph", "crewai"};
  List<Workspace> list;
  list.items.reserve(kWorkspaces);
  char buf[96];
  for (int i = 0; i < kWorkspaces; ++i) {
    Workspace& w = list.items.emplace_back();
    std::snprintf(buf, sizeof buf, "ws-%08d", i);
    w.ID = buf;
    std::snprintf(buf, sizeof buf, "research-ws-%06d", i);
    w.Name = buf;
    w.Status = statuses[i % 4];
    w.Role = roles[i % 5];
    if (i % 10 != 0) {
      std::snprintf(buf, sizeof buf, "ws-%08d", i / 10 * 10);
      w.ParentID = buf;
    }
    w.Runtime = runtimes[i % 4];
    std::snprintf(buf, sizeof buf, "/srv/workspaces/%06d", i);
    w.WorkspaceDir = buf;
    std::snprintf(buf, sizeof buf, "2026-%02d-%02dT%02d:%02d:%02dZ", 1 + i % 12, 1 + i % 28, i % 24, i % 60,
                  (i * 7) % 60);
    w.CreatedAt = buf;
    w.Tier = 1 + i % 4;
    w.Canvas = tarn::client::Canvas{static_cast<double>(i % 1000) * 12.5, static_cast<double>(i / 1000) * 80.25};
  }
  return list;
}

// A writer's destination that keeps nothing.
class NullSink : public tarn::Sink {
 public:
  tarn::Status write(std::string_view bytes) override {
    written += bytes.size();
    return {};
  }
  size_t written = 0;
};

// The list as the platform would send it, with the spare capacity the transport
// leaves after a body.
const std::string& body() {
  static const std::string text = [] {
    tarn::StringSink sink;
    tarn::text::JsonWriter w(sink);
    tarn::client::encode(w, makeWorkspaces());
    (void)w.finish();
    std::string padded;
    padded.reserve(sink.data.size() + 64);
    padded = sink.data;
    return padded;
  }();
  return text;
}

// Freed memory either stays with the allocator for the next iteration, as in a
// long-lived caller ("warm"), or goes back to the system, so that every decode
// touches fresh pages as a new `tarn` process does ("cold").
void setMemoryReuse(bool warm) {
  int threshold = warm ? 1 << 30 : 128 * 1024;
  mallopt(M_MMAP_THRESHOLD, threshold);
  mallopt(M_TRIM_THRESHOLD, threshold);
}

void BM_DecodeWorkspaceList(benchmark::State& state) {
  const std::string& text = body();
  setMemoryReuse(state.range(0) != 0);
  for (auto _ : state) {
    List<Workspace> list;
    tarn::Status failed = tarn::client::decode(text, list);
    if (failed) state.SkipWithError(failed->message().c_str());
    benchmark::DoNotOptimize(list.items.data());
    state.PauseTiming();  // freeing the records is not part of decoding
    list = {};
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["body_MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_DecodeWorkspaceList)->ArgName("warm")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_EncodeWorkspaceList(benchmark::State& state) {
  setMemoryReuse(true);
  List<Workspace> list;
  if (tarn::Status failed = tarn::client::decode(body(), list)) {
    state.SkipWithError(failed->message().c_str());
    return;
  }
  size_t bytes = 0;
  for (auto _ : state) {
    NullSink sink;
    tarn::text::JsonWriter w(sink);
    tarn::client::encode(w, list);
    if (tarn::Status failed = w.finish()) state.SkipWithError(failed->message().c_str());
    bytes = sink.written;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_EncodeWorkspaceList)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
