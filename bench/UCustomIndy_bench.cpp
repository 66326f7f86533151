// Load time and heap use of a large message with one Base64 attachment.
//
//   ./build/bench/UCustomIndy_bench
//
// The counters: input_MB is the message text (held in memory before the load),
// decoded_MB the attachment's size, peak_MB the most heap the load held at
// once above what existed before it, and peak_per_decoded that peak divided
// by the decoded size (1.0 would be the decoded bytes alone).
// process_peak_rss_MB is the process's resident high-water mark so far (from
// getrusage; it only grows, so read it for the largest run).
// BM_LoadLargeAttachmentFromLines loads the same message from its lines.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>

#include "bench/support/Bench.h"
#include "mail/UCustomIndy.h"

namespace {

std::atomic<std::size_t> gHeapInUse{0};
std::atomic<std::size_t> gHeapPeak{0};

void* Allocate(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (!p) throw std::bad_alloc();
  const std::size_t now = gHeapInUse += malloc_usable_size(p);
  std::size_t peak = gHeapPeak.load();
  while (now > peak && !gHeapPeak.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void Release(void* p) noexcept {
  if (!p) return;
  gHeapInUse -= malloc_usable_size(p);
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) {
  return Allocate(size);
}
void* operator new[](std::size_t size) {
  return Allocate(size);
}
void operator delete(void* p) noexcept {
  Release(p);
}
void operator delete[](void* p) noexcept {
  Release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  Release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  Release(p);
}

namespace {

std::string LargeMessage(std::size_t decodedSize) {
  // Built in place so that the text is the largest thing held before the load.
  std::string text;
  text.reserve(decodedSize / 57 * 78 + 1024);
  text += "Received: from mx.example.net (mx.example.net [198.51.100.1]) by pop.example.com\r\n";
  AppendMixedHead(text);
  text += "See the attachment.\r\n";
  AppendBase64Attachment(text, decodedSize);
  return text;
}

// Loads the message once a round with load(message) and sets the counters of
// the heap the load held at its peak; inputSize is the size of what it loads
// from.
template <typename Load>
void MeasureLoads(benchmark::State& state, std::size_t decodedSize, std::size_t inputSize,
                  Load load) {
  double peakPerDecoded = 0;
  std::size_t peak = 0;
  for (auto _ : state) {
    const std::size_t before = gHeapInUse.load();
    gHeapPeak = before;
    {
      TNVMessage message;
      load(message);
      if (message.PartCount() != 3 || message.GetPart(2).PartData->Size() != decodedSize) {
        state.SkipWithError("attachment not decoded whole");
        break;
      }
      peak = gHeapPeak.load() - before;
      peakPerDecoded = static_cast<double>(peak) / static_cast<double>(decodedSize);
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.counters["input_MB"] = static_cast<double>(inputSize) / 1e6;
  state.counters["decoded_MB"] = static_cast<double>(decodedSize) / 1e6;
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
  state.counters["peak_per_decoded"] = peakPerDecoded;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * inputSize));
}

void BM_LoadLargeAttachment(benchmark::State& state) {
  const std::size_t decodedSize = static_cast<std::size_t>(state.range(0)) * 57 * 1024;
  const std::string text = LargeMessage(decodedSize);
  MeasureLoads(state, decodedSize, text.size(), [&](TNVMessage& message) {
    StringReader reader(text);
    std::istream in(&reader);
    message.LoadFromStream(in);
  });
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["process_peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1e3;
}

// The same message handed over as the captured lines that a retrieve gives
// (LoadFromStrings): the lines are held before the load, as the text is above.
void BM_LoadLargeAttachmentFromLines(benchmark::State& state) {
  const std::size_t decodedSize = static_cast<std::size_t>(state.range(0)) * 57 * 1024;
  TNVLines lines;
  {
    const std::string text = LargeMessage(decodedSize);
    lines.reserve(text.size(), text.size() / 64);
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t end = text.find("\r\n", start);
      lines.push_back(std::string_view(text).substr(start, end - start));
      start = end + 2;
    }
  }
  MeasureLoads(state, decodedSize, lines.TextSize(),
               [&](TNVMessage& message) { message.LoadFromStrings(lines); });
}

}  // namespace

// Attachment sizes in units of 57 KiB: about 12, 25 and 50 MB of message text.
BENCHMARK(BM_LoadLargeAttachment)
    ->Arg(160)
    ->Arg(320)
    ->Arg(640)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_LoadLargeAttachmentFromLines)
    ->Arg(160)
    ->Arg(640)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
