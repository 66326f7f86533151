#include "platform/Classes.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/SysUtils.h"

namespace {

constexpr int kLong = 20000;  // generous upper bound for anything that must happen

// A thread whose body is given by the test.
class LambdaThread : public TThread {
 public:
  explicit LambdaThread(std::function<void(LambdaThread&)> body) : FBody(std::move(body)) {}
  ~LambdaThread() override {
    Terminate();
    WaitFor();
  }
  using TThread::Sleep;
  using TThread::Synchronize;
  using TThread::SynchronizeEach;

 protected:
  void Execute() override { FBody(*this); }

 private:
  std::function<void(LambdaThread&)> FBody;
};

bool InWindowThread() {
  return QThread::currentThread() == qApp->thread();
}

TEST(TThreadTest, CreatedSuspendedRunsOnlyAfterStart) {
  std::atomic<bool> ran{false};
  LambdaThread t([&](LambdaThread&) { ran = true; });
  EXPECT_FALSE(t.Started());
  EXPECT_FALSE(ran);
  t.Start();
  t.WaitFor();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(t.Started());
}

TEST(TThreadTest, NeverStartedThreadFreesAtOnce) {
  std::atomic<bool> ran{false};
  {
    LambdaThread t([&](LambdaThread&) { ran = true; });
  }
  EXPECT_FALSE(ran);
}

TEST(TThreadTest, TerminateIsSeenByTheLoopAndWakesItsSleep) {
  std::atomic<int> passes{0};
  LambdaThread t([&](LambdaThread& self) {
    while (!self.Terminated()) {
      ++passes;
      self.Sleep(60000);
    }
  });
  t.Start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return passes > 0; }, kLong));
  QElapsedTimer clock;
  clock.start();
  t.Terminate();
  EXPECT_TRUE(t.Terminated());
  t.WaitFor();
  EXPECT_LT(clock.elapsed(), 30000);
}

TEST(TThreadTest, WakeEndsTheSleepItMeetsOrTheNextOneOnce) {
  std::atomic<int> passes{0};
  std::atomic<bool> busy{false};
  LambdaThread t([&](LambdaThread& self) {
    while (!self.Terminated()) {
      ++passes;
      // The second pass is busy while the test wakes the thread.
      if (passes == 2) {
        busy = true;
        while (busy && !self.Terminated()) std::this_thread::yield();
      }
      self.Sleep(60000);
    }
  });
  t.Start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return passes == 1; }, kLong));
  t.Wake();  // the first pass sleeps, or is about to
  ASSERT_TRUE(QTest::qWaitFor([&] { return busy.load(); }, kLong));
  t.Wake();  // not asleep: the next Sleep returns at once
  busy = false;
  ASSERT_TRUE(QTest::qWaitFor([&] { return passes == 3; }, kLong));
  // The wake was used up: the third pass sleeps.
  QTest::qWait(50);
  EXPECT_EQ(passes, 3);
}

TEST(TThreadTest, FreeingWaitsForTheThread) {
  std::atomic<bool> done{false};
  {
    LambdaThread t([&](LambdaThread& self) {
      while (!self.Terminated()) self.Sleep(5);
      done = true;
    });
    t.Start();
  }
  EXPECT_TRUE(done);
}

TEST(TThreadTest, ExceptionEscapingExecuteEndsTheThreadAndIsKept) {
  LambdaThread t([](LambdaThread&) { throw Exception("boom"); });
  t.Start();
  t.WaitFor();
  ASSERT_TRUE(t.FatalException());
  try {
    std::rethrow_exception(t.FatalException());
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "boom");
  }
}

TEST(SynchronizeTest, HandlerRunsInWindowThreadWhileWorkerWaits) {
  std::atomic<bool> handlerInWindow{false}, afterCall{false};
  std::atomic<bool> workerWaited{true};
  LambdaThread t([&](LambdaThread& self) {
    self.Synchronize([&] {
      handlerInWindow = InWindowThread();
      workerWaited = !afterCall;
    });
    afterCall = true;
  });
  t.Start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return bool(afterCall); }, kLong));
  t.WaitFor();
  EXPECT_TRUE(handlerInWindow);
  EXPECT_TRUE(workerWaited);
}

TEST(SynchronizeTest, HandlerExceptionIsRaisedAgainInTheWorker) {
  std::string caught;
  std::atomic<bool> done{false};
  LambdaThread t([&](LambdaThread& self) {
    try {
      self.Synchronize([] { throw Exception("handler failed"); });
    } catch (const Exception& e) {
      caught = e.Message();
    }
    done = true;
  });
  t.Start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return bool(done); }, kLong));
  t.WaitFor();
  EXPECT_EQ(caught, "handler failed");
}

TEST(SynchronizeTest, CalledInTheWindowThreadRunsAtOnce) {
  LambdaThread t([](LambdaThread&) {});
  bool ran = false;
  t.Synchronize([&] { ran = true; });
  EXPECT_TRUE(ran);
}

// The window thread waits for the worker's end without running its event loop
// while the worker sits in a synchronised call: the wait itself must deliver.
TEST(SynchronizeTest, WaitForDeliversCallsOfTheWorkerItWaitsFor) {
  std::atomic<int> calls{0};
  LambdaThread t([&](LambdaThread& self) {
    while (!self.Terminated()) self.Synchronize([&] { ++calls; });
    self.Synchronize([&] { ++calls; });
  });
  t.Start();
  t.Terminate();
  t.WaitFor();
  EXPECT_GE(calls, 1);
}

// ---- Batches of synchronised calls ------------------------------------------

// What the calls of one run saw, written in the window thread while the worker
// waits and read once the thread has ended.
struct RunTrace {
  std::vector<std::size_t> Ran;
  bool AllInWindowThread = true;
  // Index of the first call that found the posted event already run; npos
  // when none did.
  std::size_t PostedSeenAt = std::string::npos;
  bool Posted = false;
};

// A call of a run: notes itself, and from call 0 posts an ordinary window
// event, which can run only when the window thread is back in its loop.
std::function<bool(std::size_t)> Tracing(RunTrace& trace) {
  return [&trace](std::size_t i) {
    trace.Ran.push_back(i);
    trace.AllInWindowThread = trace.AllInWindowThread && InWindowThread();
    if (i == 0)
      QMetaObject::invokeMethod(
          qApp, [&trace] { trace.Posted = true; }, Qt::QueuedConnection);
    if (trace.Posted && trace.PostedSeenAt == std::string::npos) trace.PostedSeenAt = i;
    return true;
  };
}

std::vector<std::size_t> Indices(std::size_t count) {
  std::vector<std::size_t> v(count);
  for (std::size_t i = 0; i < count; ++i) v[i] = i;
  return v;
}

TEST(SynchronizeEachTest, RunsEveryCallInOrderInOneHandOff) {
  RunTrace trace;
  std::size_t returned = 0, empty = 1;
  std::atomic<bool> done{false};
  LambdaThread t([&](LambdaThread& self) {
    empty = self.SynchronizeEach(0, [](std::size_t) { return true; });
    returned = self.SynchronizeEach(100, Tracing(trace));
    done = true;
  });
  t.Start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return done && trace.Posted; }, kLong));
  t.WaitFor();
  EXPECT_EQ(empty, 0u);
  EXPECT_EQ(returned, 100u);
  EXPECT_EQ(trace.Ran, Indices(100));
  EXPECT_TRUE(trace.AllInWindowThread);
  // No other window event ran between two calls of the hand-off.
  EXPECT_EQ(trace.PostedSeenAt, std::string::npos);
}

TEST(SynchronizeEachTest, CallThatReturnsFalseEndsTheRun) {
  std::vector<std::size_t> ran;
  std::size_t returned = 0;
  LambdaThread t([&](LambdaThread& self) {
    returned = self.SynchronizeEach(10, [&](std::size_t i) {
      ran.push_back(i);
      return i != 4;
    });
  });
  t.Start();
  t.WaitFor();
  EXPECT_EQ(returned, 4u);
  EXPECT_EQ(ran, Indices(5));
}

TEST(SynchronizeEachTest, ExceptionEndsTheRunAtThatCallAndIsRaisedAgain) {
  std::vector<std::size_t> ran;
  std::string caught;
  std::atomic<bool> done{false};
  LambdaThread t([&](LambdaThread& self) {
    try {
      self.SynchronizeEach(10, [&](std::size_t i) {
        ran.push_back(i);
        if (i == 3) throw Exception("call 3 failed");
        return true;
      });
    } catch (const Exception& e) {
      caught = e.Message();
    }
    done = true;
  });
  t.Start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return bool(done); }, kLong));
  t.WaitFor();
  EXPECT_EQ(caught, "call 3 failed");
  EXPECT_EQ(ran, Indices(4));
}

// A long run is cut into hand-offs by a count and by time, and the window
// thread's other events run between them.
struct LongRunCase {
  const char* Name;
  std::size_t Count;
  int CallMs;          // how long each call keeps the window thread
  std::size_t SeenBy;  // the posted event has run by this call
};

class SynchronizeEachLongRun : public ::testing::TestWithParam<LongRunCase> {};

TEST_P(SynchronizeEachLongRun, OtherEventsRunBetweenHandOffs) {
  const LongRunCase& c = GetParam();
  RunTrace trace;
  std::size_t returned = 0;
  std::atomic<bool> done{false};
  LambdaThread t([&](LambdaThread& self) {
    const std::function<bool(std::size_t)> note = Tracing(trace);
    returned = self.SynchronizeEach(c.Count, [&](std::size_t i) {
      if (c.CallMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(c.CallMs));
      return note(i);
    });
    done = true;
  });
  t.Start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return done && trace.Posted; }, kLong));
  t.WaitFor();
  EXPECT_EQ(returned, c.Count);
  EXPECT_EQ(trace.Ran, Indices(c.Count));
  EXPECT_GT(trace.PostedSeenAt, 0u);
  EXPECT_LE(trace.PostedSeenAt, c.SeenBy);
}

INSTANTIATE_TEST_SUITE_P(Caps, SynchronizeEachLongRun,
                         ::testing::Values(LongRunCase{"ByCount", 3 * TThread::kMaxBatchCalls, 0,
                                                       TThread::kMaxBatchCalls},
                                           // A few milliseconds of calls, not all fifty.
                                           LongRunCase{"ByTime", 50, 1, 25}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(SynchronizeEachTest, CalledInTheWindowThreadRunsAtOnce) {
  LambdaThread t([](LambdaThread&) {});
  std::vector<std::size_t> ran;
  EXPECT_EQ(t.SynchronizeEach(3,
                              [&](std::size_t i) {
                                ran.push_back(i);
                                return true;
                              }),
            3u);
  EXPECT_EQ(ran, Indices(3));
}

// The shut-down wait delivers hand-offs too, without an event loop.
TEST(SynchronizeEachTest, WaitForDeliversAWholeRun) {
  std::vector<std::size_t> ran;
  LambdaThread t([&](LambdaThread& self) {
    self.SynchronizeEach(3 * TThread::kMaxBatchCalls, [&](std::size_t i) {
      ran.push_back(i);
      return true;
    });
  });
  t.Start();
  t.WaitFor();
  EXPECT_EQ(ran, Indices(3 * TThread::kMaxBatchCalls));
}

// Each row runs the window thread inside one kind of modal loop; the worker's
// synchronised call must be handled inside it and ends it.
struct ModalCase {
  const char* Name;
  // Runs a modal loop until Close is called; Close is set before the loop runs.
  std::function<void(std::function<void()>& Close)> Run;
};

class SynchronizeInModalLoop : public ::testing::TestWithParam<ModalCase> {
 protected:
  // Starts t once the row's modal loop runs, runs that loop until close is
  // called and waits for t; false when a safety net had to end a loop that
  // never delivered (so that the test fails instead of hanging).
  bool RunLoop(LambdaThread& t, std::function<void()>& close) {
    bool timedOut = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
      timedOut = true;
      close();
    });
    guard.start(kLong);
    QTimer::singleShot(0, [&] { t.Start(); });
    GetParam().Run(close);
    guard.stop();
    t.WaitFor();
    return !timedOut;
  }
};

TEST_P(SynchronizeInModalLoop, HandlerRunsInsideTheLoop) {
  std::function<void()> close;
  std::atomic<bool> handled{false};
  LambdaThread t([&](LambdaThread& self) {
    self.Synchronize([&] {
      handled = InWindowThread();
      close();
    });
  });
  EXPECT_TRUE(RunLoop(t, close));
  EXPECT_TRUE(handled);
}

// A long run of calls is handed over inside the loop as well, hand-off after
// hand-off, and its last call ends the loop.
TEST_P(SynchronizeInModalLoop, LongRunRunsInsideTheLoop) {
  std::function<void()> close;
  const std::size_t count = 3 * TThread::kMaxBatchCalls;
  std::vector<std::size_t> ran;
  bool allInWindow = true;
  LambdaThread t([&](LambdaThread& self) {
    self.SynchronizeEach(count, [&](std::size_t i) {
      ran.push_back(i);
      allInWindow = allInWindow && InWindowThread();
      if (i + 1 == count) close();
      return true;
    });
  });
  EXPECT_TRUE(RunLoop(t, close));
  EXPECT_EQ(ran, Indices(count));
  EXPECT_TRUE(allInWindow);
}

INSTANTIATE_TEST_SUITE_P(
    Loops, SynchronizeInModalLoop,
    ::testing::Values(ModalCase{"MessageBox",
                                [](std::function<void()>& close) {
                                  QMessageBox box(QMessageBox::Question, "Retrieve message",
                                                  "Large", QMessageBox::Yes | QMessageBox::No);
                                  close = [&] { box.done(QMessageBox::No); };
                                  box.exec();
                                }},
                      ModalCase{"Menu",
                                [](std::function<void()>& close) {
                                  QMenu menu;
                                  menu.addAction("Item");
                                  close = [&] { menu.close(); };
                                  menu.exec(QPoint(10, 10));
                                }},
                      ModalCase{"Dialog",
                                [](std::function<void()>& close) {
                                  QDialog dialog;
                                  close = [&] { dialog.reject(); };
                                  dialog.exec();
                                }},
                      ModalCase{"ProcessEventsWait",
                                [](std::function<void()>& close) {
                                  // The shut-down wait: process pending events, sleep a little.
                                  std::atomic<bool> closed{false};
                                  close = [&] { closed = true; };
                                  while (!closed) {
                                    QCoreApplication::processEvents();
                                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                  }
                                }}),
    [](const ::testing::TestParamInfo<ModalCase>& info) { return std::string(info.param.Name); });

// Long work beside the window loop: the job runs on a thread of its own
// while timers go on in the window thread, and an exception of the job comes
// back to the caller.
TEST(RunBesideWindowLoopTest, TheLoopTurnsWhileTheJobRuns) {
  const std::thread::id window = std::this_thread::get_id();
  std::atomic<bool> release{false};
  std::thread::id jobThread;
  int ticks = 0;
  int turns = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (++ticks == 10) release = true;
  });
  tick.start(1);
  RunBesideWindowLoop(
      [&] {
        jobThread = std::this_thread::get_id();
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      },
      [&] { ++turns; });
  tick.stop();
  EXPECT_NE(jobThread, window);
  EXPECT_GE(ticks, 10);
  EXPECT_GE(turns, 1);

  EXPECT_THROW(RunBesideWindowLoop([] { throw std::runtime_error("no room"); }),
               std::runtime_error);

  // Outside the window thread the job just runs there.
  std::thread other([&] {
    std::thread::id ran;
    RunBesideWindowLoop([&] { ran = std::this_thread::get_id(); });
    EXPECT_EQ(ran, std::this_thread::get_id());
  });
  other.join();
}

}  // namespace
