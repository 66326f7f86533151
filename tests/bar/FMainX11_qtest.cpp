// The bar on a real X server (Xvfb, started here) under a real EWMH window
// manager (openbox): the reserved screen edge, the window's place and type,
// auto-hide, the one-auto-hidden-bar-per-edge claim, and drags with real
// pointer events (xdotool). Screenshots of the docked bar and of the tasks
// window are written to <build>/screenshots for people to look at.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bar/FMain.h"
#include "bar/UPaint.h"
#include "bar/USkin.h"
#include "mail/UGlobal.h"
#include "mail/UOptions.h"
#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "tests/support/SkinFolder.h"
#include "tests/support/TempDir.h"
#include "windows/FTasks.h"

namespace {

constexpr int kWaitMs = 10000;
constexpr int kScreenW = 1024;
constexpr int kScreenH = 768;

pid_t Spawn(const std::vector<std::string>& args, int stdoutFd = -1) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // The child goes with this program even when a failing test aborts it.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  const int null = open("/dev/null", O_WRONLY);
  dup2(stdoutFd >= 0 ? stdoutFd : null, 1);
  dup2(null, 2);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

void Stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  pid = 0;
}

// Xvfb on a display number of its own choosing, and openbox on it.
class Desktop {
 public:
  ~Desktop() { StopAll(); }

  bool Start() {
    int out[2];
    if (pipe(out) != 0) return false;
    FXvfb = Spawn({"Xvfb", "-displayfd", std::to_string(out[1]), "-screen", "0",
                   std::to_string(kScreenW) + "x" + std::to_string(kScreenH) + "x24", "-nolisten",
                   "tcp"});
    close(out[1]);
    std::string number;
    pollfd readable{out[0], POLLIN, 0};
    char c = 0;
    while (poll(&readable, 1, kWaitMs) == 1 && read(out[0], &c, 1) == 1 && c != '\n') number += c;
    close(out[0]);
    if (number.empty()) return false;
    Display = ":" + number;
    setenv("DISPLAY", Display.c_str(), 1);
    FOpenbox = Spawn({"openbox", "--sm-disable", "--config-file", "/etc/xdg/openbox/rc.xml"});
    Connection = xcb_connect(Display.c_str(), nullptr);
    if (xcb_connection_has_error(Connection)) return false;
    Root = xcb_setup_roots_iterator(xcb_get_setup(Connection)).data->root;
    // The window manager is ready once it names itself on the root window.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
      if (!Cardinals(Root, "_NET_WORKAREA").empty() &&
          !Cardinals(Root, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW).empty())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  void StopAll() {
    if (Connection) xcb_disconnect(Connection);
    Connection = nullptr;
    Stop(FOpenbox);
    Stop(FXvfb);
  }

  xcb_atom_t Atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(
        Connection, xcb_intern_atom(Connection, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(reply);
    return atom;
  }

  std::vector<std::uint32_t> Cardinals(xcb_window_t w, const char* property,
                                       xcb_atom_t type = XCB_ATOM_CARDINAL) {
    auto* reply = xcb_get_property_reply(
        Connection, xcb_get_property(Connection, 0, w, Atom(property), type, 0, 64), nullptr);
    std::vector<std::uint32_t> values;
    if (reply && reply->format == 32) {
      const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
      values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    free(reply);
    return values;
  }

  std::vector<xcb_atom_t> Atoms(xcb_window_t w, const char* property) {
    return Cardinals(w, property, XCB_ATOM_ATOM);
  }

  QRect WorkArea() {
    const auto v = Cardinals(Root, "_NET_WORKAREA");
    return v.size() >= 4 ? QRect(int(v[0]), int(v[1]), int(v[2]), int(v[3])) : QRect();
  }

  // Where the window really is on the screen.
  QRect Geometry(xcb_window_t w) {
    auto* geometry = xcb_get_geometry_reply(Connection, xcb_get_geometry(Connection, w), nullptr);
    auto* at = xcb_translate_coordinates_reply(
        Connection, xcb_translate_coordinates(Connection, w, Root, 0, 0), nullptr);
    QRect r;
    if (geometry && at) r = QRect(at->dst_x, at->dst_y, geometry->width, geometry->height);
    free(geometry);
    free(at);
    return r;
  }

  std::string Display;
  xcb_connection_t* Connection = nullptr;
  xcb_window_t Root = 0;

 private:
  pid_t FXvfb = 0;
  pid_t FOpenbox = 0;
};

Desktop* TheDesktop = nullptr;

void XDo(const QStringList& args) {
  QProcess::execute(QStringLiteral("xdotool"), args);
}

class FMainX11Test : public QObject {
  Q_OBJECT

  xcb_window_t Window() const { return static_cast<xcb_window_t>(frmMain->winId()); }
  int H() const { return skin_.BarHeight; }

  void Screenshot(const char* name) {
    const QString folder = QString::fromLocal8Bit(NV_BUILD_DIR) + "/screenshots";
    QDir().mkpath(folder);
    QProcess::execute(QStringLiteral("import"), {"-window", "root", folder + "/" + name + ".png"});
  }

  void Settle() { QTest::qWait(150); }

  void Create() {
    app_->CreateForm(frmMain);
    frmMain->show();
    QVERIFY(QTest::qWaitForWindowExposed(frmMain, kWaitMs));
  }

 private slots:
  void initTestCase() {
    if (!TheDesktop) QSKIP("no X server with openbox could be started");
  }

  void init() {
    program_ = std::make_unique<TempDir>();
    AppPath = program_->path();
    CopyShippedSkin(program_->path(), "Default", "Default");
    skin_.LoadSkin("Default");
    SkinData = &skin_;
    AppOptions = TOptions();
    AppOptions.Edge = 1;
    AppOptions.Left = AppOptions.Top = AppOptions.Width = -1;
    AppOptions.ButtonWidth = 100;
    UPaintInitialization();
    app_ = std::make_unique<TApplication>();
    SetMessageBoxAnswerer([this](const TMessageBoxRequest& r) {
      Boxes.push_back(r.Text);
      return IDOK;
    });
    Boxes.clear();
    XDo({"mousemove", "512", "400"});
  }

  void cleanup() {
    if (frmMain) {
      frmMain->StopWorker();
      app_->DestroyForms();
    }
    app_.reset();
    SetMessageBoxAnswerer({});
    UPaintFinalization();
    SkinData = nullptr;
    AppPath.clear();
    program_.reset();
    // The next bar starts from a screen without reserved edges.
    QTRY_COMPARE_WITH_TIMEOUT(TheDesktop->WorkArea(), QRect(0, 0, kScreenW, kScreenH), kWaitMs);
  }

  void docksReservingItsEdgeAndFloatsWithout() {
    Create();
    Desktop& d = *TheDesktop;
    QTRY_COMPARE_WITH_TIMEOUT(d.WorkArea(), QRect(0, H(), kScreenW, kScreenH - H()), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(d.Geometry(Window()), QRect(0, 0, kScreenW, H()), kWaitMs);
    QCOMPARE(d.Atoms(Window(), "_NET_WM_WINDOW_TYPE"),
             std::vector<xcb_atom_t>{d.Atom("_NET_WM_WINDOW_TYPE_DOCK")});
    const std::vector<std::uint32_t> top = {0, 0, std::uint32_t(H()), 0, 0, 0, 0,
                                            0, 0, kScreenW - 1,       0, 0};
    QCOMPARE(d.Cardinals(Window(), "_NET_WM_STRUT_PARTIAL"), top);
    QCOMPARE(d.Cardinals(Window(), "_NET_WM_DESKTOP"), std::vector<std::uint32_t>{0xFFFFFFFF});
    Settle();
    Screenshot("bar-top");

    frmMain->SetEdge(TAppBarEdge::abeBottom);
    QTRY_COMPARE_WITH_TIMEOUT(d.WorkArea(), QRect(0, 0, kScreenW, kScreenH - H()), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(d.Geometry(Window()), QRect(0, kScreenH - H(), kScreenW, H()),
                              kWaitMs);
    Settle();
    Screenshot("bar-bottom");

    frmMain->SetLeft(100);
    frmMain->SetTop(200);
    frmMain->SetWidth(600);
    frmMain->SetEdge(TAppBarEdge::abeFloat);
    QTRY_COMPARE_WITH_TIMEOUT(d.WorkArea(), QRect(0, 0, kScreenW, kScreenH), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(d.Geometry(Window()), QRect(100, 200, 600, H()), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(d.Atoms(Window(), "_NET_WM_WINDOW_TYPE"),
                              std::vector<xcb_atom_t>{d.Atom("_NET_WM_WINDOW_TYPE_UTILITY")},
                              kWaitMs);
    const auto states = d.Atoms(Window(), "_NET_WM_STATE");
    for (const char* state : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR"})
      QVERIFY2(std::find(states.begin(), states.end(), d.Atom(state)) != states.end(), state);

    // Docked again: the same window is a dock once more.
    frmMain->SetEdge(TAppBarEdge::abeTop);
    QTRY_COMPARE_WITH_TIMEOUT(d.WorkArea(), QRect(0, H(), kScreenW, kScreenH - H()), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(d.Geometry(Window()), QRect(0, 0, kScreenW, H()), kWaitMs);
  }

  void autoHiddenBarReservesNothingAndSlidesBackAtTheStrip() {
    AppOptions.AutoHide = true;
    Create();
    Desktop& d = *TheDesktop;
    QVERIFY(frmMain->AutoHideActive());
    QTRY_COMPARE_WITH_TIMEOUT(d.Cardinals(Window(), "_NET_WM_STRUT_PARTIAL"),
                              std::vector<std::uint32_t>(12, 0), kWaitMs);
    QCOMPARE(d.WorkArea(), QRect(0, 0, kScreenW, kScreenH));
    // Away from the bar it slides up, leaving two pixels.
    XDo({"mousemove", "512", "400"});
    frmMain->AppBarHide();
    QTRY_COMPARE_WITH_TIMEOUT(d.Geometry(Window()), QRect(0, 2 - H(), kScreenW, H()), kWaitMs);
    // Touching the strip brings it back.
    XDo({"mousemove", "512", "0"});
    XDo({"mousemove", "513", "1"});
    QTRY_COMPARE_WITH_TIMEOUT(d.Geometry(Window()), QRect(0, 0, kScreenW, H()), kWaitMs);
    // A second auto-hidden bar on the same edge is refused.
    TAppBar other("other");
    other.SetCaption("Other");
    other.SetDockSize(20);
    other.SetAutoHide(true);
    other.SetEdge(TAppBarEdge::abeTop);
    QCOMPARE(Boxes.size(), std::size_t(1));
    QVERIFY(!other.AutoHideActive());
    QCOMPARE(other.Edge(), TAppBarEdge::abeTop);
  }

  void dragsWithRealPointerEvents() {
    Create();
    Desktop& d = *TheDesktop;
    QTRY_COMPARE_WITH_TIMEOUT(d.Geometry(Window()), QRect(0, 0, kScreenW, H()), kWaitMs);
    Settle();
    // From the top into the middle: floats.
    XDo({"mousemove", "4", "5", "mousedown", "1"});
    for (int y : {40, 120, 250, 300}) XDo({"mousemove", "200", QString::number(y)});
    XDo({"mouseup", "1"});
    QTRY_COMPARE_WITH_TIMEOUT(frmMain->Edge(), TAppBarEdge::abeFloat, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(d.WorkArea(), QRect(0, 0, kScreenW, kScreenH), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(d.Geometry(Window()).contains(QPoint(200, 300)), kWaitMs);
    Settle();
    // From there to the bottom of the screen: docks at the bottom.
    const QRect floating = d.Geometry(Window());
    XDo({"mousemove", QString::number(floating.left() + 4), QString::number(floating.top() + 5),
         "mousedown", "1"});
    for (int y : {400, 600, 700, kScreenH - 3}) XDo({"mousemove", "300", QString::number(y)});
    XDo({"mouseup", "1"});
    QTRY_COMPARE_WITH_TIMEOUT(frmMain->Edge(), TAppBarEdge::abeBottom, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(d.WorkArea(), QRect(0, 0, kScreenW, kScreenH - H()), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(d.Geometry(Window()), QRect(0, kScreenH - H(), kScreenW, H()),
                              kWaitMs);
    Settle();
    // With Ctrl held, even a release at the top floats it.
    XDo({"mousemove", "4", QString::number(kScreenH - H() + 5), "keydown", "ctrl", "mousedown",
         "1"});
    for (int y : {500, 200, 3}) XDo({"mousemove", "300", QString::number(y)});
    XDo({"mouseup", "1", "keyup", "ctrl"});
    QTRY_COMPARE_WITH_TIMEOUT(frmMain->Edge(), TAppBarEdge::abeFloat, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(d.WorkArea(), QRect(0, 0, kScreenW, kScreenH), kWaitMs);
  }

  void tasksWindow() {
    Create();
    frmMain->AddError("Could not connect to the mail server! (Work)");
    frmMain->AddError("Server error: Message could not be retrieved! (<b>Home</b>)");
    for (const char* caption : {"Check email on 'Work'...", "Retrieve email 3..."}) {
      auto* row = new QTreeWidgetItem(QStringList{caption});
      frmTasks->lvTasks->addTopLevelItem(row);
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
  std::unique_ptr<TempDir> program_;
  TSkinData skin_;
  std::unique_ptr<TApplication> app_;
  std::vector<std::string> Boxes;
};

}  // namespace

int main(int argc, char** argv) {
  Desktop desktop;
  if (desktop.Start()) {
    TheDesktop = &desktop;
    qputenv("QT_QPA_PLATFORM", "xcb");
  } else {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  int rc = 0;
  {
    QApplication app(argc, argv);
    FMainX11Test test;
    rc = QTest::qExec(&test, argc, argv);
  }
  TheDesktop = nullptr;
  desktop.StopAll();
  return rc;
}

#include "FMainX11_qtest.moc"
