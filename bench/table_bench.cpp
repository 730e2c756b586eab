// The table writer on a workspace list of 100 000 rows of six columns, the
// largest table a command writes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "text/table.h"

namespace {

// Times laying out a prebuilt set of tab-separated rows: each iteration feeds a header and the
// rows to a fresh table writer, flushes it, and adds up the bytes that reached a sink which only
// counts them.
struct CountingSink : tarn::Sink {
  tarn::Status write(std::string_view bytes) override {
    written += bytes.size();
    return {};
  }
  size_t written = 0;
};

std::vector<std::string> workspaceRows() {
  std::vector<std::string> rows;
  rows.reserve(100000);
  for (int i = 0; i < 100000; ++i) {
    std::string n = std::to_string(i);
    // Every fifth row gets non-ASCII text, so its byte length and character count differ. The
    // product peaks at 99999 * 7919 = 791892081, which fits a 32-bit int.
    rows.push_back("ws-" + n + "-4f1c-9a2e-" + std::to_string(i * 7919) + "\tworkspace " + n +
                   (i % 5 == 0 ? " — überprüft" : "") + "\t" + (i % 3 ? "running" : "stopped") +
                   "\tworker\tclaude-code\t2026-12-20T03:04:05Z\n");
  }
  return rows;
}

void BM_TableWriter(benchmark::State& state) {
  const std::vector<std::string> rows = workspaceRows();
  size_t bytes = 0;
  for (auto _ : state) {
    CountingSink sink;
    tarn::text::TableWriter w(sink);
    w.write("ID\tNAME\tSTATUS\tROLE\tRUNTIME\tCREATED AT\n");
    for (const std::string& row : rows) w.write(row);
    if (w.flush().failed()) state.SkipWithError("flush failed");
    // Summed over the iterations, so the total is reported below without multiplying by their
    // number.
    bytes += sink.written;
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_TableWriter)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
