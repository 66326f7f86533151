// Loading and saving settings files with many read marks, and saving many
// remembered attachment choices: the cost must grow linearly with the number
// of marks or choices (and so with the file). The first two
// sizes are what a user's file holds after months (a few accounts, each with
// the read marks of the messages still on its server).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "mail/UOptions.h"
#include "tests/support/TempDir.h"

namespace {

// A message id: 32 hexadecimal digits, as the worker names messages.
std::string MessageId(std::size_t account, std::size_t n) {
  char id[33];
  std::snprintf(id, sizeof id, "%016zx%016zx", account * 2654435761u, n * 40503u + 17);
  return id;
}

void FillAccounts(std::size_t accounts, std::size_t marks) {
  Accounts.clear();
  AppOptions = TOptions();
  AppOptions.Edge = abeFloat;
  for (std::size_t a = 0; a < accounts; ++a) {
    TAccount account;
    account.AccountName = "Mailbox " + std::to_string(a);
    account.POPHost = "pop.example.org";
    account.POPPass = "password " + std::to_string(a);
    AddAccount(account, true);
    auto& list = Accounts.back().ReadList;
    list.reserve(marks);
    for (std::size_t n = 0; n < marks; ++n) list.push_back(MessageId(a, n));
  }
}

// Fills the accounts the benchmark's arguments ask for, saves them into a
// fresh settings file in Dir and returns that file's bytes.
std::string SaveFilledAccounts(const benchmark::State& state, const TempDir& Dir) {
  SettingsFile = Dir.file("norvane.ini");
  FillAccounts(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  SaveOptions();
  return ReadFileBytes(SettingsFile);
}

// The figures both benchmarks report for a file of Bytes bytes.
void Report(benchmark::State& state, std::size_t Bytes) {
  state.SetComplexityN(static_cast<benchmark::IterationCount>(state.range(0) * state.range(1)));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Bytes));
  state.counters["file_MB"] = static_cast<double>(Bytes) / 1e6;
  Accounts.clear();
}

void SaveOptionsBench(benchmark::State& state) {
  TempDir dir;
  const auto size = SaveFilledAccounts(state, dir).size();
  for (auto _ : state) SaveOptions();
  Report(state, size);
}

void LoadOptionsBench(benchmark::State& state) {
  TempDir dir;
  const std::string bytes = SaveFilledAccounts(state, dir);
  for (auto _ : state) {
    state.PauseTiming();
    WriteFileBytes(SettingsFile, bytes);
    Accounts.clear();
    state.ResumeTiming();
    LoadOptions();
  }
  if (Accounts.size() != static_cast<std::size_t>(state.range(0)) ||
      Accounts.back().ReadList.size() != static_cast<std::size_t>(state.range(1)))
    state.SkipWithError("settings did not load back");
  Report(state, bytes.size());
}

// Saving the remembered attachment choices: one key per file type. A user
// who ticks "Do not ask again" for every odd extension collects thousands;
// every save (after each check and each mark) writes them all.
void SaveAttachmentsBench(benchmark::State& state) {
  TempDir dir;
  SettingsFile = dir.file("norvane.ini");
  Accounts.clear();
  AppOptions = TOptions();
  const auto count = static_cast<std::size_t>(state.range(0));
  AppOptions.Attachments.reserve(count);
  for (std::size_t n = 0; n < count; ++n) {
    // Spellings that differ in case only now and then, as real ones do.
    std::string ext = "." + std::to_string(n * 7919 % 1000003) + "x";
    if (n % 10 == 0) ext.back() = 'X';
    AppOptions.Attachments.push_back({ext, static_cast<std::uint8_t>(n % 2)});
  }
  SaveOptions();
  const std::size_t bytes = ReadFileBytes(SettingsFile).size();
  for (auto _ : state) SaveOptions();
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
  AppOptions = TOptions();
}

}  // namespace

BENCHMARK(SaveAttachmentsBench)
    ->ArgNames({"keys"})
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(SaveOptionsBench)
    ->ArgNames({"accounts", "marks"})
    ->Args({3, 300})
    ->Args({5, 3000})
    ->Args({20, 5000})
    ->Args({20, 50000})
    ->Args({200, 5000})
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(LoadOptionsBench)
    ->ArgNames({"accounts", "marks"})
    ->Args({3, 300})
    ->Args({5, 3000})
    ->Args({20, 5000})
    ->Args({20, 50000})
    ->Args({200, 5000})
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
