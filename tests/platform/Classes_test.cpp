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
#include <thread>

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

// Each row runs the window thread inside one kind of modal loop; the worker's
// synchronised call must be handled inside it and ends it.
struct ModalCase {
  const char* Name;
  // Runs a modal loop until Close is called; Close is set before the loop runs.
  std::function<void(std::function<void()>& Close)> Run;
};

class SynchronizeInModalLoop : public ::testing::TestWithParam<ModalCase> {};

TEST_P(SynchronizeInModalLoop, HandlerRunsInsideTheLoop) {
  std::function<void()> close;
  std::atomic<bool> handled{false};
  bool timedOut = false;
  LambdaThread t([&](LambdaThread& self) {
    self.Synchronize([&] {
      handled = InWindowThread();
      close();
    });
  });
  // Safety net: a loop that never delivers is ended so that the test fails
  // instead of hanging.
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
  EXPECT_FALSE(timedOut);
  EXPECT_TRUE(handled);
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

}  // namespace
