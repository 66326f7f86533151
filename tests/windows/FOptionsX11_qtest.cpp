// The options dialog on a real X server (Xvfb, started here) under openbox,
// beside the docked bar: the dialog is an ordinary top-level window with a
// taskbar entry of its own, not a transient of the bar. A screenshot of the
// desktop with both is written to <build>/screenshots for people to look at.
#include <QApplication>
#include <QDir>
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
#include "bar/UPaint.h"
#include "bar/USkin.h"
#include "mail/UGlobal.h"
#include "mail/UOptions.h"
#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "tests/support/RecordingDesktop.h"
#include "tests/support/SkinFolder.h"
#include "tests/support/TempDir.h"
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
  void init() {
    AppPath = program.path();
    SettingsFile = program.file("norvane.ini");
    Accounts.clear();
    LoadOptions();
    AppOptions.Edge = 1;
    CopyShippedSkin(program.path(), "Default", "Default");
    CopyShippedSkin(program.path(), "Daylight", "Daylight");
    SkinNames = {"Default", "Daylight"};
    skin = std::make_unique<TSkinData>();
    QVERIFY(skin->LoadSkin("Default"));
    SkinData = skin.get();
    SetMessageBoxAnswerer([](const TMessageBoxRequest& r) { return DefaultButton(r.Flags); });
    app = std::make_unique<TApplication>();
    UPaintInitialization();
    app->CreateForm(frmMain);
    frmMain->show();
    QVERIFY(QTest::qWaitForWindowExposed(frmMain));
  }

  void cleanup() {
    if (frmMain) {
      frmMain->StopWorker();
      app->DestroyForms();
      frmMain = nullptr;
    }
    UPaintFinalization();
    app.reset();
    SetMessageBoxAnswerer({});
    SkinData = nullptr;
    skin.reset();
    SkinNames.clear();
    AppOptions = TOptions();
    SettingsFile.clear();
    AppPath.clear();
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

      dlg->pcOptions->setCurrentWidget(dlg->tsSkins);
      QTest::qWait(200);
      const QString folder = QStringLiteral(NV_BUILD_DIR "/screenshots");
      QDir().mkpath(folder);
      QVERIFY(Server->screenshot((folder + "/FOptions-x11.png").toStdString()));
      checked = true;
    });
    dlg->ShowModal();
    QVERIFY(checked);
  }

 private:
  TempDir program;
  std::unique_ptr<TSkinData> skin;
  std::unique_ptr<TApplication> app;
  DesktopGuard desktop;
};

}  // namespace

int main(int argc, char** argv) {
  XServer server;
  try {
    server.start();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  Server = &server;
  qputenv("DISPLAY", QByteArray::fromStdString(server.display()));
  qputenv("QT_QPA_PLATFORM", "xcb");
  int rc = 0;
  {
    QApplication app(argc, argv);
    FOptionsX11Test test;
    rc = QTest::qExec(&test, argc, argv);
  }
  server.stop();
  return rc;
}

#include "FOptionsX11_qtest.moc"
