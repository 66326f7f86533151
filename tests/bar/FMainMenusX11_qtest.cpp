// The bar's hot key and menus on a real X server (Xvfb, started here) under a
// real EWMH window manager (openbox): Super+T pressed with xdotool while
// another program is in front, with lock keys on, after the keyboard was
// remapped and when another client holds the combination; a second start
// of the real program sliding out an auto-hidden bar. Pictures of the open
// menus in each shipped skin go to <build>/screenshots for people to look
// at.
#include <QAction>
#include <QMenu>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bar/FMain.h"
#include "bar/Norvane.h"
#include "mail/UOptions.h"
#include "platform/Application.h"
#include "platform/HotKey.h"
#include "platform/SingleInstance.h"
#include "tests/support/BarFixture.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/Screenshots.h"
#include "tests/support/SkinFolder.h"
#include "tests/support/TempDir.h"
#include "tests/support/XDesktop.h"
#include "tests/support/XServer.h"

namespace {

constexpr int kWaitMs = 10000;
constexpr int kScreenW = 1024;
constexpr int kScreenH = 768;
// X key symbols.
constexpr xcb_keysym_t XK_t = 0x74;
constexpr xcb_keysym_t XK_T = 0x54;
constexpr xcb_keysym_t XK_Super_L = 0xffeb;

// The X server of the run and a connection of the test's own to it, for
// what the tools do not show: root properties, the keyboard map, grabs.
class HotKeyDesktop : public XDesktop {
 public:
  explicit HotKeyDesktop(XServer& server) : XDesktop(server.display()), Server(server) {}

  // The keyboard map: keysyms per keycode, from the lowest keycode.
  struct Keymap {
    xcb_keycode_t Min = 0;
    int Per = 0;
    std::vector<xcb_keysym_t> Syms;
    xcb_keycode_t Find(xcb_keysym_t sym) const {
      for (std::size_t i = 0; i < Syms.size(); ++i)
        if (Syms[i] == sym) return static_cast<xcb_keycode_t>(Min + i / Per);
      return 0;
    }
    // A keycode with no symbol at all.
    xcb_keycode_t Spare() const {
      for (std::size_t k = Syms.size() / Per; k-- > 0;) {
        bool empty = true;
        for (int j = 0; j < Per; ++j) empty = empty && Syms[k * Per + j] == 0;
        if (empty) return static_cast<xcb_keycode_t>(Min + k);
      }
      return 0;
    }
  };

  Keymap ReadKeymap() {
    xcb_connection_t* const c = connection();
    const xcb_setup_t* setup = xcb_get_setup(c);
    Keymap map;
    map.Min = setup->min_keycode;
    auto* reply = xcb_get_keyboard_mapping_reply(
        c,
        xcb_get_keyboard_mapping(c, setup->min_keycode,
                                 setup->max_keycode - setup->min_keycode + 1),
        nullptr);
    if (!reply) return map;
    map.Per = reply->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    map.Syms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply));
    free(reply);
    return map;
  }

  void SetKey(const Keymap& map, xcb_keycode_t keycode, std::vector<xcb_keysym_t> syms) {
    syms.resize(map.Per, 0);
    free(xcb_request_check(connection(), xcb_change_keyboard_mapping_checked(
                                             connection(), 1, keycode, map.Per, syms.data())));
  }

  XServer& Server;
};

HotKeyDesktop* TheDesktop = nullptr;

XServer::Output XDo(const std::vector<std::string>& args) {
  return TheDesktop->Server.xdotool(args);
}

class MenusX11 : public QObject {
  Q_OBJECT

  xcb_window_t Window() const { return static_cast<xcb_window_t>(frmMain->winId()); }
  int H() const { return FBar->Skin.BarHeight; }

  void Screenshot(const std::string& name) { TheDesktop->Server.screenshot(ScreenshotPath(name)); }

  void Create(TAppBarEdge edge, bool autoHide) {
    AppOptions.Edge = static_cast<std::uint8_t>(edge);
    AppOptions.AutoHide = autoHide;
    FBar->App->CreateForm(frmMain);
    frmMain->show();
    QVERIFY(QTest::qWaitForWindowExposed(frmMain, kWaitMs));
    const QRect docked = edge == TAppBarEdge::abeTop ? QRect(0, 0, kScreenW, H())
                                                     : QRect(0, kScreenH - H(), kScreenW, H());
    QTRY_COMPARE_WITH_TIMEOUT(frmMain->geometry(), docked, kWaitMs);
  }

  // Another program, in front of everything and holding the keyboard.
  void StartOtherProgram() {
    FOther.start(QStringLiteral("xmessage"), {"-center", "Another program"});
    QVERIFY(FOther.waitForStarted(kWaitMs));
    const std::string found = XDo({"search", "--sync", "--name", "^xmessage$"}).out;
    FOtherWindow = static_cast<xcb_window_t>(std::strtoul(found.c_str(), nullptr, 10));
    QVERIFY2(FOtherWindow != 0, "xmessage shows no window");
    XDo({"windowactivate", "--sync", std::to_string(FOtherWindow)});
    QTRY_COMPARE_WITH_TIMEOUT(TheDesktop->activeWindow(), FOtherWindow, kWaitMs);
  }

  void StopOtherProgram() {
    if (FOther.state() == QProcess::NotRunning) return;
    FOther.kill();
    FOther.waitForFinished(kWaitMs);
  }

  // Presses Super+T. The hot key opens the main menu modally, in a window
  // loop of its own: whileOpen runs inside it once the menu shows, and the
  // menus are closed after it. Returns when the menu has come and gone.
  void PressHotKey(const std::function<void()>& whileOpen = {}) {
    bool done = false;
    QMetaObject::Connection once;
    once = connect(frmMain->mnuMain, &QMenu::aboutToShow, this, [&] {
      disconnect(once);
      QTimer::singleShot(0, this, [&] {
        struct Close {
          ~Close() {
            frmMain->mnuMainCheckNowMenu->hide();
            frmMain->mnuMain->hide();
          }
        } close;
        QTRY_VERIFY_WITH_TIMEOUT(frmMain->mnuMain->isVisible(), kWaitMs);
        if (whileOpen) whileOpen();
        done = true;
      });
    });
    XDo({"key", "super+t"});
    QTRY_VERIFY_WITH_TIMEOUT(done, kWaitMs);
    disconnect(once);
    QTRY_VERIFY_WITH_TIMEOUT(!frmMain->mnuMain->isVisible(), kWaitMs);
  }

 private slots:
  void init() {
    FBar = std::make_unique<BarFixture>();
    XDo({"mousemove", "512", "400"});
  }

  void cleanup() {
    StopOtherProgram();
    FBar.reset();
    QTRY_COMPARE_WITH_TIMEOUT(TheDesktop->workArea(), QRect(0, 0, kScreenW, kScreenH), kWaitMs);
  }

  void hotKeyOpensTheMainMenuAtTheBarsBottomLeftCorner_data() {
    QTest::addColumn<bool>("bottom");
    QTest::addColumn<bool>("autoHide");
    QTest::newRow("top") << false << false;
    QTest::newRow("bottom") << true << false;
    QTest::newRow("top, auto-hidden") << false << true;
    QTest::newRow("bottom, auto-hidden") << true << true;
  }

  void hotKeyOpensTheMainMenuAtTheBarsBottomLeftCorner() {
    QFETCH(bool, bottom);
    QFETCH(bool, autoHide);
    const TAppBarEdge edge = bottom ? TAppBarEdge::abeBottom : TAppBarEdge::abeTop;
    Create(edge, autoHide);
    if (autoHide) {
      QVERIFY(frmMain->AutoHideActive());
      frmMain->AppBarHide();
      const QRect hidden = bottom ? QRect(0, kScreenH - TAppBar::HiddenStrip, kScreenW, H())
                                  : QRect(0, TAppBar::HiddenStrip - H(), kScreenW, H());
      QTRY_COMPARE_WITH_TIMEOUT(frmMain->geometry(), hidden, kWaitMs);
    }
    StartOtherProgram();
    // The bar comes in front (slid into view), the menu opens at its lower
    // left corner; at the bottom of the screen it opens upwards.
    const QRect shown =
        bottom ? QRect(0, kScreenH - H(), kScreenW, H()) : QRect(0, 0, kScreenW, H());
    QRect menu;
    PressHotKey([&] {
      QTRY_COMPARE_WITH_TIMEOUT(frmMain->geometry(), shown, kWaitMs);
      QTRY_COMPARE_WITH_TIMEOUT(TheDesktop->activeWindow(), Window(), kWaitMs);
      menu = frmMain->mnuMain->geometry();
      if (bottom && autoHide) {
        QTest::qWait(100);
        Screenshot("menu-hotkey-bottom");
      }
    });
    QCOMPARE(menu.left(), 0);
    if (bottom) {
      // The corner is the screen's bottom edge: the menu is kept on the
      // screen, above the reserved edge when the bar reserves one.
      QVERIFY(menu.top() >= 0);
      QCOMPARE(menu.bottom(), autoHide ? kScreenH - 1 : kScreenH - 1 - H());
    } else {
      QCOMPARE(menu.top(), H());
    }
    QVERIFY(FBar->Boxes.empty());
  }

  void hotKeyWorksWithLockKeysOnAndAfterTheKeyboardIsRemapped() {
    Create(TAppBarEdge::abeTop, false);
    HotKeyDesktop& d = *TheDesktop;
    XDo({"key", "Num_Lock"});
    XDo({"key", "Caps_Lock"});
    PressHotKey();
    XDo({"key", "Caps_Lock"});
    XDo({"key", "Num_Lock"});

    // "t" moves to another key; the hot key follows it.
    const HotKeyDesktop::Keymap before = d.ReadKeymap();
    const xcb_keycode_t oldKey = before.Find(XK_t);
    const xcb_keycode_t newKey = before.Spare();
    QVERIFY(oldKey && newKey);
    d.SetKey(before, newKey, {XK_t, XK_T});
    d.SetKey(before, oldKey, {});
    QTRY_COMPARE_WITH_TIMEOUT(d.ReadKeymap().Find(XK_t), newKey, kWaitMs);
    // The program reads the new map once its notice has arrived.
    QTest::qWait(300);
    PressHotKey();
    d.SetKey(before, oldKey, {XK_t, XK_T});
    d.SetKey(before, newKey, {});
    QTRY_COMPARE_WITH_TIMEOUT(d.ReadKeymap().Find(XK_t), oldKey, kWaitMs);
    QTest::qWait(300);
    PressHotKey();
  }

  void hotKeyHeldByAnotherProgramIsIgnored() {
    HotKeyDesktop& d = *TheDesktop;
    const HotKeyDesktop::Keymap map = d.ReadKeymap();
    const xcb_keycode_t t = map.Find(XK_t);
    QVERIFY(map.Find(XK_Super_L));
    // Another client holds Super+T (plain, no lock key): the combination is
    // taken.
    QVERIFY(!xcb_request_check(d.connection(),
                               xcb_grab_key_checked(d.connection(), 1, d.root(), XCB_MOD_MASK_4, t,
                                                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
    Create(TAppBarEdge::abeTop, false);
    QVERIFY(!RegisterHotKey(frmMain->Handle, 2, MOD_WIN, 'T'));
    bool opened = false;
    connect(frmMain->mnuMain, &QMenu::aboutToShow, this, [&] {
      opened = true;
      QTimer::singleShot(0, frmMain->mnuMain, &QMenu::hide);
    });
    XDo({"key", "super+t"});
    QTest::qWait(500);
    QVERIFY(!opened);
    QVERIFY(FBar->Boxes.empty());
    xcb_ungrab_key(d.connection(), t, d.root(), XCB_MOD_MASK_4);
    xcb_flush(d.connection());
    // Once free it can be had.
    bool registered = false;
    QTRY_VERIFY_WITH_TIMEOUT(
        registered || (registered = RegisterHotKey(frmMain->Handle, 2, MOD_WIN, 'T')), kWaitMs);
    QVERIFY(UnregisterHotKey(frmMain->Handle, 2));
  }

  void secondStartSlidesOutAnAutoHiddenBarWhichStaysOut() {
    // This process plays the running instance: the lock, the new-instance
    // message and its delivery as the window loop would deliver it.
    NewInstanceMsg = RegisterWindowMessage("NorvaneNewInstance");
    TNamedMutex running("Norvane");
    QVERIFY(!running.AlreadyExists());
    TRegisteredMessageListener listener(
        "NorvaneNewInstance", [this](const TAppMessage& m) { FBar->App->DeliverMessage(m); });
    QVERIFY(listener.Listening());
    Create(TAppBarEdge::abeTop, true);
    frmMain->AppBarHide();
    QTRY_COMPARE_WITH_TIMEOUT(frmMain->geometry(),
                              QRect(0, TAppBar::HiddenStrip - H(), kScreenW, H()), kWaitMs);

    // The shipped program, started a second time from a folder of its own
    // but by the same user (the same runtime folder).
    ProgramFolder second(NV_NORVANE);
    auto norvane = second.Start({}, {{"DISPLAY", TheDesktop->Server.display()},
                                     {"QT_QPA_PLATFORM", "xcb"},
                                     {"XDG_RUNTIME_DIR", RuntimeFolder()}});
    QVERIFY(norvane->waitForFinished(ProgramFolder::kPatienceMs));
    QCOMPARE(norvane->exitStatus(), QProcess::NormalExit);
    QCOMPARE(norvane->exitCode(), 0);

    QTRY_COMPARE_WITH_TIMEOUT(frmMain->geometry(), QRect(0, 0, kScreenW, H()), kWaitMs);
    QVERIFY(frmMain->Stick);
    // It stays out while the mouse is away, longer than a slide takes.
    QTest::qWait(3 * frmMain->SlideTime);
    QCOMPARE(frmMain->geometry(), QRect(0, 0, kScreenW, H()));
    // The mouse over it and away again lets it go.
    XDo({"mousemove", "300", "5"});
    QTRY_VERIFY_WITH_TIMEOUT(!frmMain->Stick, kWaitMs);
    XDo({"mousemove", "512", "400"});
    QTRY_COMPARE_WITH_TIMEOUT(frmMain->geometry(),
                              QRect(0, TAppBar::HiddenStrip - H(), kScreenW, H()), kWaitMs);
    NewInstanceMsg = 0;
  }

  void menusInEachShippedSkin() {
    for (const std::string& name : ListSkins(ShippedSkinsFolder())) {
      CopyShippedSkin(FBar->Program.path(), name, name);
      FBar->Skin.LoadSkin(name);
      Accounts = {TAccount(), TAccount(), TAccount()};
      Accounts[0].AccountName = "Work";
      Accounts[1].AccountName = "R&D <b>Lab</b>";
      Accounts[2].AccountName = "Home";
      for (TAccount& account : Accounts) account.Active = false;
      Create(TAppBarEdge::abeTop, false);
      frmMain->mnuMainAbout->setEnabled(false);
      PressHotKey([&] {
        // Into the submenu, onto the second account, by keys: the picture is
        // what matters here, and pointer motion races the menu's mapping.
        QMenu* sub = frmMain->mnuMainCheckNowMenu;
        frmMain->mnuMain->setActiveAction(frmMain->mnuMainCheckNow);
        QTest::keyClick(frmMain->mnuMain, Qt::Key_Right);
        QTRY_VERIFY_WITH_TIMEOUT(sub->isVisible(), kWaitMs);
        sub->setActiveAction(sub->actions().value(3));
        QTRY_COMPARE_WITH_TIMEOUT(sub->activeAction(), sub->actions().value(3), kWaitMs);
        QTest::qWait(150);
        Screenshot("menu-" + name);
      });

      frmMain->FHotSpot = hsNone;
      frmMain->mnuButton->popup(QPoint(200, H()));
      QTRY_VERIFY_WITH_TIMEOUT(frmMain->mnuButton->isVisible(), kWaitMs);
      frmMain->mnuButton->setActiveAction(frmMain->Delete1);
      QTest::qWait(150);
      Screenshot("item-menu-" + name);
      frmMain->mnuButton->hide();

      FBar->Destroy();
      QTRY_COMPARE_WITH_TIMEOUT(TheDesktop->workArea(), QRect(0, 0, kScreenW, kScreenH), kWaitMs);
    }
  }

 private:
  std::unique_ptr<BarFixture> FBar;
  QProcess FOther;
  xcb_window_t FOtherWindow = 0;
};

}  // namespace

int main(int argc, char** argv) {
  // The single-instance lock and messages of this run stay private to it.
  PrivateRuntimeDir runtime;
  XServer server;
  if (!StartXServerForQt(server)) return 1;
  HotKeyDesktop desktop(server);
  TheDesktop = &desktop;
  TGuardedApplication app(argc, argv);
  MenusX11 test;
  return QTest::qExec(&test, argc, argv);
}

#include "FMainMenusX11_qtest.moc"
