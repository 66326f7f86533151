// The bar window under the offscreen platform: creation, the mouse dispatch,
// auto-scroll, the hint, the Bar section at shut-down, the cache prune and a
// bounded shut-down of the worker.
#include "bar/FMain.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QToolTip>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bar/MessageCache.h"
#include "bar/USkin.h"
#include "mail/UGlobal.h"
#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "tests/support/BarFixture.h"
#include "tests/support/TempDir.h"
#include "windows/FMsgList.h"
#include "windows/FRead.h"
#include "windows/FTasks.h"

namespace fs = std::filesystem;

namespace {

// The fixture's quiet settings with auto-scroll on.
TOptions TestOptions() {
  TOptions o = BarFixture::QuietOptions();
  o.Scroll = true;
  return o;
}

// The bar as the program runs it (BarFixture) with auto-scroll on; the bar
// alone is created by Create().
class Bar : public ::testing::Test {
 protected:
  // Tests change AppOptions between this and Create(), because the bar takes settings such as the
  // timer intervals and the edge when it is created.
  void SetUp() override { AppOptions = TestOptions(); }

  // A failed ASSERT here returns from Create() alone and marks the test as failed; the calling
  // test body still goes on to its next line.
  void Create() {
    bar.App->CreateForm(frmMain);
    frmMain->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frmMain));
  }

  // Shut-down as the program does it: the worker first, then the windows.
  void Destroy() { bar.Destroy(); }

  // Unread items (read where the mask says so), each with a hint.
  void AddItems(const std::vector<bool>& read) {
    // The message ids are 32 characters long: 31 zeros and the last digit of the index. Item 10
    // would therefore get the id of item 0 again; the tests here add at most seven items.
    for (std::size_t i = 0; i < read.size(); ++i) {
      TTickerItem item;
      item.Caption = "Subject " + std::to_string(i);
      item.MessageId = std::string(31, '0') + std::to_string(i % 10);
      item.Read = read[i];
      item.Hint = "Hint " + std::to_string(i);
      frmMain->AddTickerItem(std::move(item));
    }
  }

  // The ticker area's width as the painter lays it out.
  int ButtonArea() const {
    // One drop-down width is already part of x, the left side, and two more are taken off at the
    // end, so three go in total. If this sum differs from the painter's, Fit() makes room for the
    // wrong number of buttons.
    const TSkinData& s = FSkin;
    const int x = s.MoveBarWidth + s.MenuButtonWidth + s.DropdownWidth;
    return frmMain->ClientWidth() - x - s.SizeBarWidth - s.LeftArrowWidth - s.RightArrowWidth -
           s.FirstArrowWidth - s.LastArrowWidth - 2 * s.DropdownWidth;
  }

  // Room for exactly n ticker buttons.
  void Fit(int n) { AppOptions.ButtonWidth = ButtonArea() / n; }

  // A release of the mouse opens something only while the real cursor is over the bar, so tests
  // that call FormMouseUp() put the cursor here first.
  QPoint InsideBar() const { return frmMain->mapToGlobal(QPoint(frmMain->width() / 2, 5)); }

  // Declared before FSkin, because members are built in this order and FSkin is bound to the
  // fixture's skin.
  BarFixture bar;
  const TSkinData& FSkin = bar.Skin;
};

TEST_F(Bar, IsAFramelessMainFormAsHighAsTheSkin) {
  Create();
  EXPECT_EQ(bar.App->MainForm(), frmMain);
  EXPECT_EQ(frmMain->objectName(), "frmMain");
  EXPECT_EQ(frmMain->Caption(), "Norvane");
  EXPECT_TRUE(frmMain->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(frmMain->ClientHeight(), FSkin.BarHeight);
  EXPECT_EQ(frmMain->MinHeight(), FSkin.BarHeight);
  EXPECT_EQ(frmMain->MaxHeight(), FSkin.BarHeight);
  EXPECT_EQ(frmMain->MinHorzDockSize, FSkin.BarHeight);
  EXPECT_EQ(frmMain->MaxHorzDockSize, FSkin.BarHeight);
  EXPECT_GE(frmMain->ClientWidth(), 400);
  EXPECT_EQ(frmMain->TaskEntry, TAppBarTaskEntry::abtHide);
}

TEST_F(Bar, CreatesTheTasksWindowAndStartsTheWorkerWiredToIt) {
  // Set before Create(), which starts the worker: MaxSize has to arrive there as SizeLimit and
  // MaxLines as TopLines.
  AppOptions.MaxWarning = true;
  AppOptions.MaxSize = 50000;
  AppOptions.MaxLines = 30;
  Create();
  ASSERT_NE(frmTasks, nullptr);
  EXPECT_FALSE(frmTasks->isVisible());
  ASSERT_NE(frmMain->FThread, nullptr);
  EXPECT_TRUE(frmMain->FThread->Started());
  EXPECT_EQ(frmMain->FThread->ConnectTimeout, 30000);
  EXPECT_EQ(frmMain->FThread->ProgressWnd, frmTasks->Handle);
  EXPECT_EQ(frmMain->FThread->SizeLimit, 50000);
  EXPECT_EQ(frmMain->FThread->TopLines, 30);
  EXPECT_TRUE(frmMain->FThread->OnGetTask && frmMain->FThread->OnTaskResult &&
              frmMain->FThread->OnError && frmMain->FThread->OnAskSize &&
              frmMain->FThread->OnDone && frmMain->FThread->OnStatus &&
              frmMain->FThread->OnKnownMessage);
  // The worker's loop runs and ends on request.
  const auto start = std::chrono::steady_clock::now();
  frmMain->StopWorker();
  EXPECT_EQ(frmMain->FThread, nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

// The setting is in minutes and the timer in milliseconds, so 10 becomes 10 * 60000 = 600000.
// 100000 minutes would be 6000000000, beyond 32 bits, and is held at the largest int; -100000 is
// held at the smallest.
TEST_F(Bar, TimerIntervalsFromTheSettings) {
  struct Row {
    std::int32_t minutes;
    bool on;
    int interval;
  };
  const Row rows[] = {
      {10, true, 600000},
      {0, true, 0},
      {-5, true, -300000},
      // Large values do not overflow: the longest interval a timer takes.
      {100000, true, 2147483647},
      {-100000, false, -2147483647 - 1},
  };
  for (const Row& row : rows) {
    AppOptions.Interval = row.minutes;
    AppOptions.IntervalCheck = row.on;
    AppOptions.ScrollDelay = 1500;
    AppOptions.ScrollSpeed = 250;
    // The bar is built and destroyed for each row, because the settings are turned into intervals
    // at creation.
    Create();
    EXPECT_EQ(frmMain->tmrCheck->Interval(), row.interval) << row.minutes;
    EXPECT_EQ(frmMain->tmrCheck->Enabled(), row.on) << row.minutes;
    EXPECT_EQ(frmMain->tmrScrollDelay->Interval(), 1500);
    EXPECT_EQ(frmMain->tmrScroll->Interval(), 250);
    // With auto-scroll on, a new bar first waits out the delay; the scroll timer is started by the
    // delay's handler.
    EXPECT_TRUE(frmMain->tmrScrollDelay->Enabled());
    EXPECT_FALSE(frmMain->tmrScroll->Enabled());
    Destroy();
  }
}

// A plain QTimer with interval 0 fires on each pass of the event loop. TTimer must stay silent
// instead, because a check interval of 0 or -1 minutes reaches it as 0 or -60000.
TEST_F(Bar, TimersWithIntervalZeroOrLessNeverFire) {
  TTimer zero(nullptr), negative(nullptr);
  int fired = 0;
  zero.OnTimer = negative.OnTimer = [&](QObject*) { ++fired; };
  zero.SetInterval(0);
  negative.SetInterval(-60000);
  QTest::qWait(100);
  EXPECT_EQ(fired, 0);
}

// The two edges are not symmetrical. The move area ends just before MoveBarWidth, while the sizing
// area starts one pixel after w - SizeBarWidth: with a width of 400 and a size bar of 10, x = 390
// is still client area and 391 to 399 resize.
TEST_F(Bar, HitTestTable) {
  Create();
  const int w = frmMain->ClientWidth();
  struct Row {
    int x;
    int result;
    bool hoverCleared;
  };
  const Row rows[] = {
      {0, HTCAPTION, true},
      {FSkin.MoveBarWidth - 1, HTCAPTION, true},
      {FSkin.MoveBarWidth, HTCLIENT, false},
      {w - FSkin.SizeBarWidth, HTCLIENT, false},
      {w - FSkin.SizeBarWidth + 1, HTRIGHT, true},
      {w - 1, HTRIGHT, true},
  };
  for (const Row& row : rows) {
    // Known values that are not -1 show whether the handler cleared the hover position or kept it.
    // Stick starts as true because each hit test has to reset it.
    frmMain->FHoverX = 50;
    frmMain->FHoverY = 5;
    frmMain->Stick = true;
    TWMNCHitTest m;
    // The message carries screen coordinates, so the row's position inside the bar is converted
    // first.
    const QPoint global = frmMain->mapToGlobal(QPoint(row.x, 5));
    m.XPos = global.x();
    m.YPos = global.y();
    frmMain->HandleNcHitTest(m);
    EXPECT_EQ(m.Result, row.result) << row.x;
    EXPECT_FALSE(frmMain->Stick);
    EXPECT_EQ(frmMain->FHoverX, row.hoverCleared ? -1 : 50) << row.x;
    EXPECT_EQ(frmMain->FHoverY, row.hoverCleared ? -1 : 5) << row.x;
  }
}

// Closes the next popup menu that opens and notes which one and where.
class PopupCatcher {
 public:
  // A menu that runs its own event loop keeps the caller from returning until it closes. The timer
  // still fires inside that loop, within about 5 ms, and closing the popup lets the mouse handler
  // return to the test.
  PopupCatcher() {
    FTimer.setInterval(5);
    // The lambda uses this without a context object. That holds because the timer is a member and
    // ends together with the catcher.
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
      if (QWidget* popup = QApplication::activePopupWidget()) {
        Menu = popup;
        At = popup->pos();
        popup->close();
      }
    });
    FTimer.start();
  }
  QWidget* Menu = nullptr;
  QPoint At;

 private:
  QTimer FTimer;
};

TEST_F(Bar, MouseUpTable) {
  // The bar with the reader and the list, and seven unread items of a check
  // that the test delivers; item 3 is cached whole, so the reader opens it
  // at once.
  BarFixture::UseIdleWorker();
  bar.AddAccount("Work", 1, "bob", "secret", false);
  ASSERT_TRUE(bar.Create());
  std::vector<TNVLines> headers;
  for (int i = 0; i < 7; ++i)
    headers.push_back(pop3script::HeaderOf("Subject " + std::to_string(i)));
  TNVThread worker(30000);
  BarFixture::CheckByHand(worker, 0, headers);
  // The rows rest on seven items: item 3 must exist, and with three buttons in view the last
  // scroll position is 7 - 3 = 4.
  ASSERT_EQ(frmMain->FItems.size(), 7u);
  // The text ends with a line end because ReadCacheFile() refuses one that breaks off within a
  // line as incomplete.
  WriteCacheFile(CacheFileOf(frmMain->FItems[3].MessageId), 1,
                 "Subject: Subject 3\r\n\r\nbody\r\n");
  Fit(3);
  enum Effect { Nothing, MainMenu, ButtonMenu, Errors, ScrollTo, ListToggled, Reader };
  struct Row {
    const char* name;
    int hotSpot;
    TMouseButton button;
    Effect effect;
    int scrollPos;  // ScrollTo: where the bar shows from afterwards
  };
  using B = TMouseButton;
  // Hot spots of ticker buttons count up from hsFirstItem, so hsFirstItem + 3 is item 3. The menu
  // button and the drop-down react to whichever button a row uses, the arrows and the error
  // indicator to the left one.
  const Row rows[] = {
      {"menu button left", hsMenuButton, B::mbLeft, MainMenu, 0},
      {"menu button right", hsMenuButton, B::mbRight, MainMenu, 0},
      {"menu button middle", hsMenuButton, B::mbMiddle, MainMenu, 0},
      {"error indicator left", hsError, B::mbLeft, Errors, 0},
      {"error indicator right", hsError, B::mbRight, Nothing, 0},
      {"left arrow left", hsLeftArrow, B::mbLeft, ScrollTo, 1},
      {"left arrow right", hsLeftArrow, B::mbRight, Nothing, 0},
      {"right arrow left", hsRightArrow, B::mbLeft, ScrollTo, 3},
      {"right arrow middle", hsRightArrow, B::mbMiddle, Nothing, 0},
      {"first arrow left", hsFirstArrow, B::mbLeft, ScrollTo, 0},
      {"first arrow right", hsFirstArrow, B::mbRight, Nothing, 0},
      {"last arrow left", hsLastArrow, B::mbLeft, ScrollTo, 4},
      {"last arrow right", hsLastArrow, B::mbRight, Nothing, 0},
      {"drop-down left", hsDropdown, B::mbLeft, ListToggled, 0},
      {"drop-down right", hsDropdown, B::mbRight, ListToggled, 0},
      {"none", hsNone, B::mbLeft, Nothing, 0},
      {"none right", hsNone, B::mbRight, Nothing, 0},
      {"ticker button left", hsFirstItem + 3, B::mbLeft, Reader, 0},
      {"ticker button right", hsFirstItem + 3, B::mbRight, ButtonMenu, 0},
      {"ticker button middle", hsFirstItem + 3, B::mbMiddle, ButtonMenu, 0},
  };
  // From 2 the four arrows lead to 1, 3, 0 and 4, which differ from each other and from the start,
  // so a mixed-up arrow or a click without effect cannot pass unnoticed.
  const int start = 2;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share one bar. Without this reset a window or list opened by one row would still be
    // showing in the next, and the drop-down would close the list instead of opening it.
    frmTasks->hide();
    frmRead->hide();
    frmMsgList->hide();
    frmMain->FListShown = false;
    frmMain->FScrollPos = start;
    frmMain->Repaint();
    // Painting must leave the start position alone, or the scroll rows would be measured from a
    // different place.
    ASSERT_EQ(frmMain->FScrollPos, start);
    QCursor::setPos(InsideBar());
    // The hot spot is set by hand and decides what the click does; the coordinates 100, 5 passed
    // below are the same for each row.
    frmMain->FHotSpot = row.hotSpot;
    frmMain->FMouseDown = true;
    PopupCatcher popups;
    frmMain->FormMouseUp(frmMain, row.button, {}, 100, 5);
    EXPECT_FALSE(frmMain->FMouseDown);
    // Rows without a menu expect nullptr, so a popup opened by mistake fails as well. The cast
    // gives the whole expression the type of popups.Menu.
    EXPECT_EQ(popups.Menu, row.effect == MainMenu     ? static_cast<QWidget*>(frmMain->mnuMain)
                           : row.effect == ButtonMenu ? frmMain->mnuButton
                                                      : nullptr);
    if (row.effect == MainMenu) {
      // At the bar's bottom-left corner (Qt's menu frame may shift it a little).
      const QPoint corner(frmMain->Left(), frmMain->Top() + frmMain->height());
      EXPECT_LE((popups.At - corner).manhattanLength(), 4);
    }
    EXPECT_EQ(frmTasks->isVisible(), row.effect == Errors);
    if (row.effect == Errors) {
      // A click on the error indicator has to bring up the second page of the tasks window, not
      // just the window.
      EXPECT_EQ(frmTasks->pcTasks->currentIndex(), 1);
    }
    EXPECT_EQ(frmMain->FListShown, row.effect == ListToggled);
    // Item 3 in the reader.
    EXPECT_EQ(frmRead->isVisible(), row.effect == Reader);
    if (row.effect == Reader) {
      // The reader keeps the index of the item's button, while the bar remembers the item by its
      // key.
      EXPECT_EQ(frmRead->Button, 3);
      EXPECT_EQ(frmMain->FReaderKey, frmMain->FItems[3].Key);
      ASSERT_TRUE(frmRead->FMessage);
      EXPECT_EQ(frmRead->FMessage->Decoder->Subject, "Subject 3");
    }
    EXPECT_FALSE(frmMain->Stick);
    // Rows other than the four arrow clicks must leave the bar where it was.
    EXPECT_EQ(frmMain->FScrollPos, row.effect == ScrollTo ? row.scrollPos : start);
  }
}

TEST_F(Bar, DropDownOpensThenClosesTheList) {
  Create();
  QCursor::setPos(InsideBar());
  // Both rounds use the same bar, so the second click finds the list open and has to close it.
  for (bool expected : {true, false}) {
    frmMain->FHotSpot = hsDropdown;
    frmMain->FormMouseUp(frmMain, TMouseButton::mbLeft, {}, 100, 5);
    EXPECT_EQ(frmMain->FListShown, expected);
  }
}

TEST_F(Bar, PressWithoutMotionActsOnWhatLiesUnderIt) {
  Create();
  QCursor::setPos(InsideBar());
  const int x = BarFixture::XOfHotSpot(hsMenuButton);
  ASSERT_GE(x, 0) << "no menu button on the bar";
  // The mouse last moved over nothing; the press comes at the button with
  // no motion before it.
  ASSERT_EQ(frmMain->FHotSpot, -1);
  // No FormMouseMove() came first, so the press has to find the hot spot from its own x and y. If
  // it used the stored -1, the release would act on nothing.
  frmMain->FormMouseDown(frmMain, TMouseButton::mbLeft, {}, x, 5);
  EXPECT_EQ(frmMain->FHotSpot, hsMenuButton);
  EXPECT_TRUE(frmMain->FMouseDown);
}

TEST_F(Bar, ReleaseOutsideTheBarOpensNothing) {
  Create();
  AddItems({false, false});
  // The cursor is 100 pixels below the bar, although the event's 120, 5 lies inside it. The
  // cursor's place decides, so the right click that would open the button menu does nothing, yet
  // the press still ends.
  QCursor::setPos(frmMain->mapToGlobal(QPoint(100, frmMain->height() + 100)));
  frmMain->FHotSpot = hsFirstItem;
  frmMain->FMouseDown = true;
  frmMain->FHoverX = 120;
  frmMain->FHoverY = 5;
  PopupCatcher popups;
  frmMain->FormMouseUp(frmMain, TMouseButton::mbRight, {}, 120, 5);
  EXPECT_EQ(popups.Menu, nullptr);
  EXPECT_FALSE(frmMain->FMouseDown);
  EXPECT_EQ(frmMain->FHoverX, -1);
  // Only the X position is cleared.
  EXPECT_EQ(frmMain->FHoverY, 5);
}

TEST_F(Bar, LeftArrowFindsTheNearestUnreadItemBelow) {
  Create();
  // Item 1 is read. From position 2 the search passes over it and stops at item 0.
  AddItems({false, true, false, false, false, false, false});
  Fit(3);
  QCursor::setPos(InsideBar());
  frmMain->FScrollPos = 2;
  frmMain->Repaint();
  ASSERT_EQ(frmMain->FScrollPos, 2);
  frmMain->FHotSpot = hsLeftArrow;
  frmMain->FormMouseUp(frmMain, TMouseButton::mbLeft, {}, 100, 5);
  EXPECT_EQ(frmMain->FScrollPos, 0);
  // A position beyond the items starts the search inside them.
  frmMain->FScrollPos = 1000;
  frmMain->FHotSpot = hsLeftArrow;
  frmMain->FormMouseUp(frmMain, TMouseButton::mbLeft, {}, 100, 5);
  // Seven items with three in view give 7 - 3 = 4 as the last position, so a start of 1000 ends
  // there and not at a place without items.
  EXPECT_EQ(frmMain->FScrollPos, 4);
}

// Calls the timer's handler directly, so the number of steps is exact and does not depend on real
// time. The result holds the scroll position after each tick.
std::vector<int> Ticks(int n) {
  std::vector<int> shown;
  for (int i = 0; i < n; ++i) {
    frmMain->tmrScrollTimer(frmMain->tmrScroll);
    shown.push_back(frmMain->FScrollPos);
  }
  return shown;
}

TEST_F(Bar, AutoScrollStepsShowsTheEndOnceMoreAndStartsAgain) {
  Create();
  AddItems({false, false, false, false, false});
  Fit(3);
  frmMain->FScrollPos = 0;
  // Five items with three in view end at position 5 - 3 = 2. The bar reaches it on the second
  // tick, stays for the third and is back at 0 on the fourth; eight ticks show that the round
  // repeats.
  EXPECT_EQ(Ticks(8), (std::vector<int>{1, 2, 2, 0, 1, 2, 2, 0}));
}

TEST_F(Bar, AutoScrollStaysStillWhenEverythingFits) {
  Create();
  AddItems({false, false, false});
  Fit(3);
  frmMain->FScrollPos = 0;
  EXPECT_EQ(Ticks(6), std::vector<int>(6, 0));
}

TEST_F(Bar, ScrollPositionStaysWithinTheItemsWhenNoButtonFits) {
  Create();
  AddItems({false, true, false, false});
  // Wider than the bar, so the number of buttons that fit is 0. The limit of 4 checked below is
  // the number of items, one more than the last index.
  AppOptions.ButtonWidth = 100000;
  for (int pos : Ticks(20)) {
    EXPECT_GE(pos, 0);
    EXPECT_LE(pos, 4);
  }
  QCursor::setPos(InsideBar());
  // The clicks push towards the end first and then back to the start, so both limits are tried.
  for (int hotSpot : {hsRightArrow, hsRightArrow, hsLastArrow, hsLeftArrow, hsFirstArrow}) {
    frmMain->FHotSpot = hotSpot;
    frmMain->FormMouseUp(frmMain, TMouseButton::mbLeft, {}, 100, 5);
    EXPECT_GE(frmMain->FScrollPos, 0);
    EXPECT_LE(frmMain->FScrollPos, 4);
  }
}

TEST_F(Bar, ScrollDelayStartsAutoScrollOnlyWhenScrollIsOn) {
  Create();
  AddItems({false, false, false, false, false});
  Fit(3);
  // Changed after Create() on purpose: the handler looks at the setting when the delay runs out.
  // With scrolling off it stops its own timer and starts nothing.
  AppOptions.Scroll = false;
  frmMain->tmrScrollDelayTimer(frmMain->tmrScrollDelay);
  EXPECT_FALSE(frmMain->tmrScrollDelay->Enabled());
  EXPECT_FALSE(frmMain->tmrScroll->Enabled());
  AppOptions.Scroll = true;
  frmMain->FScrollPos = 0;
  frmMain->tmrScrollDelayTimer(frmMain->tmrScrollDelay);
  EXPECT_TRUE(frmMain->tmrScroll->Enabled());
  // The first step is taken as soon as the delay ends, without waiting for the scroll interval.
  EXPECT_EQ(frmMain->FScrollPos, 1);
  // Any movement over the bar stops both; leaving it starts the delay again.
  frmMain->FormMouseMove(frmMain, {}, 300, 5);
  EXPECT_FALSE(frmMain->tmrScroll->Enabled());
  EXPECT_FALSE(frmMain->tmrScrollDelay->Enabled());
  frmMain->HandleMouseLeave(frmMain);
  EXPECT_TRUE(frmMain->tmrScrollDelay->Enabled());
  EXPECT_EQ(frmMain->FHoverX, -1);
  EXPECT_EQ(frmMain->FHoverY, -1);
}

TEST_F(Bar, HintIsShownAsPlainText) {
  Create();
  AddItems({false});
  const std::string hint =
      "Account: <b>Work</b>\r\nFrom: a&amp;b <x@y>\r\nTo: \r\nDate: &lt;now&gt;";
  // The hint holds tags and entities that Qt would treat as rich text if it got them unescaped:
  // the tags would vanish and &amp; would turn into a plain ampersand.
  frmMain->FItems[0].Hint = hint;
  Fit(3);
  // Over the first ticker button.
  const int x = FSkin.MoveBarWidth + FSkin.MenuButtonWidth + FSkin.DropdownWidth +
                FSkin.FirstArrowWidth + FSkin.LeftArrowWidth + 5;
  QCursor::setPos(frmMain->mapToGlobal(QPoint(x, 5)));
  frmMain->FormMouseMove(frmMain, {}, x, 5);
  EXPECT_EQ(frmMain->FHotSpot, hsFirstItem);
  EXPECT_EQ(frmMain->Hint, hint);
  EXPECT_EQ(frmMain->FLastHint, hint);
  const QString shown = "Account: <b>Work</b>\nFrom: a&amp;b <x@y>\nTo: \nDate: &lt;now&gt;";
  ASSERT_TRUE(QToolTip::isVisible());
  // Reading the tip back through fromHtml() gives the text the user sees. The test thus leaves
  // open how the tip is escaped, as long as the tags and entities appear literally and each line
  // break appears once.
  EXPECT_EQ(QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText(), shown);
  EXPECT_EQ(QTextDocumentFragment::fromHtml(frmMain->toolTip()).toPlainText(), shown);
  // Away from the buttons the hint goes, and the last one is remembered.
  frmMain->FormMouseMove(frmMain, {}, frmMain->width() - 40, 5);
  EXPECT_TRUE(frmMain->Hint.empty());
  EXPECT_EQ(frmMain->FLastHint, hint);
  // Qt hides a tool tip with a short delay, so this waits instead of checking once.
  QTRY_VERIFY(!QToolTip::isVisible());
}

TEST_F(Bar, ResizeKeepsTheSkinsHeight) {
  Create();
  // The limits are opened first, so that the height is held by the handling of the resize itself
  // and not by the window's minimum and maximum. 60 and 3 try it from above and from below.
  frmMain->SetMinHeight(0);
  frmMain->SetMaxHeight(1000);
  frmMain->resize(frmMain->width(), 60);
  EXPECT_EQ(frmMain->height(), FSkin.BarHeight);
  frmMain->resize(500, 3);
  EXPECT_EQ(frmMain->height(), FSkin.BarHeight);
}

TEST_F(Bar, DockedBarKeepsTheSavedFloatingPosition) {
  AppOptions.Edge = 1;
  AppOptions.Left = 100;
  AppOptions.Top = 200;
  AppOptions.Width = 600;
  Create();
  const QRect screen = frmMain->screen()->geometry();
  // Lets the event loop run, so that a change of geometry still in the queue is done before the
  // comparison.
  QTest::qWait(20);
  EXPECT_EQ(frmMain->geometry(),
            QRect(screen.left(), screen.top(), screen.width(), FSkin.BarHeight));
  Destroy();
  // While docked, the window lies at the screen's corner with the screen's width. Saving that
  // would lose the place to which the bar returns when it floats again.
  EXPECT_EQ(AppOptions.Edge, 1);
  EXPECT_EQ(AppOptions.Left, 100);
  EXPECT_EQ(AppOptions.Top, 200);
  EXPECT_EQ(AppOptions.Width, 600);
}

TEST_F(Bar, FloatingBarSavesItsPositionAndComesBackThere) {
  AppOptions.Edge = 5;
  AppOptions.Left = 100;
  AppOptions.Top = 200;
  AppOptions.Width = 600;
  Create();
  // The window takes its place through the event loop, so the geometry is polled until it matches.
  QTRY_COMPARE(frmMain->geometry(), QRect(100, 200, 600, FSkin.BarHeight));
  frmMain->SetLeft(150);
  frmMain->SetTop(250);
  frmMain->SetWidth(450);
  QTRY_COMPARE(frmMain->geometry(), QRect(150, 250, 450, FSkin.BarHeight));
  Destroy();
  EXPECT_EQ(AppOptions.Edge, 5);
  EXPECT_EQ(AppOptions.Left, 150);
  EXPECT_EQ(AppOptions.Top, 250);
  EXPECT_EQ(AppOptions.Width, 450);
}

TEST_F(Bar, StoredEdgeOtherThanTopOrBottomFloats) {
  struct Row {
    std::uint8_t stored;
    TAppBarEdge edge;
    std::uint8_t saved;
  };
  // Only 1 and 3 name a docked edge. Any other value in the table floats and is written back as 5,
  // so a stored 200 comes out of one run as 5.
  const Row rows[] = {{0, TAppBarEdge::abeFloat, 5},  {1, TAppBarEdge::abeTop, 1},
                      {2, TAppBarEdge::abeFloat, 5},  {3, TAppBarEdge::abeBottom, 3},
                      {4, TAppBarEdge::abeFloat, 5},  {5, TAppBarEdge::abeFloat, 5},
                      {200, TAppBarEdge::abeFloat, 5}};
  for (const Row& row : rows) {
    // Destroy() has written the bar's state into AppOptions, so each round starts from fresh
    // settings.
    AppOptions = TestOptions();
    AppOptions.Edge = row.stored;
    Create();
    EXPECT_EQ(frmMain->Edge(), row.edge) << int(row.stored);
    Destroy();
    EXPECT_EQ(AppOptions.Edge, row.saved) << int(row.stored);
  }
}

TEST_F(Bar, FloatingOffScreenIsMovedBackIntoView) {
  AppOptions.Edge = 5;
  // Too far right and too far up, so that both directions have to be corrected.
  AppOptions.Left = 20000;
  AppOptions.Top = -20000;
  AppOptions.Width = 600;
  Create();
  const QRect area = frmMain->screen()->availableGeometry();
  QTRY_VERIFY(area.contains(frmMain->geometry()));
}

TEST_F(Bar, AutoHideRefusedOnATakenEdgeLeavesTheSettingAlone) {
  // This second bar holds the top edge with auto-hide before the main bar asks for it. The main
  // bar then shows one message box and docks at the top without hiding, while the user's wish
  // stays in the settings for the next start.
  TAppBar other("other");
  other.SetDockSize(20);
  other.SetAutoHide(true);
  other.SetEdge(TAppBarEdge::abeTop);
  ASSERT_TRUE(other.AutoHideActive());
  AppOptions.AutoHide = true;
  AppOptions.Edge = 1;
  Create();
  EXPECT_EQ(bar.Boxes.size(), 1u);
  EXPECT_FALSE(frmMain->AutoHideActive());
  EXPECT_EQ(frmMain->Edge(), TAppBarEdge::abeTop);
  EXPECT_TRUE(AppOptions.AutoHide);
}

TEST_F(Bar, ShutDownPrunesTheCacheFolder) {
  const std::string id = "0123456789abcdef0123456789abcdef";
  TAccount account;
  account.MailList = {id};
  // The prune keeps the cache files whose ids an account lists. X.dat is in no list and goes;
  // notes.txt is not a cache file and stays.
  Accounts = {account};
  const std::string cache = bar.Program.path() + "/cache/";
  WriteFileBytes(cache + id + ".dat", "\x01text");
  WriteFileBytes(cache + "X.dat", "\x01text");
  WriteFileBytes(cache + "notes.txt", "mine");
  Create();
  Destroy();
  EXPECT_TRUE(fs::exists(cache + id + ".dat"));
  EXPECT_FALSE(fs::exists(cache + "X.dat"));
  EXPECT_TRUE(fs::exists(cache + "notes.txt"));
}

// A worker that ignores every request to stop until the test lets it go.
class StuckWorker : public TNVThread {
 public:
  explicit StuckWorker(std::atomic<bool>& release) : TNVThread(30000), FRelease(release) {}
  ~StuckWorker() override {
    // The thread has to end while this class still exists, because Execute() reads FRelease.
    // Terminate() does not end that loop, so WaitFor() returns only after the test has set the
    // flag.
    Terminate();
    WaitFor();
  }

 protected:
  void Execute() override {
    while (!FRelease) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

 private:
  std::atomic<bool>& FRelease;
};

TEST_F(Bar, ShutDownDoesNotHangOnAWorkerThatDoesNotEnd) {
  // Static because the worker may outlive the test body: StopWorker() gives up on it, and its
  // thread goes on reading the flag.
  static std::atomic<bool> release{false};
  TfrmMain::WorkerFactory = [] { return std::make_unique<StuckWorker>(release); };
  TfrmMain::WorkerStopTimeoutMs = 300;
  Create();
  const auto start = std::chrono::steady_clock::now();
  frmMain->StopWorker();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(frmMain->FThread, nullptr);
  // The lower limit shows that the worker got its full 300 ms to end; the upper one shows that
  // StopWorker() then went on without it.
  EXPECT_GE(took, std::chrono::milliseconds(300));
  EXPECT_LT(took, std::chrono::seconds(3));
  Destroy();
  // Set after Destroy(), so that the whole shut-down runs with the worker still stuck.
  release = true;
}

}  // namespace
