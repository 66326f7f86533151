/*
 * Checks that ForceForegroundWindow activates a window that is behind another or minimised, keeps
 * its maximised state and leaves an active one unchanged, and that BringWindowToForeground accepts
 * a child widget. The cases first make a window active through ShowActive, so that activation has
 * something to change or to leave alone.
 */
#include "platform/ForegroundWindow.h"
#include "mail/UGlobal.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QTest>
#include <QWidget>

namespace {

constexpr int kWaitMs = 5000;

class ForceForegroundWindowTest : public ::testing::Test {
 protected:
  void ShowActive(QWidget& window) {
    window.resize(200, 40);
    window.show();
    window.activateWindow();
    // A fatal assertion leaves only this helper, not the test that called it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, kWaitMs));
  }
  QWidget first;
  QWidget second;
};

TEST_F(ForceForegroundWindowTest, ActiveWindowStaysAsItIs) {
  ShowActive(first);
  const QRect geometry = first.geometry();
  EXPECT_TRUE(ForceForegroundWindow(&first));
  EXPECT_EQ(first.geometry(), geometry);
  EXPECT_EQ(first.windowState(), Qt::WindowNoState);
}

TEST_F(ForceForegroundWindowTest, WindowBehindAnotherComesToTheFront) {
  ShowActive(first);
  ShowActive(second);
  ASSERT_FALSE(first.isActiveWindow());
  EXPECT_TRUE(ForceForegroundWindow(&first));
  EXPECT_TRUE(first.isActiveWindow());
}

TEST_F(ForceForegroundWindowTest, MinimisedWindowIsRestoredFirst) {
  ShowActive(second);
  first.resize(200, 40);
  first.showMinimized();
  ASSERT_TRUE(QTest::qWaitFor([&] { return first.isMinimized(); }, kWaitMs));
  EXPECT_TRUE(ForceForegroundWindow(&first));
  EXPECT_FALSE(first.isMinimized());
  EXPECT_TRUE(first.isVisible());
  EXPECT_TRUE(first.isActiveWindow());
}

TEST_F(ForceForegroundWindowTest, MaximisedWindowComesBackMaximised) {
  ShowActive(second);
  first.showMaximized();
  // Adds the minimised bit and keeps the maximised one, so the window has a state to come back to.
  first.setWindowState(first.windowState() | Qt::WindowMinimized);
  ASSERT_TRUE(QTest::qWaitFor([&] { return first.isMinimized(); }, kWaitMs));
  ForceForegroundWindow(&first);
  EXPECT_EQ(first.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized), Qt::WindowMaximized);
}

TEST_F(ForceForegroundWindowTest, ChildWidgetBringsItsWindow) {
  ShowActive(second);
  // Owned by first, which deletes it.
  auto* child = new QWidget(&first);
  first.resize(200, 40);
  first.show();
  EXPECT_TRUE(BringWindowToForeground(child));
  EXPECT_TRUE(first.isActiveWindow());
}

TEST(ForceForegroundWindow, NoWindow) {
  EXPECT_FALSE(ForceForegroundWindow(nullptr));
}

}  // namespace
