// The window thread's time in the bar's handlers of the worker's events: a
// check that brings N new messages, one that reports N known messages, one
// after which half of N have left the server, and MarkAllRead of N items;
// each must grow linearly with N. The handlers are driven as the worker
// drives them (the bar's own worker never asks for work), so only the
// window thread's share is timed.
//
// Then a retrieve of a 50 MB message by the real worker with the tasks
// window open: the longest gap between two turns of the window thread's
// event loop while the message arrives, and the time of the result step
// (reader, source view and cache file) that follows.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bar/FMain.h"
#include "bench/support/Bench.h"
#include "tests/support/BarFixture.h"
#include "tests/support/ScriptedServer.h"
#include "windows/FMsgList.h"
#include "windows/FRead.h"
#include "windows/FTasks.h"

namespace {

std::string IdOf(std::size_t n) {
  char id[33];
  std::snprintf(id, sizeof id, "%016zx%016zx", n * 2654435761u + 1, n * 40503u + 17);
  return id;
}

// A bar whose handlers the benchmark calls itself.
class Handlers {
 public:
  Handlers() {
    BarFixture::UseIdleWorker();
    fixture = std::make_unique<BarFixture>();
    fixture->AddAccount("Work", 1100, "bob", "secret", false);
    fixture->Create();
  }

  void Hand(std::uint8_t Kind) {
    TNVTaskInfo task;
    task.Kind = Kind;
    task.AccountIndex = 0;
    frmMain->AddTask(task);
    BarFixture::HandOver(worker);
  }

  // One check whose listing holds the ids From..To-1, all new.
  void NewCheck(std::size_t From, std::size_t To) {
    Hand(tkCheck);
    TNVLines header = pop3script::HeaderOf("A subject of a usual length");
    for (std::size_t n = From; n < To; ++n)
      frmMain->ThreadMessage(&worker, &header, IdOf(n), static_cast<std::int32_t>(n - From + 1));
    Listed(From, To);
  }

  // One check whose listing holds the ids From..To-1, all known.
  void KnownCheck(std::size_t From, std::size_t To) {
    Hand(tkCheck);
    for (std::size_t n = From; n < To; ++n)
      frmMain->ThreadKnownMessage(&worker, IdOf(n), static_cast<std::int32_t>(n - From + 1));
    Listed(From, To);
  }

  void Listed(std::size_t From, std::size_t To) {
    worker.Known.clear();
    for (std::size_t n = From; n < To; ++n) worker.Known.push_back(IdOf(n));
    frmMain->ThreadCheckDone(&worker);
    // The next request stores the listing.
    BarFixture::HandOver(worker);
  }

  void Clear() {
    frmMain->DeleteAccountItems(0);
    Accounts[0].ReadList.clear();
    Accounts[0].MailList.clear();
  }

  std::unique_ptr<BarFixture> fixture;
  TNVThread worker{30000};
};

std::unique_ptr<Handlers> TheBar;

Handlers& Bar() {
  if (!TheBar) TheBar = std::make_unique<Handlers>();
  return *TheBar;
}

void BM_CheckNew(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  Handlers& bar = Bar();
  for (auto _ : state) {
    bar.NewCheck(0, n);
    state.PauseTiming();
    if (frmMain->FItems.size() != n) state.SkipWithError("items missing");
    bar.Clear();
    state.ResumeTiming();
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CheckNew)->Apply(LinearSizes)->Unit(benchmark::kMillisecond);

void BM_CheckKnown(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  Handlers& bar = Bar();
  bar.NewCheck(0, n);
  for (auto _ : state) bar.KnownCheck(0, n);
  if (frmMain->FItems.size() != n) state.SkipWithError("items lost");
  bar.Clear();
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CheckKnown)->Apply(LinearSizes)->Unit(benchmark::kMillisecond);

// Half of the items have left the server: every other one, so that rows and
// items are removed all over the list.
void BM_CheckGone(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  Handlers& bar = Bar();
  for (auto _ : state) {
    state.PauseTiming();
    bar.NewCheck(0, n);
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < n; i += 2) kept.push_back(IdOf(i));
    state.ResumeTiming();
    bar.Hand(tkCheck);
    for (std::size_t i = 0; i < kept.size(); ++i)
      frmMain->ThreadKnownMessage(&bar.worker, kept[i], static_cast<std::int32_t>(i + 1));
    bar.worker.Known = kept;
    frmMain->ThreadCheckDone(&bar.worker);
    state.PauseTiming();
    if (frmMain->FItems.size() != kept.size()) state.SkipWithError("wrong items removed");
    bar.Clear();
    state.ResumeTiming();
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CheckGone)->Apply(LinearSizes)->Unit(benchmark::kMillisecond);

void BM_MarkAllRead(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  Handlers& bar = Bar();
  for (auto _ : state) {
    state.PauseTiming();
    bar.NewCheck(0, n);
    state.ResumeTiming();
    frmMain->MarkAllRead();
    state.PauseTiming();
    if (!frmMain->FItems.back().Read) state.SkipWithError("not marked");
    bar.Clear();
    state.ResumeTiming();
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_MarkAllRead)->Apply(LinearSizes)->Unit(benchmark::kMillisecond);

// The real worker fetches a 50 MB message of 76-byte lines while the tasks
// window shows its progress.
void BM_Retrieve50MB(benchmark::State& state) {
  const std::size_t lines = 50u * 1024 * 1024 / 78;
  auto body = std::make_shared<std::string>();
  body->reserve(lines * 78 + 64);
  *body += "+OK\r\nSubject: Big\r\n\r\n";
  for (std::size_t i = 0; i < lines; ++i) *body += std::string(76, 'a' + i % 26) + "\r\n";
  *body += ".\r\n";
  const std::string size = std::to_string(body->size());
  // One bar at a time.
  TheBar.reset();
  for (auto _ : state) {
    ScriptedServer server;
    pop3script::Login(server);
    server.expect("LIST 1\r\n").send("+OK 1 " + size + "\r\n").expect("RETR 1\r\n").send(body);
    pop3script::Quit(server);
    server.start();
    BarFixture fixture;
    fixture.AddAccount("Work", server.port(), "bob", "secret", false);
    fixture.Create();
    TTickerItem item;
    item.AccountIndex = 0;
    item.MsgNum = 1;
    item.MessageId = IdOf(7);
    frmMain->AddTickerItem(std::move(item));
    auto* row = new QTreeWidgetItem(QStringList{"Big"});
    TfrmMsgList::SetRowData(row, 0);
    frmMsgList->lvMessages->addTopLevelItem(row);
    // Gaps between turns of the event loop, measured by a timer that asks
    // to run every millisecond.
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longestTransfer = 0;
    qint64 resultStep = 0;
    int ticks = 0;
    qint64 transferEnd = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
      const qint64 now = clock.nsecsElapsed();
      const qint64 gap = now - last;
      last = now;
      ++ticks;
      if (frmRead->FMessage) {
        resultStep = std::max(resultStep, gap);
      } else {
        longestTransfer = std::max(longestTransfer, gap);
        transferEnd = now;
      }
    });
    clock.start();
    probe.start();
    frmMain->FHotSpot = hsFirstItem;
    frmMain->DropdownClick();
    const bool done = BarFixture::WaitUntil(
        [] { return frmMain->FTaskQueue.empty() && frmRead->FMessage; }, 120000);
    const qint64 total = clock.nsecsElapsed();
    probe.stop();
    if (!done || frmRead->FMessage->Decoder->Subject != "Big")
      state.SkipWithError("the message did not arrive");
    state.SetIterationTime(double(total) / 1e9);
    state.counters["longest_gap_ms"] = double(longestTransfer) / 1e6;
    state.counters["result_step_ms"] = double(resultStep) / 1e6;
    state.counters["loop_turns"] = ticks;
    state.counters["transfer_ms"] = double(transferEnd) / 1e6;
    BarFixture::FinishScript(server);
  }
}
BENCHMARK(BM_Retrieve50MB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  UseOffscreenPlatform();
  QApplication app(argc, argv);
  const int rc = RunBenchmarks(argc, argv);
  TheBar.reset();
  return rc;
}
