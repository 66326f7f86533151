// The reader on a real X server (Xvfb, started here) under a real window
// manager (openbox), beside the docked bar: a top-level window of its own
// with its own taskbar entry, transient for no other window, and what it
// looks like there (<build>/screenshots/reader-x11.png).
#include <QApplication>
#include <QDir>
#include <QTest>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "bar/FMain.h"
#include "bar/USkin.h"
#include "mail/UOptions.h"
#include "platform/Application.h"
#include "tests/support/TempDir.h"
#include "tests/support/XDesktop.h"
#include "windows/FRead.h"

namespace {

XServer* Server = nullptr;

std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(NV_TEST_DATA_DIR) + "/reader/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class ReaderX11 : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    SkinData = &FSkin;
    AppOptions = TOptions();
    Accounts.clear();
    FApp = std::make_unique<TApplication>();
    FApp->CreateForm(frmMain);
    FApp->CreateForm(frmRead);
    frmMain->show();
  }

  void cleanup() {
    frmMain->StopWorker();
    FApp->DestroyForms();
    FApp.reset();
    SkinData = nullptr;
  }

  void hasATaskbarEntryOfItsOwn() {
    const std::string text = Fixture("attachments.eml");
    frmRead->resize(720, 520);
    frmRead->show();
    frmRead->rtfSource->SetText(text);
    std::istringstream stream(text);
    frmRead->LoadMessage(stream);
    frmRead->EnableToolbar(true);
    // The window loop must run while we wait: it maps the window and sets
    // its title.
    XServer::Window window = 0;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          const auto found = Server->windowsOf(getpid(), "With attachments");
          window = found.empty() ? 0 : found.front();
          return window != 0;
        }(),
        10000);
    QCOMPARE(window, static_cast<XServer::Window>(frmRead->winId()));
    const std::string id = std::to_string(window);

    // No WM_TRANSIENT_FOR: it does not belong to the bar or any other window.
    const XServer::Output transient = Server->xprop({"-id", id, "WM_TRANSIENT_FOR"});
    QVERIFY2(transient.out.find("not found") != std::string::npos, transient.out.c_str());
    const XServer::Output type = Server->xprop({"-id", id, "_NET_WM_WINDOW_TYPE"});
    QVERIFY2(type.out.find("_NET_WM_WINDOW_TYPE_NORMAL") != std::string::npos, type.out.c_str());
    // The bar keeps itself off the taskbar; the reader does not.
    QTRY_VERIFY_WITH_TIMEOUT(Server->xprop({"-id", id, "_NET_WM_STATE"}).exitCode == 0, 10000);
    const XServer::Output state = Server->xprop({"-id", id, "_NET_WM_STATE"});
    QVERIFY2(state.out.find("SKIP_TASKBAR") == std::string::npos, state.out.c_str());
    QVERIFY2(state.out.find("SKIP_PAGER") == std::string::npos, state.out.c_str());
    const std::string bar = std::to_string(frmMain->winId());
    QTRY_VERIFY_WITH_TIMEOUT(
        Server->xprop({"-id", bar, "_NET_WM_STATE"}).out.find("SKIP_TASKBAR") != std::string::npos,
        10000);

    const std::string folder = std::string(NV_BUILD_DIR) + "/screenshots";
    QDir().mkpath(QString::fromStdString(folder));
    QVERIFY(QTest::qWaitForWindowExposed(frmRead));
    // Painted and on the server before the picture is taken from outside.
    frmRead->repaint();
    QGuiApplication::sync();
    QVERIFY(Server->screenshot(folder + "/reader-x11.png"));
  }

 private:
  TSkinData FSkin;
  std::unique_ptr<TApplication> FApp;
};

}  // namespace

int main(int argc, char** argv) {
  PrivateRuntimeDir runtime;
  XServer server;
  if (!StartXServerForQt(server)) return 1;
  int rc = 0;
  {
    Server = &server;
    QApplication app(argc, argv);
    ReaderX11 test;
    rc = QTest::qExec(&test, argc, argv);
    Server = nullptr;
  }
  server.stop();
  return rc;
}

#include "FReadX11_qtest.moc"
