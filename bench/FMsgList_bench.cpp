// The message list with thousands of rows, on the window thread: a check
// delivering N new messages one by one while the list is sorted by a column
// (each row goes to its sorted place), Select all, Mark as read of all
// checked rows (rows removed, or kept with Show all down), and Show all
// down and up. Every one must grow linearly with N.
//
// The bar is the real one (BarFixture) with a worker that never runs; the
// check's events are raised by hand, as the worker would raise them. The
// list window is hidden, as during a long check; BM_AddRowsEvents lets the
// window loop run after every message, BM_AddRowsShown also keeps the list
// on screen.
//
// Needs a GUI application, so it has a main of its own.
#include <QApplication>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bar/FMain.h"
#include "bench/support/Bench.h"
#include "mail/UOptions.h"
#include "mail/UPOP3.h"
#include "tests/support/BarFixture.h"
#include "tests/support/TempDir.h"
#include "windows/FMsgList.h"

#include <QSettings>
#include <QToolButton>

namespace {

struct Message {
  TNVLines Lines;
  std::string Id;
};

// N header sets in random order of subject and date.
std::vector<Message> Messages(int N) {
  std::mt19937 random(12345);
  std::vector<Message> messages;
  messages.reserve(N);
  static const char* const Days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  for (int i = 0; i < N; ++i) {
    const int day = 1 + static_cast<int>(random() % 28);
    const int second = static_cast<int>(random() % 86400);
    char date[64];
    std::snprintf(date, sizeof date, "Date: %s, %d Feb 2025 %02d:%02d:%02d +0000", Days[day % 7],
                  day, second / 3600, second / 60 % 60, second % 60);
    const std::string subject = "Subject: Report " + std::to_string(random() % 100000);
    messages.push_back({{"From: sender" + std::to_string(random() % 500) + "@example.com",
                         "To: \"Bob\" <bob@example.com>", subject, date},
                        MessageIdOfUid("uid-" + std::to_string(i))});
  }
  return messages;
}

// The bar with one account whose check is running (handed to a worker of
// the benchmark's own, which never runs).
class Bar {
 public:
  Bar() {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(Store.path()));
    BarFixture::UseIdleWorker();
    Fixture = std::make_unique<BarFixture>();
    Fixture->AddAccount("Work", 1100, "bob", "secret", false);
    Fixture->Create();
    auto item = std::make_unique<QObject>();
    item->setProperty("Tag", 0);
    frmMain->mnuMainCheckNowClick(item.get());
    BarFixture::HandOver(Worker);
  }

  // Empties the items, the rows and the read marks.
  void Clear() {
    frmMain->DeleteAccountItems(0);
    Accounts[0].ReadList.clear();
    frmMsgList->tbShowAll->setChecked(false);
    QCoreApplication::processEvents();
  }

  // The check's events for every message, in order.
  void Deliver(std::vector<Message>& Messages, bool Events = false) {
    int num = 0;
    for (Message& m : Messages) {
      frmMain->ThreadMessage(&Worker, &m.Lines, m.Id, ++num);
      if (Events) QCoreApplication::processEvents();
    }
  }

  // N items, each with an unchecked unread row (Show all up): the rows are
  // made by Show all from read items, then the items are made unread.
  void Rows(std::vector<Message>& Messages) {
    Clear();
    for (const Message& m : Messages) Accounts[0].ReadList.push_back(m.Id);
    Deliver(Messages);
    frmMsgList->tbShowAll->click();
    for (TTickerItem& item : frmMain->FItems) item.Read = false;
    Accounts[0].ReadList.clear();
    QTreeWidget* list = frmMsgList->lvMessages;
    for (int r = 0; r < list->topLevelItemCount(); ++r)
      frmMsgList->SetRowImage(list->topLevelItem(r), 0);
    frmMsgList->tbShowAll->setChecked(false);
    QCoreApplication::processEvents();
  }

  TempDir Store;
  std::unique_ptr<BarFixture> Fixture;
  TNVThread Worker{30000};
};

Bar* TheBar = nullptr;

Bar& GetBar() {
  if (!TheBar) TheBar = new Bar();
  return *TheBar;
}

// A check delivering N new messages while the list is sorted by the Date
// column, newest first. Events: the window loop runs after every message, as
// it does between the worker's events, else once at the end; Shown: with the
// list on screen.
void AddRows(benchmark::State& state, bool Events, bool Shown) {
  Bar& bar = GetBar();
  const int n = static_cast<int>(state.range(0));
  if (Shown) frmMsgList->show();
  for (auto _ : state) {
    state.PauseTiming();
    bar.Clear();
    frmMsgList->lvMessages->SetSort(3, false);
    std::vector<Message> messages = Messages(n);
    state.ResumeTiming();
    bar.Deliver(messages, Events);
    if (!Events) QCoreApplication::processEvents();
    // On screen the view may still owe its layout: asking where the last
    // row is makes it lay out now, inside the measured time.
    if (Shown) {
      QTreeWidget* list = frmMsgList->lvMessages;
      benchmark::DoNotOptimize(list->visualItemRect(list->topLevelItem(n - 1)));
    }
  }
  frmMsgList->hide();
  frmMsgList->lvMessages->SetSort(0, true);
  state.SetComplexityN(n);
}

void BM_AddRowsSorted(benchmark::State& state) {
  AddRows(state, false, false);
}

void BM_AddRowsEvents(benchmark::State& state) {
  AddRows(state, true, false);
}

void BM_AddRowsShown(benchmark::State& state) {
  AddRows(state, true, true);
}

void BM_SelectAll(benchmark::State& state) {
  Bar& bar = GetBar();
  const int n = static_cast<int>(state.range(0));
  std::vector<Message> messages = Messages(n);
  bar.Rows(messages);
  for (auto _ : state) {
    frmMsgList->mnuPopupSelectClick(nullptr);
    state.PauseTiming();
    frmMsgList->mnuPopupDeselectClick(nullptr);
    state.ResumeTiming();
  }
  state.SetComplexityN(n);
}

// Mark as read of N checked unread rows; ShowAll: the rows stay (image 2),
// else they go.
void MarkAll(benchmark::State& state, bool ShowAll) {
  Bar& bar = GetBar();
  const int n = static_cast<int>(state.range(0));
  std::vector<Message> messages = Messages(n);
  for (auto _ : state) {
    state.PauseTiming();
    bar.Rows(messages);
    frmMsgList->tbShowAll->setChecked(ShowAll);
    frmMsgList->mnuPopupSelectClick(nullptr);
    state.ResumeTiming();
    frmMsgList->tbMarkReadClick(nullptr);
    QCoreApplication::processEvents();
  }
  state.SetComplexityN(n);
}

void BM_MarkAllReadRowsGo(benchmark::State& state) {
  MarkAll(state, false);
}

void BM_MarkAllReadRowsStay(benchmark::State& state) {
  MarkAll(state, true);
}

// Show all down and up with N read items and N unread rows.
void BM_ShowAllDownUp(benchmark::State& state) {
  Bar& bar = GetBar();
  const int n = static_cast<int>(state.range(0));
  std::vector<Message> messages = Messages(2 * n);
  bar.Clear();
  for (int i = 0; i < 2 * n; i += 2) Accounts[0].ReadList.push_back(messages[i].Id);
  bar.Deliver(messages);
  for (auto _ : state) {
    frmMsgList->tbShowAll->click();
    frmMsgList->tbShowAll->click();
    QCoreApplication::processEvents();
  }
  state.SetComplexityN(n);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1250)->Arg(2500)->Arg(5000)->Arg(10000);
  b->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN)->Iterations(3);
}

BENCHMARK(BM_AddRowsSorted)->Apply(Sizes);
BENCHMARK(BM_AddRowsEvents)->Apply(Sizes);
BENCHMARK(BM_AddRowsShown)->Apply(Sizes);
BENCHMARK(BM_SelectAll)->Apply(Sizes);
BENCHMARK(BM_MarkAllReadRowsGo)->Apply(Sizes);
BENCHMARK(BM_MarkAllReadRowsStay)->Apply(Sizes);
BENCHMARK(BM_ShowAllDownUp)->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
  UseOffscreenPlatform();
  QApplication app(argc, argv);
  const int rc = RunBenchmarks(argc, argv);
  delete TheBar;
  return rc;
}
