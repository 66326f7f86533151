// The options dialog on a real X server (Xvfb, started here) under openbox,
// beside the docked bar: the dialog is an ordinary top-level window with a
// taskbar entry of its own, not a transient of the bar. A screenshot of the
// desktop with both is written to <build>/screenshots for people to look at.
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <memory>
#include <string>

#include "bar/FMain.h"
#include "mail/UOptions.h"
#include "tests/support/BarFixture.h"
#include "tests/support/Screenshots.h"
#include "tests/support/SkinFolder.h"
#include "tests/support/XDesktop.h"
#include "tests/support/XServer.h"
#include "windows/FOptions.h"

namespace {

constexpr int kWaitMs = 10000;
XServer* Server = nullptr;

std::string WindowId(QWidget* window) {
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(window->winId()));
  return id;
}

class FOptionsX11Test : public QObject {
  Q_OBJECT

 private slots:
  // The bar (BarFixture) with the program's default settings and two skins
  // to choose from.
  void init() {
    FBar = std::make_unique<BarFixture>();
    LoadOptions();
    AppOptions.Edge = 1;
    AppOptions.PlaySound = true;
    AppOptions.SoundFile = "/home/j\xC3\xB6rg/\xD0\x97\xD0\xB2\xD1\x83\xD0\xBA\xD0\xB8/post.wav";
    CopyShippedSkin(FBar->Program.path(), "Daylight", "Daylight");
    SkinNames = {"Default", "Daylight"};
    FBar->App->CreateForm(frmMain);
    frmMain->show();
    QVERIFY(QTest::qWaitForWindowExposed(frmMain));
  }

  void cleanup() {
    FBar.reset();
    SkinNames.clear();
  }

  void isATopLevelWindowWithATaskbarEntry() {
    auto dlg = NewForm<TfrmOptions>();
    bool checked = false;
    QTimer::singleShot(0, [&] {
      // Whatever fails below, the dialog closes.
      const auto close = qScopeGuard([&] { dlg->SetModalResult(mrCancel); });
      QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
      const std::string id = WindowId(dlg.get());
      QTRY_VERIFY_WITH_TIMEOUT(
          Server->xprop({"-root", "_NET_CLIENT_LIST"}).out.find(id) != std::string::npos, kWaitMs);
      const XServer::Output props =
          Server->xprop({"-id", id, "_NET_WM_WINDOW_TYPE", "WM_TRANSIENT_FOR", "_NET_WM_STATE"});
      QCOMPARE(props.exitCode, 0);
      QVERIFY2(props.out.find("_NET_WM_WINDOW_TYPE_NORMAL") != std::string::npos,
               props.out.c_str());
      QVERIFY2(props.out.find("WM_TRANSIENT_FOR(WINDOW)") == std::string::npos, props.out.c_str());
      QVERIFY2(props.out.find("SKIP_TASKBAR") == std::string::npos, props.out.c_str());
      // The bar beside it has none.
      const XServer::Output bar = Server->xprop({"-id", WindowId(frmMain), "_NET_WM_WINDOW_TYPE"});
      QVERIFY2(bar.out.find("_NET_WM_WINDOW_TYPE_DOCK") != std::string::npos, bar.out.c_str());

      // A sound file whose path is not ASCII reads as the system names it.
      QCOMPARE(dlg->txtSound->text(),
               QStringLiteral(u"/home/j\u00F6rg/\u0417\u0432\u0443\u043A\u0438/post.wav"));
      QTest::qWait(200);
      QVERIFY(Server->screenshot(ScreenshotPath("FOptions-x11-general")));

      dlg->pcOptions->setCurrentWidget(dlg->tsSkins);
      QTest::qWait(200);
      QVERIFY(Server->screenshot(ScreenshotPath("FOptions-x11")));
      checked = true;
    });
    dlg->ShowModal();
    QVERIFY(checked);
  }

 private:
  std::unique_ptr<BarFixture> FBar;
};

}  // namespace

int main(int argc, char** argv) {
  return RunQtTestOnXServer<FOptionsX11Test>(argc, argv, Server);
}

#include "FOptionsX11_qtest.moc"
