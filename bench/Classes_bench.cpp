// Cost of a synchronised call: the worker hands it over, the window thread's
// event loop runs it, the worker goes on. Once per call (Synchronize), and in
// runs of Batch calls handed over together (SynchronizeEach); "per_call" is
// the time of one call either way.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>

#include "platform/Classes.h"

namespace {

constexpr int kCalls = 20000;

class Caller : public TThread {
 public:
  // Batch 0: one Synchronize() per call.
  explicit Caller(std::size_t batch) : FBatch(batch) {}
  ~Caller() override {
    Terminate();
    WaitFor();
  }
  std::atomic<bool> Done{false};

 protected:
  void Execute() override {
    int handled = 0;
    if (FBatch == 0) {
      for (int i = 0; i < kCalls; ++i) Synchronize([&] { ++handled; });
    } else {
      for (std::size_t i = 0; i < kCalls; i += FBatch)
        SynchronizeEach(FBatch, [&](std::size_t) {
          ++handled;
          return true;
        });
    }
    Done = true;
  }

 private:
  std::size_t FBatch;
};

void Run(benchmark::State& state, std::size_t batch) {
  for (auto _ : state) {
    Caller caller(batch);
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (caller.Done) loop.quit();
    });
    poll.start(1);
    caller.Start();
    loop.exec();
  }
  state.counters["per_call"] = benchmark::Counter(
      double(kCalls), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Synchronize(benchmark::State& state) {
  Run(state, 0);
}
BENCHMARK(BM_Synchronize)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_SynchronizeEach(benchmark::State& state) {
  Run(state, static_cast<std::size_t>(state.range(0)));
}
BENCHMARK(BM_SynchronizeEach)
    ->ArgName("batch")
    ->Arg(1)
    ->Arg(2)
    ->Arg(16)
    ->Arg(256)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
