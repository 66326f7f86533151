// The bar with its real windows at the size of real mail, as a user who
// leaves mail on the server meets it:
//
//   BM_ItemMemory/N      memory that N ticker items cost (their rows in the
//                        message list included), N of 5,000 to 40,000; the
//                        handlers are driven as the worker drives them.
//                        Counters: heap_per_item (bytes of live heap per
//                        item), rss_per_item, rss_MB after the check.
//   BM_FirstCheck20000   the start-up check of a Dovecot mailbox of 20,000
//                        new messages by the bar and its real worker,
//                        against Python's poplib doing the same 20,000
//                        "TOP n 0" in the same run. check_ms runs from the
//                        creation of the bar to the check's end; ratio is
//                        check / poplib; window_cpu_ms the window thread's
//                        CPU time meanwhile; rss_MB the resident size after;
//                        heap_per_item the live heap the bar with its windows
//                        and the check's result take, per message.
//   BM_Open50MB/0        a 50 MB message (2 MB text and a Base64
//                        attachment) opened from its message list row and
//                        retrieved from Dovecot; /1 the same from its cache
//                        file. Counters: open_ms (click to a shown message:
//                        its body and caption there),
//                        longest_stall_ms (the longest time the window loop
//                        did not turn from the click until 1 s after the
//                        task ended), peak_over_message ((peak resident
//                        - resident before the click) / message size),
//                        peak_over_first (the same from the resident size
//                        before the first opening),
//                        after_close_MB (resident size after the reader was
//                        closed less the size before the first opening) and
//                        lazy_free_MB (pages given back with MADV_FREE that
//                        are still counted as resident); /0 also server_ms,
//                        the time a plain socket takes to log in and read
//                        the same message (what Dovecot itself needs).
//
//   ./build/bench/FMainLarge_bench --benchmark_filter=BM_Open50MB/1
//
// Run one benchmark per process for clean memory figures.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>

#include <time.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bar/FMain.h"
#include "bar/MessageCache.h"
#include "bench/support/Bench.h"
#include "mail/UPOP3.h"
#include "platform/SysUtils.h"
#include "tests/support/BarFixture.h"
#include "tests/support/Dovecot.h"
#include "windows/FMsgList.h"
#include "windows/FRead.h"

namespace {

constexpr int kMailbox = 20000;

std::string IdOf(std::size_t n) {
  char id[33];
  std::snprintf(id, sizeof id, "%016zx%016zx", n * 2654435761u + 1, n * 40503u + 17);
  return id;
}

// The header of message n: the fields the bar shows, as a usual mailer
// writes them (about 190 bytes).
std::vector<std::string> HeaderLines(std::size_t n) {
  return {"From: \"Ann Example\" <ann@example.org>", "To: \"Bob\" <bob@example.com>",
          "Subject: Quarterly figures of the north office, number " + std::to_string(n),
          "Date: Tue, 4 Mar 2025 10:20:30 +0000", "Message-ID: <" + IdOf(n) + "@example.org>"};
}

// The window thread's CPU time so far, in ms.
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Runs a real window loop (it sleeps until an event comes, as the program's
// does) until Done holds or TimeoutMs has passed; a timer asks for a turn
// every millisecond while the longest time between two of its turns is
// measured into *LongestGapMs, else every 20 ms. Start, when given, runs as
// the loop's first event (what a click would run). Returns whether Done
// held.
bool RunUntil(const std::function<bool()>& Done, int TimeoutMs, double* LongestGapMs = nullptr,
              const std::function<void()>& Start = {}) {
  QEventLoop loop;
  QElapsedTimer clock;
  clock.start();
  qint64 last = 0;
  bool done = !Start && Done();
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  probe.setInterval(LongestGapMs ? 1 : 20);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    if (LongestGapMs) *LongestGapMs = std::max(*LongestGapMs, double(now - last) / 1e6);
    last = now;
    if ((done = Done()) || clock.elapsed() > TimeoutMs) loop.quit();
  });
  if (done) return true;
  probe.start();
  if (Start) QTimer::singleShot(0, Start);
  loop.exec();
  return done;
}

// Lets the window loop run for Ms milliseconds.
void RunFor(int Ms, double* LongestGapMs = nullptr) {
  RunUntil([] { return false; }, Ms, LongestGapMs);
}

void BM_ItemMemory(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<TNVLines> headers;
  headers.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::vector<std::string> lines = HeaderLines(i);
    headers.emplace_back(lines.begin(), lines.end());
  }
  BarFixture::UseIdleWorker();
  BarFixture fixture;
  fixture.AddAccount("Work", 1100, "bob", "secret", false);
  fixture.Create();
  TNVThread worker{30000};
  RunFor(200);
  for (auto _ : state) {
    const double heap = LiveHeapMB();
    const double rss = StatusMB("VmRSS:");
    TNVTaskInfo task;
    task.Kind = tkCheck;
    task.AccountIndex = 0;
    frmMain->AddTask(task);
    BarFixture::HandOver(worker);
    for (std::size_t i = 0; i < n; ++i)
      frmMain->ThreadMessage(&worker, &headers[i], IdOf(i), static_cast<std::int32_t>(i + 1));
    worker.Known.clear();
    for (std::size_t i = 0; i < n; ++i) worker.Known.push_back(IdOf(i));
    frmMain->ThreadCheckDone(&worker);
    BarFixture::HandOver(worker);
    RunFor(100);
    if (frmMain->FItems.size() != n) state.SkipWithError("items missing");
    const double MiB = 1024.0 * 1024.0;
    state.counters["heap_per_item"] = (LiveHeapMB() - heap) * MiB / double(n);
    state.counters["rss_per_item"] = (StatusMB("VmRSS:") - rss) * MiB / double(n);
    state.counters["rss_MB"] = StatusMB("VmRSS:");
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ItemMemory)->Apply(LinearSizes)->Iterations(1)->Unit(benchmark::kMillisecond);

Dovecot& FullMailbox() {
  static std::unique_ptr<Dovecot> server = [] {
    auto s = std::make_unique<Dovecot>();
    for (int n = 1; n <= kMailbox; ++n) {
      std::string message;
      for (const std::string& line : HeaderLines(n)) message += line + "\r\n";
      s->addMessage(s->user(), message + "\r\nBody\r\n");
    }
    s->start();
    return s;
  }();
  return *server;
}

void BM_FirstCheck20000(benchmark::State& state) {
  Dovecot& server = FullMailbox();
  // Dovecot builds its index at the first listing.
  if (PoplibSeconds(server.host(), server.port(), server.user(), server.password(), kMailbox + 1,
                    kMailbox) < 0) {
    state.SkipWithError("poplib failed");
    return;
  }
  std::vector<double> cpu, rss, heap;
  TimedAgainstAnchor(state, kMailbox, "check", "poplib", [&](double& seconds, double& anchor) {
    anchor =
        PoplibSeconds(server.host(), server.port(), server.user(), server.password(), 1, kMailbox);
    const double heap0 = LiveHeapMB();
    BarFixture fixture;
    fixture.AddAccount("Work", server.port(), server.user(), server.password(), true);
    QElapsedTimer clock;
    const double cpu0 = ThreadCpuMs();
    clock.start();
    fixture.Create();
    const bool done = RunUntil(
        [] { return frmMain->FItems.size() == kMailbox && frmMain->FTaskQueue.empty(); }, 600000);
    seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    cpu.push_back(ThreadCpuMs() - cpu0);
    RunFor(300);
    rss.push_back(StatusMB("VmRSS:"));
    heap.push_back(LiveHeapMB() - heap0);
    if (anchor < 0) return "poplib failed";
    return done ? nullptr : "check did not complete";
  });
  state.counters["window_cpu_ms"] = Median(cpu);
  state.counters["rss_MB"] = Median(rss);
  state.counters["heap_per_item"] = Median(heap) * 1024 * 1024 / kMailbox;
}
BENCHMARK(BM_FirstCheck20000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Range: 0 retrieved from the server, 1 from the cache file.
void BM_Open50MB(benchmark::State& state) {
  const bool cached = state.range(0) == 1;
  const std::string text = LargeMessage(2000000, 36000000);
  const double messageMB = static_cast<double>(text.size()) / (1024.0 * 1024.0);
  Dovecot server;
  server.addMessage(server.user(), text);
  server.start();
  BarFixture fixture;
  fixture.AddAccount("Work", server.port(), server.user(), server.password(), true);
  fixture.Create();
  if (!RunUntil([] { return frmMain->FItems.size() == 1 && frmMain->FTaskQueue.empty(); }, 60000)) {
    state.SkipWithError("the start-up check did not complete");
    return;
  }
  const std::string cacheFile = CacheFileOf(frmMain->FItems[0].MessageId);
  // Shown: the body and the caption are there (the cache file may still be
  // being written).
  const auto open = [&](double* StallMs) {
    return RunUntil(
        [] {
          return !frmRead->rtfBody->IsEmpty() &&
                 frmRead->windowTitle().startsWith("1. Large attachment");
        },
        120000, StallMs,
        [] {
          QTreeWidget* list = frmMsgList->lvMessages;
          QTreeWidgetItem* row = list->topLevelItem(0);
          list->clearSelection();
          list->setCurrentItem(row);
          row->setSelected(true);
          frmMsgList->lvMessagesDblClick(nullptr);
        });
  };
  const auto close = [] {
    frmRead->close();
    RunFor(300);
  };
  // The program as it stands once the check is done.
  RunFor(300);
  const double before = StatusMB("VmRSS:");
  if (cached) {
    // The first opening writes the cache file.
    if (!open(nullptr) || !std::filesystem::exists(cacheFile)) {
      state.SkipWithError("the message did not arrive");
      return;
    }
    close();
  }
  std::vector<double> times, stalls, peaks, basePeaks, afters, lazy, floors;
  for (auto _ : state) {
    if (!cached) {
      const double floor =
          RetrieveFloorSeconds("127.0.0.1", server.port(), server.user(), server.password(), 1);
      if (floor < 0) {
        state.SkipWithError("the plain socket could not read the message");
        return;
      }
      floors.push_back(floor * 1e3);
    }
    if (!cached) std::filesystem::remove(cacheFile);
    const double rest = StatusMB("VmRSS:");
    ResetPeak();
    QElapsedTimer clock;
    clock.start();
    double stall = 0;
    const bool shown = open(&stall);
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    RunUntil([] { return frmMain->FTaskQueue.empty(); }, 120000, &stall);
    RunFor(1000, &stall);
    const double peak = StatusMB("VmHWM:");
    if (!shown || frmRead->txtSubject->text() != "Large attachment") {
      state.SkipWithError("the message was not shown");
      return;
    }
    close();
    times.push_back(ms);
    stalls.push_back(stall);
    peaks.push_back((peak - rest) / messageMB);
    basePeaks.push_back((peak - before) / messageMB);
    afters.push_back(StatusMB("VmRSS:") - before);
    lazy.push_back(LazyFreeMB());
    state.SetIterationTime(ms / 1e3);
  }
  state.counters["message_MB"] = messageMB;
  state.counters["open_ms"] = Median(times);
  state.counters["longest_stall_ms"] = *std::max_element(stalls.begin(), stalls.end());
  state.counters["peak_over_message"] = *std::max_element(peaks.begin(), peaks.end());
  state.counters["peak_over_first"] = *std::max_element(basePeaks.begin(), basePeaks.end());
  state.counters["after_close_MB"] = afters.back();
  if (!floors.empty()) state.counters["server_ms"] = Median(floors);
  state.counters["lazy_free_MB"] = lazy.back();
}
BENCHMARK(BM_Open50MB)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  UseOffscreenPlatform();
  QApplication app(argc, argv);
  return RunBenchmarks(argc, argv);
}
