// Main of every benchmark program without one of its own: a QCoreApplication,
// so that benchmarks of threads with synchronised calls have an event loop to
// run them in.
#include <QCoreApplication>

#include "bench/support/Bench.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  return RunBenchmarks(argc, argv);
}
