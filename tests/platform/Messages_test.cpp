/*
 * Checks that messages posted to a window handle reach its handler later, in the window thread and
 * in order. Handlers run from the event loop, so the tests post first and then turn the loop with
 * qWaitFor or a dialog until a count or flag shows the delivery. Where a message must not arrive,
 * a later one sent to a witness window marks the point at which the earlier one has had its turn.
 * The loop needs a running Qt application object.
 */
#include "platform/Messages.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/SysUtils.h"

namespace {

// Milliseconds a wait may take before it counts as failed. A wait ends as soon as its condition
// holds, so the length costs nothing when messages arrive.
constexpr int kLong = 20000;

// A window stand-in that records what reaches it.
struct Recorder {
  std::vector<TMessage> Got;
  bool AllInWindowThread = true;
  // Declared last because the handler uses the two members above: they are built before the window
  // exists and destroyed after the destructor has freed it.
  HWND Wnd = AllocateHWnd([this](TMessage& m) {
    // Once false it stays false, so a single delivery in a wrong thread is enough to fail the
    // check.
    AllInWindowThread = AllInWindowThread && QThread::currentThread() == qApp->thread();
    Got.push_back(m);
  });
  ~Recorder() { DeallocateHWnd(Wnd); }
};

TEST(MessagesTest, PostedFromAWorkerArrivesInTheWindowThreadInOrder) {
  Recorder r;
  std::thread worker([&] {
    // The index travels in WParam, so the checks below see the order and not just the number of
    // messages.
    for (int i = 0; i < 100; ++i) PostMessage(r.Wnd, 0x2439, i, -1);
    PostMessage(r.Wnd, 0x2440, 0, 0);
  });
  // The worker has ended before the loop turns, so delivery cannot depend on the sender's thread
  // still being there.
  worker.join();
  ASSERT_TRUE(QTest::qWaitFor([&] { return r.Got.size() == 101; }, kLong));
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(r.Got[i].Msg, 0x2439u);
    EXPECT_EQ(r.Got[i].WParam, WPARAM(i));
    EXPECT_EQ(r.Got[i].LParam, -1);
  }
  EXPECT_EQ(r.Got[100].Msg, 0x2440u);
  EXPECT_TRUE(r.AllInWindowThread);
}

TEST(MessagesTest, PostingDoesNotDeliverAtOnce) {
  Recorder r;
  ASSERT_TRUE(PostMessage(r.Wnd, WM_USER, 1, 2));
  // The loop has not turned since the post, so a message here could only have come from a direct
  // call inside PostMessage.
  EXPECT_TRUE(r.Got.empty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return r.Got.size() == 1; }, kLong));
}

TEST(MessagesTest, EachWindowGetsOnlyItsOwnMessages) {
  Recorder a, b;
  EXPECT_NE(a.Wnd, b.Wnd);
  PostMessage(a.Wnd, WM_USER + 1, 0, 0);
  // The numbers differ, so a message that crosses over shows as a wrong Msg.
  PostMessage(b.Wnd, WM_USER + 2, 0, 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return a.Got.size() == 1 && b.Got.size() == 1; }, kLong));
  EXPECT_EQ(a.Got[0].Msg, WM_USER + 1);
  EXPECT_EQ(b.Got[0].Msg, WM_USER + 2);
}

TEST(MessagesTest, MessageForAGoneWindowIsDropped) {
  // Held by pointer so that the window can go while its message is still queued.
  auto gone = std::make_unique<Recorder>();
  Recorder witness;
  HWND old = gone->Wnd;
  PostMessage(old, WM_USER, 0, 0);  // on its way when the window goes
  gone.reset();
  EXPECT_FALSE(IsWindow(old));
  EXPECT_FALSE(PostMessage(old, WM_USER, 0, 0));
  // A later window never gets the old handle.
  Recorder later;
  EXPECT_NE(later.Wnd, old);
  // Messages are delivered in order: once the witness has its message, the
  // one for the gone window has had its turn.
  PostMessage(witness.Wnd, WM_USER, 0, 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return witness.Got.size() == 1; }, kLong));
  EXPECT_TRUE(later.Got.empty());
  EXPECT_FALSE(PostMessage(0, WM_USER, 0, 0));
}

TEST(MessagesTest, DeliveredInsideAModalDialog) {
  QDialog dialog;
  bool got = false;
  HWND wnd = AllocateHWnd([&](TMessage&) {
    got = true;
    dialog.accept();
  });
  // Ends the dialog as rejected if the message does not come, so a failure does not hang the test.
  QTimer::singleShot(kLong, &dialog, &QDialog::reject);
  // The message is queued before exec() starts, so it is the dialog's own nested loop that has to
  // deliver it.
  std::thread([wnd] { PostMessage(wnd, WM_USER, 0, 0); }).join();
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  EXPECT_TRUE(got);
  DeallocateHWnd(wnd);
}

TEST(MessagesTest, WindowMayFreeItselfInItsHandler) {
  int calls = 0;
  // Declared before the assignment because the lambda takes it by reference and reads it only when
  // a message arrives.
  HWND wnd = 0;
  wnd = AllocateHWnd([&](TMessage&) {
    ++calls;
    DeallocateHWnd(wnd);
  });
  PostMessage(wnd, WM_USER, 0, 0);
  // Already queued when the first message frees the window; calls staying at 1 shows that it is
  // dropped.
  PostMessage(wnd, WM_USER, 0, 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !IsWindow(wnd); }, kLong));
  Recorder witness;
  PostMessage(witness.Wnd, WM_USER, 0, 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return witness.Got.size() == 1; }, kLong));
  EXPECT_EQ(calls, 1);
}

TEST(MessagesTest, HandlerExceptionGoesToTheExceptionHandler) {
  std::string seen;
  SetMessageExceptionHandler([&](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const Exception& ex) {
      seen = ex.Message();
    }
  });
  HWND wnd = AllocateHWnd([](TMessage&) { throw Exception("bad message"); });
  PostMessage(wnd, WM_USER, 0, 0);
  // A failed EXPECT goes on to the clean-up below, which an ASSERT would skip: the installed
  // handler refers to the local variable seen and must not outlive it.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !seen.empty(); }, kLong));
  EXPECT_EQ(seen, "bad message");
  SetMessageExceptionHandler(nullptr);
  DeallocateHWnd(wnd);
}

}  // namespace
