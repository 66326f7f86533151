// The dock bar as a plain window (offscreen platform): docking geometry,
// floating, auto-hide and its one-bar-per-edge rule, and the bar's own drag.
#include "platform/AppBar.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/Application.h"
#include "platform/Dialogs.h"

using namespace AppBarGeometry;

namespace {

constexpr TAppBarEdge Top = TAppBarEdge::abeTop;
constexpr TAppBarEdge Bottom = TAppBarEdge::abeBottom;
constexpr TAppBarEdge Float = TAppBarEdge::abeFloat;
constexpr unsigned AllFlags = abfAllowTop | abfAllowBottom | abfAllowFloat;

TEST(AppBarGeometry, DocksAtFullWidthOfItsScreen) {
  // The screen starts at x = 1920, so a rectangle that ignored the screen's origin would fail
  // here. The bottom bar starts at 1024 - 26 = 998.
  const QRect second(1920, 0, 1280, 1024);
  EXPECT_EQ(DockRect(second, Top, 26), QRect(1920, 0, 1280, 26));
  EXPECT_EQ(DockRect(second, Bottom, 26), QRect(1920, 998, 1280, 26));
  EXPECT_EQ(DockRect(second, Float, 26), QRect());
  EXPECT_EQ(DockRect(second, TAppBarEdge::abeLeft, 26), QRect());
}

TEST(AppBarGeometry, HiddenBarLeavesAStrip) {
  // The bar keeps its size and moves out by its height less the strip, 26 - 2 = 24 pixels: from 0
  // up to -24, and from 574 down to 598.
  EXPECT_EQ(HiddenRect(QRect(0, 0, 800, 26), Top, 2), QRect(0, -24, 800, 26));
  EXPECT_EQ(HiddenRect(QRect(0, 574, 800, 26), Bottom, 2), QRect(0, 598, 800, 26));
}

TEST(AppBarGeometry, DropEdgeTable) {
  const QRect screen(0, 0, 800, 600);
  struct Row {
    const char* name;
    QPoint cursor;
    bool ctrl;
    unsigned flags;
    TAppBarEdge expected;
  };
  // The docking zones are two bar heights deep, 52 pixels here: y 0 to 51 at the top and 548 to
  // 599 at the bottom. Without the float flag there is no free middle, and the nearer half of the
  // screen decides.
  const Row rows[] = {
      {"top row", {400, 0}, false, AllFlags, Top},
      {"just inside the top zone", {400, 51}, false, AllFlags, Top},
      {"just outside the top zone", {400, 52}, false, AllFlags, Float},
      {"middle", {400, 300}, false, AllFlags, Float},
      {"just inside the bottom zone", {400, 548}, false, AllFlags, Bottom},
      {"just outside the bottom zone", {400, 547}, false, AllFlags, Float},
      {"bottom row", {10, 599}, false, AllFlags, Bottom},
      {"ctrl at the top", {400, 0}, true, AllFlags, Float},
      {"ctrl at the bottom", {400, 599}, true, AllFlags, Float},
      {"no float: upper half docks at the top",
       {400, 200},
       false,
       abfAllowTop | abfAllowBottom,
       Top},
      {"no float: lower half docks at the bottom",
       {400, 400},
       false,
       abfAllowTop | abfAllowBottom,
       Bottom},
      {"no float: ctrl still docks", {400, 10}, true, abfAllowTop | abfAllowBottom, Top},
      {"no top: floats", {400, 0}, false, abfAllowBottom | abfAllowFloat, Float},
  };
  for (const Row& row : rows)
    EXPECT_EQ(DropEdge(row.cursor, screen, 26, row.ctrl, row.flags), row.expected) << row.name;
}

TEST(AppBarGeometry, KeepInsideTable) {
  const QRect area(0, 26, 800, 574);
  struct Row {
    const char* name;
    QRect rect;
    QRect expected;
  };
  // A rectangle is first cut to the area's width, then shifted until it fits. The area ends at x =
  // 800 and y = 600, so a 600 x 26 bar can start at 200, 574 at the furthest.
  const Row rows[] = {
      {"inside stays", {100, 200, 600, 26}, {100, 200, 600, 26}},
      {"far right and down", {5000, 5000, 600, 26}, {200, 574, 600, 26}},
      {"above the work area", {100, 0, 600, 26}, {100, 26, 600, 26}},
      {"left of the screen", {-300, 300, 400, 26}, {0, 300, 400, 26}},
      {"wider than the area", {50, 300, 1200, 26}, {0, 300, 800, 26}},
  };
  for (const Row& row : rows) EXPECT_EQ(KeepInside(row.rect, area, 400), row.expected) << row.name;
  // Never narrower than the bar's minimum width.
  EXPECT_EQ(KeepInside(QRect(0, 0, 500, 26), QRect(0, 0, 300, 600), 400).width(), 400);
}

TEST(AppBarGeometry, StrutIsInRootCoordinatesOfItsOwnScreen) {
  // Two screens side by side; the right one is shorter and starts lower.
  const QSize root(3200, 1200);
  const QRect left(0, 0, 1920, 1200);
  const QRect right(1920, 100, 1280, 1024);
  // The twelve values follow the EWMH partial strut: the widths reserved at left, right, top and
  // bottom, then a start and end pair for each side in the same order. The ends are inclusive,
  // hence 1919 for a screen 1920 wide.
  const auto values = [](const Strut& s) {
    return std::vector<std::uint32_t>(std::begin(s.Values), std::end(s.Values));
  };
  EXPECT_EQ(values(StrutFor(left, root, Top, 26)),
            (std::vector<std::uint32_t>{0, 0, 26, 0, 0, 0, 0, 0, 0, 1919, 0, 0}));
  EXPECT_EQ(values(StrutFor(left, root, Bottom, 26)),
            (std::vector<std::uint32_t>{0, 0, 0, 26, 0, 0, 0, 0, 0, 0, 0, 1919}));
  // Reserved space is measured from the root's edge, not the screen's: the screen starts at y =
  // 100, so the top value is 100 + 26 = 126.
  EXPECT_EQ(values(StrutFor(right, root, Top, 26)),
            (std::vector<std::uint32_t>{0, 0, 126, 0, 0, 0, 0, 0, 1920, 3199, 0, 0}));
  // The right screen ends 76 pixels above the root's bottom.
  EXPECT_EQ(values(StrutFor(right, root, Bottom, 26)),
            (std::vector<std::uint32_t>{0, 0, 0, 102, 0, 0, 0, 0, 0, 0, 1920, 3199}));
  EXPECT_EQ(values(StrutFor(left, root, Float, 26)), std::vector<std::uint32_t>(12, 0));
}

// A bar with a 10-pixel move zone on the left and a size zone on the right.
class TestBar : public TAppBar {
 public:
  TestBar() : TAppBar("TestBar") {
    SetCaption("Test bar");
    setMinimumWidth(400);
    SetDockSize(26);
    // The hit test gets global coordinates. After mapping, x 0 to 9 is the move zone, the last 8
    // pixels are the size zone and the rest is the client's, so tests must pick their points by
    // these limits.
    OnNcHitTest = [this](TWMNCHitTest& m) {
      const QPoint p = mapFromGlobal(QPoint(m.XPos, m.YPos));
      m.Result = p.x() < 10 ? HTCAPTION : p.x() >= width() - 8 ? HTRIGHT : HTCLIENT;
    };
    OnMouseLeave = [this](QObject*) { ++Leaves; };
    OnMouseDown = [this](QObject*, TMouseButton, TShiftState, int, int) { ++ClientPresses; };
    OnMouseMove = [this](QObject*, TShiftState, int, int) { ++ClientMoves; };
  }
  int Leaves = 0;
  int ClientPresses = 0;
  int ClientMoves = 0;
};

class AppBar : public ::testing::Test {
 protected:
  void SetUp() override {
    // Message boxes are recorded and answered with IDOK, so tests can count them. The answerer
    // captures this fixture, so TearDown has to put the previous one back before the fixture is
    // destroyed.
    FPrevious = SetMessageBoxAnswerer([this](const TMessageBoxRequest& r) {
      Boxes.push_back(r.Text);
      return IDOK;
    });
    FScreen = QGuiApplication::primaryScreen()->geometry();
  }
  void TearDown() override { SetMessageBoxAnswerer(FPrevious); }

  static void Show(TAppBar& bar) {
    bar.show();
    // A failed ASSERT leaves this helper, not the test that called it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
  }

  std::vector<std::string> Boxes;
  QRect FScreen;

 private:
  TMessageBoxAnswerer FPrevious;
};

TEST_F(AppBar, DocksTopAndBottomAtFullWidthAndFloatsAtLeast400Wide) {
  TestBar bar;
  bar.SetEdge(Top);
  Show(bar);
  EXPECT_EQ(bar.geometry(), QRect(FScreen.left(), FScreen.top(), FScreen.width(), 26));
  bar.SetEdge(Bottom);
  // QRect::bottom() is the last row inside the rectangle, so a 26-pixel bar starts at bottom() -
  // 25: on a screen 600 high, 599 - 25 = 574.
  EXPECT_EQ(bar.geometry(), QRect(FScreen.left(), FScreen.bottom() - 25, FScreen.width(), 26));
  bar.SetEdge(Float);
  EXPECT_TRUE(bar.Floating());
  EXPECT_GE(bar.width(), 400);
  EXPECT_EQ(bar.height(), 26);
  // Left, right and unknown float the bar.
  for (TAppBarEdge side : {TAppBarEdge::abeLeft, TAppBarEdge::abeRight, TAppBarEdge::abeUnknown}) {
    bar.SetEdge(side);
    EXPECT_EQ(bar.Edge(), Float);
  }
}

TEST_F(AppBar, FloatingPositionOffScreenIsMovedBackOnceTheLoopRuns) {
  TestBar bar;
  bar.SetEdge(Float);
  Show(bar);
  bar.SetLeft(5000);
  bar.SetTop(5000);
  bar.SetWidth(600);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // The check polls because the position is corrected from the event loop, not inside the setters.
  QTRY_VERIFY(area.contains(bar.geometry()));
  EXPECT_EQ(bar.width(), 600);
  EXPECT_EQ(bar.Left(), area.right() - 599);
  // A docked bar stays on its edge; the values wait for the next float.
  bar.SetEdge(Top);
  // These setters must not move the docked bar. Their values come back when the bar floats again
  // below, as 100, 200, 500.
  bar.SetLeft(100);
  bar.SetTop(200);
  bar.SetWidth(500);
  QTest::qWait(20);
  EXPECT_EQ(bar.geometry(), QRect(FScreen.left(), FScreen.top(), FScreen.width(), 26));
  bar.SetEdge(Float);
  EXPECT_EQ(bar.geometry(), QRect(100, 200, 500, 26));
}

TEST_F(AppBar, SetDockSizeChangesHeightLimitsAndDockTogether) {
  TestBar bar;
  bar.SetEdge(Bottom);
  Show(bar);
  bar.SetDockSize(40);
  // Minimum and maximum are equal, which fixes the height, and the bottom dock moves up so that
  // the bar still ends on the screen's last row.
  EXPECT_EQ(bar.MinHorzDockSize, 40);
  EXPECT_EQ(bar.MaxHorzDockSize, 40);
  EXPECT_EQ(bar.MinHeight(), 40);
  EXPECT_EQ(bar.MaxHeight(), 40);
  EXPECT_EQ(bar.geometry(), QRect(FScreen.left(), FScreen.bottom() - 39, FScreen.width(), 40));
}

TEST_F(AppBar, AutoHideSlidesAwayLeavingAStripAndBackOnShow) {
  TestBar bar;
  bar.SlideTime = 60;
  bar.SetAutoHide(true);
  bar.SetEdge(Top);
  Show(bar);
  ASSERT_TRUE(bar.AutoHideActive());
  bar.AppBarHide();
  // The slide takes time, so the end position is polled for. 24 of the 26 rows leave the screen
  // and 2 stay.
  QTRY_COMPARE(bar.geometry(), QRect(FScreen.left(), FScreen.top() - 24, FScreen.width(), 26));
  EXPECT_TRUE(bar.Slid());
  bar.AppBarShow();
  QTRY_COMPARE(bar.geometry(), QRect(FScreen.left(), FScreen.top(), FScreen.width(), 26));
  // Stick holds it in view.
  bar.Stick = true;
  // With Stick set the hide request is refused at once, so there is no need to wait before
  // checking.
  bar.AppBarHide();
  EXPECT_FALSE(bar.Slid());
  bar.Stick = false;
  // At the bottom it slides down.
  bar.SetEdge(Bottom);
  bar.AppBarHide();
  // The two rows that stay are bottom() - 1 and bottom().
  QTRY_COMPARE(bar.geometry().top(), FScreen.bottom() - 1);
}

TEST_F(AppBar, ShowAndHideDoNothingWhenFloatingOrWithoutAutoHide) {
  TestBar bar;
  bar.SetEdge(Top);
  Show(bar);
  const QRect docked = bar.geometry();
  bar.AppBarHide();
  EXPECT_FALSE(bar.Slid());
  EXPECT_EQ(bar.geometry(), docked);
  bar.SetAutoHide(true);
  bar.SetEdge(Float);
  const QRect floating = bar.geometry();
  bar.AppBarHide();
  bar.AppBarShow();
  EXPECT_FALSE(bar.Slid());
  EXPECT_EQ(bar.geometry(), floating);
}

TEST_F(AppBar, OneAutoHiddenBarPerEdge) {
  // Held by pointer so that it can be destroyed in the middle of the test, while the second bar
  // lives on.
  auto first = std::make_unique<TestBar>();
  first->SetAutoHide(true);
  first->SetEdge(Top);
  ASSERT_TRUE(first->AutoHideActive());
  EXPECT_TRUE(Boxes.empty());

  TestBar second;
  second.SetAutoHide(true);
  second.SetEdge(Top);
  ASSERT_EQ(Boxes.size(), 1u);
  // The refused bar still docks at the top, next to the first one's claim, but its auto-hide
  // setting is switched off and one message is shown.
  EXPECT_FALSE(second.AutoHideActive());
  EXPECT_FALSE(second.AutoHide());
  EXPECT_EQ(second.Edge(), Top);
  // The other edge is free.
  second.SetAutoHide(true);
  second.SetEdge(Bottom);
  EXPECT_TRUE(second.AutoHideActive());
  EXPECT_EQ(Boxes.size(), 1u);
  // A bar that goes gives its edge back.
  first.reset();
  TestBar third;
  third.SetAutoHide(true);
  third.SetEdge(Top);
  EXPECT_TRUE(third.AutoHideActive());
  EXPECT_EQ(Boxes.size(), 1u);
}

// Presses at global point `from` and drags to `to` with real Qt events.
void Drag(TAppBar& bar, QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = {}) {
  // The modifiers go with the release alone, so the Ctrl case checks the key's state at the drop.
  // Each step maps its global point anew, because the bar may have moved or resized under the
  // pointer since the step before.
  QTest::mousePress(&bar, Qt::LeftButton, {}, bar.mapFromGlobal(from));
  const QPoint middle = (from + to) / 2;
  QTest::mouseMove(&bar, bar.mapFromGlobal(middle));
  QTest::mouseMove(&bar, bar.mapFromGlobal(to));
  QTest::mouseRelease(&bar, Qt::LeftButton, modifiers, bar.mapFromGlobal(to));
}

TEST_F(AppBar, DragByTheMoveZoneDocksOrFloats) {
  TestBar bar;
  bar.SetEdge(Top);
  Show(bar);
  const int presses = bar.ClientPresses;
  // To the bottom edge: docks there.
  Drag(bar, bar.mapToGlobal(QPoint(5, 10)), QPoint(300, FScreen.bottom() - 5));
  EXPECT_EQ(bar.Edge(), Bottom);
  EXPECT_EQ(bar.geometry(), QRect(FScreen.left(), FScreen.bottom() - 25, FScreen.width(), 26));
  // To the middle: floats there.
  Drag(bar, bar.mapToGlobal(QPoint(5, 10)), QPoint(300, 300));
  EXPECT_EQ(bar.Edge(), Float);
  // The bar was gripped at (5, 10), and that offset is kept: a drop at (300, 300) puts its corner
  // at (295, 290).
  EXPECT_EQ(bar.geometry().topLeft(), QPoint(295, 290));
  // With Ctrl near the top: still floats.
  Drag(bar, bar.mapToGlobal(QPoint(5, 10)), QPoint(300, FScreen.top() + 5), Qt::ControlModifier);
  EXPECT_EQ(bar.Edge(), Float);
  // The move zone is not the client's: no press reached the form.
  EXPECT_EQ(bar.ClientPresses, presses);
}

TEST_F(AppBar, SizeZoneChangesTheWidthOfAFloatingBarOnly) {
  TestBar bar;
  bar.SetEdge(Float);
  bar.SetLeft(50);
  bar.SetTop(100);
  bar.SetWidth(500);
  Show(bar);
  QTRY_COMPARE(bar.geometry(), QRect(50, 100, 500, 26));
  // At width 500 the size zone starts at 492, so x = 496 is inside it. After the first drag the
  // width is 620 and the zone starts at 612, which is why the next press is at 616.
  const QPoint grip = bar.mapToGlobal(QPoint(496, 10));
  Drag(bar, grip, grip + QPoint(120, 0));
  EXPECT_EQ(bar.width(), 620);
  Drag(bar, bar.mapToGlobal(QPoint(616, 10)), bar.mapToGlobal(QPoint(100, 10)));
  // The pointer moved 516 pixels left, which would leave 104, but the minimum width of 400 stops
  // it.
  EXPECT_EQ(bar.width(), 400);
  bar.SetEdge(Top);
  // The press lands in the size zone of a docked bar, whose width must stay that of the screen.
  Drag(bar, bar.mapToGlobal(QPoint(bar.width() - 4, 10)), QPoint(100, 10));
  EXPECT_EQ(bar.width(), FScreen.width());
}

TEST_F(AppBar, LeavingTheClientZoneForAZoneCountsAsLeavingTheBar) {
  TestBar bar;
  bar.SetEdge(Top);
  Show(bar);
  QTest::mouseMove(&bar, QPoint(200, 10));
  EXPECT_EQ(bar.ClientMoves, 1);
  // The pointer is still over the window, but x = 5 is in the move zone: the client gets a leave
  // and no further move.
  QTest::mouseMove(&bar, QPoint(5, 10));
  EXPECT_EQ(bar.Leaves, 1);
  EXPECT_EQ(bar.ClientMoves, 1);
}

}  // namespace
