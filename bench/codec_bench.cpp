// Decoding a large workspace list into records, and encoding it back, as
// `tarn workspace list -o json` does with a big platform.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "client/decode.h"
#include "client/encode.h"
#include "text/json_writer.h"

namespace {

using tarn::client::BodyStore;
using tarn::client::List;
using tarn::client::Workspace;

constexpr int kWorkspaces = 100000;

// The JSON text of one generated workspace, as a platform would write it.
void appendWorkspace(std::string& out, int i) {
  static const char* const statuses[] = {"running", "stopped", "provisioning", "failed"};
  static const char* const roles[] = {"researcher", "reviewer", "planner", "engineer", "writer"};
  static const char* const runtimes[] = {"claude-code", "deepagents", "langgraph", "crewai"};
  char parent[48] = "";
  if (i % 10 != 0) std::snprintf(parent, sizeof parent, R"("parent_id":"ws-%08d",)", i / 10 * 10);
  char buf[512];
  std::snprintf(buf, sizeof buf,
                R"({"id":"ws-%08d","name":"research-ws-%06d","status":"%s","role":"%s",%s"runtime":"%s",)"
                R"("workspace_dir":"/srv/workspaces/%06d","created_at":"2026-%02d-%02dT%02d:%02d:%02dZ",)"
                R"("tier":%d,"canvas":{"x":%g,"y":%g}})",
                i, i, statuses[i % 4], roles[i % 5], parent, runtimes[i % 4], i, 1 + i % 12, 1 + i % 28,
                i % 24, i % 60, (i * 7) % 60, 1 + i % 4, static_cast<double>(i % 1000) * 12.5,
                static_cast<double>(i / 1000) * 80.25);
  out += buf;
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
    std::string out = "[";
    for (int i = 0; i < kWorkspaces; ++i) {
      if (i) out += ',';
      appendWorkspace(out, i);
    }
    out += ']';
    return out;
  }();
  return text;
}

// A fresh copy of the body, as the transport hands one over: decoding works on
// it in place.
std::string bodyCopy() {
  std::string copy;
  copy.reserve(body().size() + 64);
  copy = body();
  return copy;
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
    state.PauseTiming();  // receiving the body is not part of decoding
    std::string copy = bodyCopy();
    List<Workspace> list;
    auto bodies = std::make_unique<BodyStore>();
    state.ResumeTiming();
    tarn::Status failed = tarn::client::decode(std::move(copy), *bodies, list);
    if (failed.failed()) state.SkipWithError(failed->message().c_str());
    benchmark::DoNotOptimize(list.items.data());
    state.PauseTiming();  // nor is freeing the records and their text
    list = {};
    bodies.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["body_MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_DecodeWorkspaceList)->ArgName("warm")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Takes the elements of a list as they are read, and only counts them.
class CountingSink final : public tarn::client::ElementSink<Workspace> {
 public:
  void take(std::span<const Workspace> elements, std::span<const std::string_view>) override {
    count += elements.size();
  }
  void end() override {}
  size_t count = 0;
};

// Reading the list as it arrives, in the pieces the transfer hands over, its
// elements going to a sink a batch at a time as `workspace list -o json` reads
// them: no record or text is kept.
void BM_ReadArrivingWorkspaceList(benchmark::State& state) {
  const std::string& text = body();
  constexpr size_t piece = 512 << 10;
  for (auto _ : state) {
    BodyStore bodies;
    List<Workspace> list;
    CountingSink sink;
    tarn::client::ListReader<Workspace> reader(bodies, list, &sink);
    std::string arrived;
    arrived.reserve(2 * piece + 64);
    for (size_t at = 0; at < text.size(); at += piece) {
      arrived.append(std::string_view(text).substr(at, piece));
      arrived.erase(0, reader.take(arrived));
    }
    if (tarn::Status failed = reader.finish(std::move(arrived)); failed.failed())
      state.SkipWithError(failed->message().c_str());
    if (sink.count != kWorkspaces) state.SkipWithError("elements lost");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadArrivingWorkspaceList)->Unit(benchmark::kMillisecond);

void BM_EncodeWorkspaceList(benchmark::State& state) {
  setMemoryReuse(true);
  BodyStore bodies;
  List<Workspace> list;
  if (tarn::Status failed = tarn::client::decode(bodyCopy(), bodies, list); failed.failed()) {
    state.SkipWithError(failed->message().c_str());
    return;
  }
  size_t bytes = 0;
  for (auto _ : state) {
    NullSink sink;
    tarn::text::JsonWriter w(sink);
    tarn::client::encode(w, list);
    if (tarn::Status failed = w.finish(); failed.failed()) state.SkipWithError(failed->message().c_str());
    bytes = sink.written;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_EncodeWorkspaceList)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
