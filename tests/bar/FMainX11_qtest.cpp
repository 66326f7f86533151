// The bar on a real X server (Xvfb, started here) under a real EWMH window
// manager (openbox): the reserved screen edge, the window's place and type,
// auto-hide, the one-auto-hidden-bar-per-edge claim, and drags with real
// pointer events (xdotool). Screenshots of the docked bar and of the tasks
// window are written to <build>/screenshots for people to look at.
#include <QApplication>
#include <QLabel>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bar/FMain.h"
#include "mail/UOptions.h"
#include "tests/support/BarFixture.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TempDir.h"
#include "tests/support/XDesktop.h"
#include "tests/support/XServer.h"
#include "windows/FTasks.h"

namespace {

// Upper bound of each polled wait: the QTRY macros go on as soon as their condition holds, so only
// a failing check spends all of it.
constexpr int kWaitMs = 10000;
// The expected rectangles are computed from this size, and fixed pointer positions such as 512,400
// count on it too.
constexpr int kScreenW = 1024;
constexpr int kScreenH = 768;

// Both point at locals of main, set before the tests run and valid until qExec returns; nothing
// here owns them.
XServer* TheServer = nullptr;
XDesktop* TheDesktop = nullptr;

void XDo(const std::vector<std::string>& args) {
  TheServer->xdotool(args);
}

// One X server and window manager serve all the tests, while each test gets its own bar. What a
// test leaves behind on the screen, such as a reserved edge, the pointer's place or a held key,
// would therefore reach the next one.
class FMainX11Test : public QObject {
  Q_OBJECT

  xcb_window_t Window() const { return static_cast<xcb_window_t>(frmMain->winId()); }
  // Taken from the loaded skin, so the expected geometry follows the bar's height. Needs FBar, so
  // it works only between init and cleanup.
  int H() const { return FBar->Skin.BarHeight; }

  void Screenshot(const char* name) { TheServer->screenshot(ScreenshotPath(name)); }

  // A fixed pause for what has no condition to poll, such as painting before a screenshot or the
  // bar coming to rest before a drag.
  void Settle() { QTest::qWait(150); }

  // The bar alone, docked at the top unless the test says otherwise.
  void Create() {
    // Options that the bar should start with have to be set before this, as the auto-hide test
    // does.
    FBar->App->CreateForm(frmMain);
    frmMain->show();
    QVERIFY(QTest::qWaitForWindowExposed(frmMain, kWaitMs));
  }

 private slots:
  void init() {
    FBar = std::make_unique<BarFixture>();
    // Parks the pointer mid-screen, clear of the top and bottom edges, wherever the last test left
    // it.
    XDo({"mousemove", "512", "400"});
  }

  void cleanup() {
    // The bar has to go before the wait below: its reservation is what shrinks the work area, and
    // the window manager gives the space back in its own time.
    FBar.reset();
    // The next bar starts from a screen without reserved edges.
    QTRY_COMPARE_WITH_TIMEOUT(TheDesktop->workArea(), QRect(0, 0, kScreenW, kScreenH), kWaitMs);
  }

  void docksReservingItsEdgeAndFloatsWithout() {
    Create();
    XDesktop& d = *TheDesktop;
    // Polled because the window manager answers asynchronously. With a bar 20 pixels high the work
    // area becomes 0,20 with a size of 1024 x 748.
    QTRY_COMPARE_WITH_TIMEOUT(d.workArea(), QRect(0, H(), kScreenW, kScreenH - H()), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(d.geometry(Window()), QRect(0, 0, kScreenW, H()), kWaitMs);
    QCOMPARE(d.property(Window(), "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM),
             std::vector<std::uint32_t>{d.atom("_NET_WM_WINDOW_TYPE_DOCK")});
    // Order of the twelve values: widths at left, right, top and bottom, then a start and end pair
    // for each of these edges. Only the top is reserved, from x 0 to 1023; the end is inclusive,
    // hence the minus 1.
    const std::vector<std::uint32_t> top = {0, 0, std::uint32_t(H()), 0, 0, 0, 0,
                                            0, 0, kScreenW - 1,       0, 0};
    QCOMPARE(d.property(Window(), "_NET_WM_STRUT_PARTIAL"), top);
    // In EWMH this value puts the window on all desktops.
    QCOMPARE(d.property(Window(), "_NET_WM_DESKTOP"), std::vector<std::uint32_t>{0xFFFFFFFF});
    Settle();
    Screenshot("bar-top");

    frmMain->SetEdge(TAppBarEdge::abeBottom);
    // The area starts at y 0 again, which shows that the top reservation was dropped and not
    // merely joined by one at the bottom.
    QTRY_COMPARE_WITH_TIMEOUT(d.workArea(), QRect(0, 0, kScreenW, kScreenH - H()), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(d.geometry(Window()), QRect(0, kScreenH - H(), kScreenW, H()),
                              kWaitMs);
    Settle();
    Screenshot("bar-bottom");

    // The floating place is given while the bar is still docked, and the switch to floating must
    // then use it. The height is not set and stays the skin's.
    frmMain->SetLeft(100);
    frmMain->SetTop(200);
    frmMain->SetWidth(600);
    frmMain->SetEdge(TAppBarEdge::abeFloat);
    QTRY_COMPARE_WITH_TIMEOUT(d.workArea(), QRect(0, 0, kScreenW, kScreenH), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(d.geometry(Window()), QRect(100, 200, 600, H()), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(d.property(Window(), "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM),
                              std::vector<std::uint32_t>{d.atom("_NET_WM_WINDOW_TYPE_UTILITY")},
                              kWaitMs);
    // The property is a list of atoms that may hold others in any order, so each wanted state is
    // searched for.
    const auto states = d.property(Window(), "_NET_WM_STATE", XCB_ATOM_ATOM);
    for (const char* state : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR"})
      QVERIFY2(std::find(states.begin(), states.end(), d.atom(state)) != states.end(), state);

    // Docked again: the same window is a dock once more.
    frmMain->SetEdge(TAppBarEdge::abeTop);
    QTRY_COMPARE_WITH_TIMEOUT(d.workArea(), QRect(0, H(), kScreenW, kScreenH - H()), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(d.geometry(Window()), QRect(0, 0, kScreenW, H()), kWaitMs);
  }

  void autoHiddenBarReservesNothingAndSlidesBackAtTheStrip() {
    AppOptions.AutoHide = true;
    Create();
    XDesktop& d = *TheDesktop;
    QVERIFY(frmMain->AutoHideActive());
    QTRY_COMPARE_WITH_TIMEOUT(d.property(Window(), "_NET_WM_STRUT_PARTIAL"),
                              std::vector<std::uint32_t>(12, 0), kWaitMs);
    QCOMPARE(d.workArea(), QRect(0, 0, kScreenW, kScreenH));
    // Away from the bar it slides up, leaving two pixels.
    XDo({"mousemove", "512", "400"});
    frmMain->AppBarHide();
    // The top lies at 2 - H(): a bar 20 pixels high moves to y -18, and its last two rows stay
    // visible at y 0 and 1.
    QTRY_COMPARE_WITH_TIMEOUT(d.geometry(Window()), QRect(0, 2 - H(), kScreenW, H()), kWaitMs);
    // Touching the strip brings it back.
    XDo({"mousemove", "512", "0"});
    // Both positions lie within the two visible rows; the second move gives the bar another motion
    // while the pointer is on the strip.
    XDo({"mousemove", "513", "1"});
    QTRY_COMPARE_WITH_TIMEOUT(d.geometry(Window()), QRect(0, 0, kScreenW, H()), kWaitMs);
    // A second auto-hidden bar on the same edge is refused.
    TAppBar other("other");
    other.SetCaption("Other");
    other.SetDockSize(20);
    other.SetAutoHide(true);
    other.SetEdge(TAppBarEdge::abeTop);
    // The refusal shows as one message box and inactive auto-hide, yet the second bar keeps the
    // edge it asked for.
    QCOMPARE(FBar->Boxes.size(), std::size_t(1));
    QVERIFY(!other.AutoHideActive());
    QCOMPARE(other.Edge(), TAppBarEdge::abeTop);
  }

  void dragsWithRealPointerEvents() {
    Create();
    XDesktop& d = *TheDesktop;
    QTRY_COMPARE_WITH_TIMEOUT(d.geometry(Window()), QRect(0, 0, kScreenW, H()), kWaitMs);
    Settle();
    // From the top into the middle: floats.
    XDo({"mousemove", "4", "5", "mousedown", "1"});
    // Moves in steps, so that the bar sees a drag under way and not a single jump.
    for (int y : {40, 120, 250, 300}) XDo({"mousemove", "200", std::to_string(y)});
    XDo({"mouseup", "1"});
    QTRY_COMPARE_WITH_TIMEOUT(frmMain->Edge(), TAppBarEdge::abeFloat, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(d.workArea(), QRect(0, 0, kScreenW, kScreenH), kWaitMs);
    // Only the drop point is checked, not an exact rectangle, so the next drag reads the place
    // from the window.
    QTRY_VERIFY_WITH_TIMEOUT(d.geometry(Window()).contains(QPoint(200, 300)), kWaitMs);
    Settle();
    // From there to the bottom of the screen: docks at the bottom.
    const QRect floating = d.geometry(Window());
    // Grabs the bar at the same offset, 4,5, as the first drag did.
    XDo({"mousemove", std::to_string(floating.left() + 4), std::to_string(floating.top() + 5),
         "mousedown", "1"});
    // Ends at y 765, two pixels above the last row of the screen, 767.
    for (int y : {400, 600, 700, kScreenH - 3}) XDo({"mousemove", "300", std::to_string(y)});
    XDo({"mouseup", "1"});
    QTRY_COMPARE_WITH_TIMEOUT(frmMain->Edge(), TAppBarEdge::abeBottom, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(d.workArea(), QRect(0, 0, kScreenW, kScreenH - H()), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(d.geometry(Window()), QRect(0, kScreenH - H(), kScreenW, H()),
                              kWaitMs);
    Settle();
    // With Ctrl held, even a release at the top floats it.
    XDo({"mousemove", "4", std::to_string(kScreenH - H() + 5), "keydown", "ctrl", "mousedown",
         "1"});
    for (int y : {500, 200, 3}) XDo({"mousemove", "300", std::to_string(y)});
    // The button goes up before the key, so Ctrl still counts at the drop. The key must be
    // released as well, or it would stay down for later tests on this server.
    XDo({"mouseup", "1", "keyup", "ctrl"});
    QTRY_COMPARE_WITH_TIMEOUT(frmMain->Edge(), TAppBarEdge::abeFloat, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(d.workArea(), QRect(0, 0, kScreenW, kScreenH), kWaitMs);
  }

  // Fills the window with made-up rows and errors for the two screenshots; the only check is that
  // it appears.
  void tasksWindow() {
    Create();
    frmMain->AddError("Could not connect to the mail server! (Work)");
    // The tags in the account name let the screenshot show how markup in an error text is
    // displayed.
    frmMain->AddError("Server error: Message could not be retrieved! (<b>Home</b>)");
    for (const char* caption : {"Check email on 'Work'...", "Retrieve email 3..."}) {
      auto* row = new QTreeWidgetItem(QStringList{caption});
      frmTasks->lvTasks->addTopLevelItem(row);
      // The count already includes the new row, so the first row gets image 0 and the second gets
      // -1.
      frmTasks->SetRowImage(row, frmTasks->lvTasks->topLevelItemCount() == 1 ? 0 : -1);
    }
    TMessage progress{WM_TASKPROGRESS, 5000, 20000};
    frmTasks->WMTaskProgress(progress);
    frmTasks->lblStatus->setText("Retrieving message 3 of 12...");
    frmTasks->show();
    QVERIFY(QTest::qWaitForWindowExposed(frmTasks, kWaitMs));
    QTest::qWait(400);
    Screenshot("tasks");
    frmTasks->pcTasks->setCurrentIndex(1);
    QTest::qWait(200);
    Screenshot("tasks-errors");
    frmTasks->hide();
  }

 private:
  // A pointer, so that cleanup can destroy the bar and then watch the screen recover while this
  // object lives on.
  std::unique_ptr<BarFixture> FBar;
};

}  // namespace

// The order matters: the X server must run before QApplication connects to it, and the locals are
// destroyed in reverse, so the application goes before the desktop connection and the server.
int main(int argc, char** argv) {
  const PrivateRuntimeDir runtime;
  XServer server;
  if (!StartXServerForQt(server)) return 1;
  XDesktop desktop(server.display());
  TheServer = &server;
  TheDesktop = &desktop;
  QApplication app(argc, argv);
  FMainX11Test test;
  return QTest::qExec(&test, argc, argv);
}

#include "FMainX11_qtest.moc"
