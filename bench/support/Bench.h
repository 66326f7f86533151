// What the benchmark programs share: the sizes of the linear-growth
// benchmarks and the run of the selected benchmarks, for the programs that
// have a main of their own.
#pragma once

#include <benchmark/benchmark.h>

// N of 5,000, 10,000, 20,000 and 40,000, with the complexity fitted to O(N),
// for a benchmark whose cost must grow linearly with N; the caller picks the
// unit: BENCHMARK(BM_Scan)->Apply(LinearSizes)->Unit(benchmark::kMillisecond).
void LinearSizes(benchmark::internal::Benchmark* b);

// Chooses Qt's offscreen platform unless QT_QPA_PLATFORM names one: for a
// program whose benchmarks need a GUI application, before it is made.
void UseOffscreenPlatform();

// Runs the benchmarks that the command line selects (Google Benchmark's
// flags, which it takes out of argv); returns main's exit code, 1 for an
// argument it does not know.
int RunBenchmarks(int& argc, char** argv);
