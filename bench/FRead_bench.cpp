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
#include <cstdio>
#include <cstring>
#include <fstream>
#include <istream>
#include <string>

#include <QTabWidget>

#include "bench/support/Bench.h"
#include "windows/FRead.h"

namespace {

// Resident sizes from /proc/self/status, in MB.
double StatusMB(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(key);
  while (std::getline(status, line))
    if (line.compare(0, length, key) == 0) return std::stod(line.substr(length + 1)) / 1024.0;
  return 0;
}

// Starts the high-water mark again from the present resident size.
void ResetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// Body lines of words, some with a link, CR LF after each.
void AppendBody(std::string& out, std::size_t size) {
  static const char* const kWords[] = {"the",  "message", "reader", "shows",  "plain",
                                       "text", "of",      "any",    "size",   "wrapped",
                                       "at",   "blanks",  "mail",   "ticker", "bar"};
  std::uint32_t seed = 7;
  const std::size_t end = out.size() + size;
  std::size_t lineStart = out.size();
  while (out.size() < end) {
    seed = seed * 1103515245u + 12345u;
    if ((seed >> 16) % 97 == 0)
      out += "https://www.example.com/page/" + std::to_string(seed % 1000);
    else
      out += kWords[(seed >> 16) % 15];
    if (out.size() - lineStart > 70) {
      out += "\r\n";
      lineStart = out.size();
    } else {
      out += ' ';
    }
  }
  out += "\r\n";
}

std::string LargeMessage(std::size_t bodySize, std::size_t attachmentSize) {
  std::string text;
  text.reserve(bodySize + attachmentSize / 57 * 78 + 4096);
  text +=
      "Received: from mx.example.net (mx.example.net [198.51.100.1]) by pop.example.com "
      "for <receiver@example.com>\r\n";
  AppendMixedHead(text);
  AppendBody(text, bodySize);
  AppendBase64Attachment(text, attachmentSize);
  return text;
}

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
