// Loading and saving settings files with many read marks: the cost must grow
// linearly with the number of marks (and so with the file).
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

void SaveOptionsBench(benchmark::State& state) {
  TempDir dir;
  SettingsFile = dir.file("norvane.ini");
  const auto accounts = static_cast<std::size_t>(state.range(0));
  const auto marks = static_cast<std::size_t>(state.range(1));
  FillAccounts(accounts, marks);
  SaveOptions();
  const auto size = ReadFileBytes(SettingsFile).size();
  for (auto _ : state) SaveOptions();
  state.SetComplexityN(static_cast<benchmark::IterationCount>(accounts * marks));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.counters["file_MB"] = static_cast<double>(size) / 1e6;
  Accounts.clear();
}

void LoadOptionsBench(benchmark::State& state) {
  TempDir dir;
  SettingsFile = dir.file("norvane.ini");
  const auto accounts = static_cast<std::size_t>(state.range(0));
  const auto marks = static_cast<std::size_t>(state.range(1));
  FillAccounts(accounts, marks);
  SaveOptions();
  const std::string bytes = ReadFileBytes(SettingsFile);
  for (auto _ : state) {
    state.PauseTiming();
    WriteFileBytes(SettingsFile, bytes);
    Accounts.clear();
    state.ResumeTiming();
    // Includes taking the read marks out of the file again.
    LoadOptions();
  }
  if (Accounts.size() != accounts || Accounts.back().ReadList.size() != marks)
    state.SkipWithError("settings did not load back");
  state.SetComplexityN(static_cast<benchmark::IterationCount>(accounts * marks));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
  Accounts.clear();
}

}  // namespace

BENCHMARK(SaveOptionsBench)
    ->ArgNames({"accounts", "marks"})
    ->Args({20, 5000})
    ->Args({20, 50000})
    ->Args({200, 5000})
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(LoadOptionsBench)
    ->ArgNames({"accounts", "marks"})
    ->Args({20, 5000})
    ->Args({20, 50000})
    ->Args({200, 5000})
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
