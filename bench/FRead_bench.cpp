// Opening a large message in the reader: the raw text into the source view
// (laid out), then LoadMessage (parse, body choice, body view laid out,
// attachment items). The message: a 2 MB text body and a 37 MB attachment in
// Base64, about 52 MB of text at full size; the smaller runs scale both
// parts, so the time can be seen to grow linearly with the size.
//
//   ./build/bench/FRead_bench
//   ./build/bench/FRead_bench --benchmark_filter='/100$'   # the memory figure
//
// Counters (MB are MiB): message_MB is the raw text (held by the caller, as the bar holds
// it to write the cache file); peak_rss_MB the process's resident high-water
// mark during the runs (reset before them); base_rss_MB the resident size
// before the message was made; peak_per_message (peak_rss - base_rss) /
// message size: what holding and showing the message costs, the text the
// caller holds included. Run one size per process for a clean peak: the
// high-water mark cannot be reset below what the process still holds.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdint>
#include <istream>
#include <string>

#include <QTabWidget>

#include "bench/support/Bench.h"
#include "windows/FRead.h"

namespace {

// Range: percent of the full size (2 MB body, 37 MB attachment).
void BM_OpenLargeMessage(benchmark::State& state) {
  const double scale = state.range(0) / 100.0;
  const double baseRss = StatusMB("VmRSS:");
  const std::string text =
      LargeMessage(static_cast<std::size_t>(2e6 * scale), static_cast<std::size_t>(37e6 * scale));
  TfrmRead form;
  form.resize(800, 600);
  form.show();
  // The source page in front, so that its view has its real width.
  form.pcMessage->setCurrentIndex(1);
  int rows = 0;
  ResetPeak();
  for (auto _ : state) {
    form.ClearMessage();
    form.rtfSource->SetText(text);
    rows = form.rtfSource->RowCount();
    StringReader buffer(text);
    std::istream stream(&buffer);
    form.LoadMessage(stream);
    rows += form.rtfBody->RowCount();
    benchmark::DoNotOptimize(rows);
  }
  const double peakRss = StatusMB("VmHWM:");
  const double messageMB = static_cast<double>(text.size()) / (1024.0 * 1024.0);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.SetComplexityN(static_cast<std::int64_t>(text.size()));
  state.counters["message_MB"] = messageMB;
  state.counters["base_rss_MB"] = baseRss;
  state.counters["peak_rss_MB"] = peakRss;
  state.counters["peak_per_message"] = (peakRss - baseRss) / messageMB;
  state.counters["attachments"] = static_cast<double>(form.ilsSystem.size());
}
BENCHMARK(BM_OpenLargeMessage)
    ->Arg(12)
    ->Arg(25)
    ->Arg(50)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Complexity(benchmark::oN);

}  // namespace

int main(int argc, char** argv) {
  UseOffscreenPlatform();
  QApplication app(argc, argv);
  return RunBenchmarks(argc, argv);
}
