// Cost of one synchronised call: the worker posts it, the window thread's
// event loop runs it, the worker goes on.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>

#include "platform/Classes.h"

namespace {

class Caller : public TThread {
 public:
  explicit Caller(int count) : FCount(count) {}
  ~Caller() override {
    Terminate();
    WaitFor();
  }
  std::atomic<bool> Done{false};

 protected:
  void Execute() override {
    int handled = 0;
    for (int i = 0; i < FCount; ++i) Synchronize([&] { ++handled; });
    Done = true;
  }

 private:
  int FCount;
};

void BM_SynchronizeRoundTrip(benchmark::State& state) {
  const int count = 10000;
  for (auto _ : state) {
    Caller caller(count);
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
      double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_SynchronizeRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
