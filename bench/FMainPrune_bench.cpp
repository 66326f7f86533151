// The shut-down prune of the message cache: N cache files of which half are
// still listed by the accounts. The cost must grow linearly with N (the
// listed ids are looked up in a hash set, not searched in a list).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bar/MessageCache.h"
#include "bench/support/Bench.h"
#include "tests/support/TempDir.h"

namespace {

std::string MessageId(std::size_t n) {
  char id[33];
  std::snprintf(id, sizeof id, "%016zx%016zx", n * 2654435761u, n * 40503u + 17);
  return id;
}

// N files in Dir, the even ones listed by one of four accounts.
std::vector<TAccount> Fill(const TempDir& Dir, std::size_t n) {
  std::vector<TAccount> accounts(4);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string id = MessageId(i);
    if (FILE* f = std::fopen(Dir.file(id + ".dat").c_str(), "wb")) {
      std::fputc(1, f);
      std::fclose(f);
    }
    if (i % 2 == 0) accounts[i % 8 / 2].MailList.push_back(id);
  }
  return accounts;
}

// The whole prune: the unlisted half is deleted (and made again, untimed).
void BM_Prune(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  TempDir dir;
  const std::vector<TAccount> accounts = Fill(dir, n);
  for (auto _ : state) {
    PruneMessageCache(dir.path(), accounts);
    state.PauseTiming();
    for (std::size_t i = 1; i < n; i += 2)
      if (FILE* f = std::fopen(dir.file(MessageId(i) + ".dat").c_str(), "wb")) std::fclose(f);
    state.ResumeTiming();
  }
  state.SetComplexityN(state.range(0));
  state.counters["files"] = static_cast<double>(n);
}
BENCHMARK(BM_Prune)->Apply(LinearSizes)->Unit(benchmark::kMillisecond);

// The folder scan and the look-ups alone: nothing is deleted.
void BM_PruneScan(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  TempDir dir;
  const std::vector<TAccount> accounts = Fill(dir, n);
  std::size_t doomed = 0;
  for (auto _ : state) {
    doomed = 0;
    PruneMessageCache(dir.path(), accounts, [&](const std::filesystem::path&) {
      ++doomed;
      return true;
    });
  }
  if (doomed != n / 2) state.SkipWithError("wrong files chosen");
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PruneScan)->Apply(LinearSizes)->Unit(benchmark::kMillisecond);

}  // namespace
