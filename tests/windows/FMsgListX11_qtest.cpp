// The message list on a real X server (Xvfb, started here) under a real EWMH
// window manager (openbox), beside the docked bar: a window of its own that
// the taskbar lists (not transient for the bar, not skipped), and a window
// dragged past the screen's top-left corner that comes back on closing. A
// screenshot of the screen goes to <build>/screenshots.
#include <QApplication>
#include <QTest>
#include <QTreeWidget>

#include <cstdio>
#include <sstream>
#include <string>

#include "bar/FMain.h"
#include "tests/support/BarFixture.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TempDir.h"
#include "tests/support/XDesktop.h"
#include "tests/support/XServer.h"
#include "windows/FMsgList.h"

namespace {

constexpr int kWaitMs = 10000;

XServer* TheServer = nullptr;

std::string Property(unsigned long Window, const char* Name) {
  return TheServer->xprop({"-id", std::to_string(Window), Name}).out;
}

// The window's top-left corner on the screen, as the X server has it.
QPoint Corner(unsigned long Window) {
  const std::string out = TheServer->xdotool({"getwindowgeometry", std::to_string(Window)}).out;
  const auto at = out.find("Position: ");
  int x = 0;
  int y = 0;
  if (at != std::string::npos) std::sscanf(out.c_str() + at, "Position: %d,%d", &x, &y);
  return {x, y};
}

class FMsgListX11Test : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    TdfsExtListView::SetStoreFolder(QString::fromStdString(FStore.path()));
    FBar = std::make_unique<BarFixture>();
    FBar->Create();
  }

  void cleanup() { FBar.reset(); }

  void hasATaskbarEntryOfItsOwn() {
    frmMain->FListShown = true;
    frmMain->ShowMessageList();
    QVERIFY(QTest::qWaitForWindowExposed(frmMsgList, kWaitMs));
    const unsigned long list = frmMsgList->winId();
    const unsigned long barWindow = frmMain->winId();
    // The window manager lists it among its clients, as a taskbar does.
    std::ostringstream id;
    id << "0x" << std::hex << list;
    QTRY_VERIFY_WITH_TIMEOUT(
        TheServer->xprop({"-root", "_NET_CLIENT_LIST"}).out.find(id.str()) != std::string::npos,
        kWaitMs);
    QVERIFY2(Property(list, "WM_TRANSIENT_FOR").find("not found") != std::string::npos,
             Property(list, "WM_TRANSIENT_FOR").c_str());
    QVERIFY2(Property(list, "_NET_WM_STATE").find("SKIP_TASKBAR") == std::string::npos,
             Property(list, "_NET_WM_STATE").c_str());
    QVERIFY2(Property(list, "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_NORMAL") !=
                 std::string::npos,
             Property(list, "_NET_WM_WINDOW_TYPE").c_str());
    // The dock bar is the window the taskbar skips.
    QVERIFY(Property(barWindow, "_NET_WM_WINDOW_TYPE").find("DOCK") != std::string::npos);
    QTest::qWait(200);
    TheServer->screenshot(ScreenshotPath("msglist-desktop"));
    frmMsgList->close();
    QVERIFY(!frmMain->FListShown);
  }

  void aWindowDraggedPastTheCornerComesBackOnClosing() {
    frmMain->ShowMessageList();
    QVERIFY(QTest::qWaitForWindowExposed(frmMsgList, kWaitMs));
    const unsigned long list = frmMsgList->winId();
    TheServer->xdotool({"windowmove", "--sync", std::to_string(list), "-80", "-50"});
    QTRY_VERIFY_WITH_TIMEOUT(frmMsgList->pos().x() < 0 && frmMsgList->pos().y() < 0, kWaitMs);
    frmMsgList->close();
    QTRY_COMPARE_WITH_TIMEOUT(frmMsgList->pos(), QPoint(0, 0), kWaitMs);
    frmMain->ShowMessageList();
    QVERIFY(QTest::qWaitForWindowExposed(frmMsgList, kWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(Corner(frmMsgList->winId()).x() >= 0, kWaitMs);
    QVERIFY(Corner(frmMsgList->winId()).y() >= 0);
  }

 private:
  TempDir FStore;
  std::unique_ptr<BarFixture> FBar;
};

}  // namespace

int main(int argc, char** argv) {
  return RunQtTestOnXServer<FMsgListX11Test>(argc, argv, TheServer);
}

#include "FMsgListX11_qtest.moc"
