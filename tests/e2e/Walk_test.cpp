// The whole program, walked as a user walks it: the real norvane and pentrop
// run as processes on a private X server with openbox, against a Dovecot and
// an HTTP server started here. Input goes in as X events (xdotool); what
// happened is read from outside: the windows and their titles, the root
// window's properties, pictures of the screen, the program folder's files
// and the server's maildir. Every step leaves a picture in
// <build>/screenshots/e2e-<walk>-<nn>-<step>.png.
#include <gtest/gtest.h>
#include <nettle/eddsa.h>
#include <signal.h>

#include <QCryptographicHash>
#include <QImage>
#include <QProcess>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mail/Base64.h"
#include "mail/IdPOP3.h"
#include "mail/Lines.h"
#include "mail/UCrypt.h"
#include "platform/IniFiles.h"
#include "platform/VersionInfo.h"
#include "tests/support/Dovecot.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/Screenshots.h"
#include "tests/support/SkinFolder.h"
#include "tests/support/TempDir.h"
#include "tests/support/XDesktop.h"
#include "tests/support/XServer.h"
#include "updater/UpdateList.h"
#include "updater/UpdateSignature.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPatienceMs = ProgramFolder::kPatienceMs;
constexpr int kScreenW = 1024;
constexpr int kScreenH = 768;
// Where the mouse rests when it must be off the bar.
constexpr int kAwayX = 512, kAwayY = 600;

// The private half of the key whose public half test-key/pentrop trusts.
constexpr char kTestKeyHex[] = "072b1827afeb26277c3ea05fade0b46a98623dcbf55d8ff644f570678742aeaf";

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

std::string Sign(const std::string& body) {
  const std::string priv = FromHex(kTestKeyHex);
  std::string pub(ED25519_KEY_SIZE, '\0');
  ed25519_sha512_public_key(reinterpret_cast<uint8_t*>(pub.data()),
                            reinterpret_cast<const uint8_t*>(priv.data()));
  std::string signature(ED25519_SIGNATURE_SIZE, '\0');
  ed25519_sha512_sign(reinterpret_cast<const uint8_t*>(pub.data()),
                      reinterpret_cast<const uint8_t*>(priv.data()), body.size(),
                      reinterpret_cast<const uint8_t*>(body.data()),
                      reinterpret_cast<uint8_t*>(signature.data()));
  return EncodeHex(signature) + "\n";
}

std::string Sha256Hex(const std::string& bytes) {
  return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Whether the process is gone (or only waits to be reaped).
bool ProcessEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  const auto close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z';
}

// Established TCP connections of this machine to 127.0.0.1:port.
int ConnectionsTo(int port) {
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  std::getline(tcp, line);
  int count = 0;
  char remote[32];
  std::snprintf(remote, sizeof remote, "0100007F:%04X", port);
  while (std::getline(tcp, line)) {
    std::istringstream in(line);
    std::string slot, local, rem, state;
    in >> slot >> local >> rem >> state;
    if (rem == remote && state == "01") ++count;
  }
  return count;
}

// --- The test messages ---------------------------------------------------------------------------

struct TestMessage {
  std::string Subject;
  std::string Body;
};

const TestMessage kMessages[] = {
    {"Quarterly figures", "Hello, the figures are attached."},
    {"Lunch on Friday", "Shall we meet at noon by the harbour?"},
    {"Build server notice", "The build server restarts tonight."},
};
constexpr char kFrom[] = "Ada Example <ada@example.org>";
constexpr char kAttachmentName[] = "figures.bin";
// The reader's title: the row in the message list, when it has one, then the
// subject.
const std::string kRow = "^([0-9]+\\. )?";

std::string Attachment() {
  std::mt19937 random(1234);
  std::string bytes(3000, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

std::string MessageText(int i) {
  const TestMessage& m = kMessages[i];
  std::string text = std::string("From: ") + kFrom +
                     "\r\nTo: New User <nvtest@example.org>\r\nSubject: " + m.Subject +
                     "\r\nDate: Thu, 17 Dec 2026 0" + std::to_string(8 + i) +
                     ":15:00 +0000\r\nMessage-ID: <walk" + std::to_string(i) +
                     "@example.org>\r\nMIME-Version: 1.0\r\n";
  if (i != 0) return text + "Content-Type: text/plain\r\n\r\n" + m.Body + "\r\n";
  std::string encoded = Base64Encode(Attachment());
  std::string lines;
  for (std::size_t at = 0; at < encoded.size(); at += 76) lines += encoded.substr(at, 76) + "\r\n";
  return text + "Content-Type: multipart/mixed; boundary=\"cut-here\"\r\n\r\n--cut-here\r\n" +
         "Content-Type: text/plain\r\n\r\n" + m.Body + "\r\n--cut-here\r\n" +
         "Content-Type: application/octet-stream; name=\"" + kAttachmentName + "\"\r\n" +
         "Content-Disposition: attachment; filename=\"" + kAttachmentName + "\"\r\n" +
         "Content-Transfer-Encoding: base64\r\n\r\n" + lines + "--cut-here--\r\n";
}

// --- The bar as painted --------------------------------------------------------------------------

// Where the Default skin puts the bar's elements on a screen-wide bar: the
// painter's layout (move bar, menu button, error button when there are
// errors, drop-down, two arrows, the buttons, two arrows, drop-down, size
// bar), from the skin's widths.
struct BarLayout {
  int Height = 0;
  int MoveBar = 0, MenuButton = 0, Error = 0, Dropdown = 0, SizeBar = 0;
  int FirstArrow = 0, LeftArrow = 0, RightArrow = 0, LastArrow = 0;

  explicit BarLayout(const std::string& skinIni) {
    TIniFile ini(skinIni);
    MoveBar = ini.ReadInteger("Arrows", "MoveBar.Width", 0);
    SizeBar = ini.ReadInteger("Arrows", "SizeBar.Width", 0);
    LeftArrow = ini.ReadInteger("Arrows", "LeftArrow.Width", 0);
    RightArrow = ini.ReadInteger("Arrows", "RightArrow.Width", 0);
    FirstArrow = ini.ReadInteger("Arrows", "FirstArrow.Width", 0);
    LastArrow = ini.ReadInteger("Arrows", "LastArrow.Width", 0);
    Dropdown = ini.ReadInteger("Arrows", "Dropdown.Width", 0);
    MenuButton = ini.ReadInteger("MenuButton", "Width", 0);
    Error = ini.ReadInteger("Error", "Width", 0);
  }
  int MenuButtonX() const { return MoveBar + MenuButton / 2; }
  int ErrorX() const { return MoveBar + MenuButton; }
  int DropdownX(bool errors) const { return ErrorX() + (errors ? Error : 0) + Dropdown / 2; }
  int ButtonsX(bool errors) const {
    return ErrorX() + (errors ? Error : 0) + Dropdown + FirstArrow + LeftArrow;
  }
  int ButtonsWidth(bool errors) const {
    return kScreenW - (ErrorX() + (errors ? Error : 0) + Dropdown) - SizeBar - LeftArrow -
           RightArrow - FirstArrow - LastArrow - 2 * Dropdown;
  }
};

bool SameColumn(const QImage& image, int a, int b, int height) {
  for (int y = 0; y < height; ++y)
    if (image.pixel(a, y) != image.pixel(b, y)) return false;
  return true;
}

// Pixels of the rectangle that differ between two pictures, as a share.
double Changed(const QImage& a, const QImage& b, const QRect& r) {
  int changed = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) changed += a.pixel(x, y) != b.pixel(x, y);
  return static_cast<double>(changed) / (r.width() * r.height());
}

// Distinct colours in the rectangle: text makes many, an empty face few.
int Colours(const QImage& image, const QRect& r) {
  std::set<QRgb> seen;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) seen.insert(image.pixel(x, y));
  return static_cast<int>(seen.size());
}

// The middle of the reader's paperclip button: the first thing, from the
// top of the window, in the strip at its right edge where the button sits
// (34 to 10 pixels from the edge) that is not in the same row just left of
// that strip; lines across the window are in both.
QPoint FindPaperclip(const QImage& screen, const QRect& reader) {
  if (screen.isNull()) return {};
  const int left = reader.right() - 34, right = reader.right() - 10;
  int top = -1;
  for (int y = reader.top(); y < reader.top() + reader.height() / 2; ++y) {
    bool found = false;
    for (int x = left; x <= right && !found; ++x)
      found = screen.pixel(x, y) != screen.pixel(left - 6, y);
    if (found && top < 0) top = y;
    if (!found && top >= 0) return QPoint((left + right) / 2, (top + y) / 2);
  }
  return {};
}

std::string Listing(const std::string& dir) {
  std::string text;
  std::error_code ignored;
  for (const auto& e : fs::directory_iterator(dir, ignored))
    text += e.path().filename().string() + " (" +
            std::to_string(e.is_regular_file() ? fs::file_size(e.path()) : 0) + ") ";
  return text;
}

// --- The walks -----------------------------------------------------------------------------------

class Walk : public ::testing::Test {
 protected:
  void SetUp() override {
    x.start({kScreenW, kScreenH, true});
    desktop = std::make_unique<XDesktop>(x.display());
    for (int i = 0; i < 3; ++i) dovecot.addMessage(dovecot.user(), MessageText(i));
    dovecot.start();
    for (const char* sub : {"/home", "/config", "/data", "/cache"})
      fs::create_directories(home.path() + sub);
    MoveTo(kAwayX, kAwayY);
  }

  void TearDown() override {
    // Whatever still runs of this walk ends here, by its own pid.
    for (const pid_t pid : stray)
      if (pid > 0 && !ProcessEnded(pid)) ::kill(pid, SIGKILL);
    if (norvane && norvane->state() != QProcess::NotRunning) {
      norvane->kill();
      norvane->waitForFinished(kPatienceMs);
    }
    dovecot.stop();
  }

  // A program folder with the given norvane, the test-key Pentrop and the
  // shipped Default skin.
  void MakeProgramFolder(const std::string& program) {
    folder = std::make_unique<ProgramFolder>(program);
    fs::copy_file(NV_TEST_KEY_PENTROP, folder->File("pentrop"));
    CopyShippedSkin(folder->Path(), "Default", "Default");
    layout = std::make_unique<BarLayout>(folder->File("Skins/Default/skin.ini"));
  }

  std::unique_ptr<QProcess> StartNorvane() {
    const std::string proxy = "http://127.0.0.1:" + std::to_string(http.Port());
    return folder->Start({}, {{"DISPLAY", x.display()},
                              {"QT_QPA_PLATFORM", "xcb"},
                              {"HOME", home.path() + "/home"},
                              {"XDG_CONFIG_HOME", home.path() + "/config"},
                              {"XDG_DATA_HOME", home.path() + "/data"},
                              {"XDG_CACHE_HOME", home.path() + "/cache"},
                              {"http_proxy", proxy},
                              {"HTTP_PROXY", proxy},
                              {"all_proxy", ""},
                              {"ALL_PROXY", ""},
                              {"no_proxy", ""},
                              {"NO_PROXY", ""}});
  }

  // The titles of pid's visible windows, for failure messages.
  std::string Titles(pid_t pid) {
    std::string text;
    for (const XServer::Window w : x.windowsOf(pid)) text += "\"" + x.windowName(w) + "\" ";
    return text;
  }

  // Moves the pointer and waits until it is there; a move to where it is
  // already is none (xdotool would wait for it for ever).
  void MoveTo(int atX, int atY) {
    std::istringstream where(XDo({"getmouselocation", "--shell"}).out);
    int hereX = -1, hereY = -1;
    for (std::string line; std::getline(where, line);) {
      if (line.rfind("X=", 0) == 0) hereX = std::atoi(line.c_str() + 2);
      if (line.rfind("Y=", 0) == 0) hereY = std::atoi(line.c_str() + 2);
    }
    if (hereX == atX && hereY == atY) return;
    XDo({"mousemove", "--sync", std::to_string(atX), std::to_string(atY)});
  }

  XServer::Output XDo(const std::vector<std::string>& args) { return x.xdotool(args); }

  void Screenshot(const std::string& walk, int step, const std::string& name) {
    char number[8];
    std::snprintf(number, sizeof number, "%02d", step);
    x.screenshot(ScreenshotPath("e2e-" + walk + "-" + number + "-" + name));
  }

  QImage Screen() {
    const std::string file = scratch.file("screen.png");
    if (!x.screenshot(file)) return QImage();
    return QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_RGB32);
  }

  // The number of ticker buttons the bar shows, read from the picture: each
  // button begins with its left border, so a count of n shows that column at
  // every n-th of the buttons' room; none when the room looks as it did
  // with an empty bar.
  int ButtonsShown(const QImage& screen, bool errors = false) {
    const int h = layout->Height;
    const int x0 = layout->ButtonsX(errors), room = layout->ButtonsWidth(errors);
    if (screen.isNull() || emptyBar.isNull()) return -1;
    if (Changed(screen, emptyBar, QRect(x0, 0, room, h)) < 0.05) return 0;
    int shown = 0;
    for (int n = 1; n <= 8; ++n) {
      bool all = true;
      for (int i = 1; i < n && all; ++i) all = SameColumn(screen, x0, x0 + i * (room / n), h);
      if (all) shown = n;
    }
    return shown;
  }

  // Waits until the bar shows count buttons, each with a caption on it.
  bool WaitForButtons(int count, bool errors = false) {
    MoveTo(kAwayX, kAwayY);
    int last = -1;
    const bool ok = QTest::qWaitFor(
        [&] {
          const QImage screen = Screen();
          last = ButtonsShown(screen, errors);
          if (last != count) return false;
          const int w = layout->ButtonsWidth(errors) / std::max(count, 1);
          for (int i = 0; i < count; ++i)
            if (Colours(screen, QRect(layout->ButtonsX(errors) + i * w + w / 4, 0, w / 2,
                                      layout->Height)) < 8)
              return false;
          return true;
        },
        kPatienceMs);
    if (!ok) ADD_FAILURE() << "the bar shows " << last << " buttons, not " << count;
    return ok;
  }

  bool ErrorShown(const QImage& screen) {
    return !screen.isNull() &&
           Changed(screen, emptyBar, QRect(layout->ErrorX(), 0, layout->Error, layout->Height)) >
               0.2;
  }

  // Drags a floating bar by its move zone to the top of the screen, where
  // it docks.
  void DockAtTheTop(XServer::Window bar) {
    const QRect floating = desktop->geometry(static_cast<xcb_window_t>(bar));
    const int grip = std::max(layout->MoveBar / 2, 1);
    MoveTo(floating.left() + grip, floating.center().y());
    XDo({"mousedown", "1"});
    MoveTo(floating.left() + 40, floating.center().y() - 40);
    MoveTo(300, 2);
    XDo({"mouseup", "1"});
  }

  // Waits for the bar of pid: docked at the top over the whole width, the
  // strip above the work area reserved for it.
  XServer::Window WaitForBar(pid_t pid) {
    const XServer::Window bar = WaitForAnyBar(pid);
    if (!bar) return 0;
    QRect where;
    (void)QTest::qWaitFor(
        [&] {
          where = desktop->geometry(static_cast<xcb_window_t>(bar));
          return where.top() == 0 && where.width() == kScreenW && where.height() > 0 &&
                 desktop->workArea() ==
                     QRect(0, where.height(), kScreenW, kScreenH - where.height());
        },
        kPatienceMs);
    EXPECT_EQ(where, QRect(0, 0, kScreenW, where.height()));
    EXPECT_EQ(desktop->workArea(), QRect(0, where.height(), kScreenW, kScreenH - where.height()));
    layout->Height = where.height();
    return bar;
  }

  XServer::Window WaitForAnyBar(pid_t pid) {
    const XServer::Window bar = x.waitForWindow(pid, "^Norvane$", kPatienceMs);
    if (!bar) ADD_FAILURE() << "no bar";
    return bar;
  }

  // Moves to the point as a hand does, in more than one step: a pointer
  // that jumps in from afar enters the bar without a motion over it, and the
  // bar learns what is under the mouse from motion.
  void Click(int atX, int atY, int button = 1) {
    MoveTo(atX - 3, atY);
    MoveTo(atX, atY);
    XDo({"click", std::to_string(button)});
  }

  void Keys(const std::vector<std::string>& keys) {
    for (const auto& k : keys) XDo({"key", "--clearmodifiers", k});
  }

  void Type(const std::string& text) { XDo({"type", "--delay", "25", text}); }

  void Activate(XServer::Window window) {
    XDo({"windowactivate", "--sync", std::to_string(window)});
    EXPECT_TRUE(QTest::qWaitFor([&] { return desktop->activeWindow() == window; }, kPatienceMs))
        << "window " << window << " did not become active";
  }

  // Clicks an element of the bar once the bar shows the mouse over it (the
  // element lights up): only then does the bar know what is under the
  // mouse. A busy machine may deliver the motion late; the mouse moves a
  // pixel to and fro meanwhile, as a hand does. An element that does not
  // light up (a drop-down drawn pressed) is clicked after a while all the
  // same.
  void ClickOnBar(int atX, int atY, int button = 1) {
    const QRect slice(atX - 4, 0, 9, layout->Height);
    // The element at rest first: the bar may still show the mouse that
    // just left it.
    MoveTo(kAwayX, kAwayY);
    QImage before = Screen();
    (void)QTest::qWaitFor(
        [&] {
          const QImage now = Screen();
          const bool still = Changed(now, before, slice) == 0;
          before = now;
          return still;
        },
        3000);
    MoveTo(atX - 3, atY);
    MoveTo(atX, atY);
    int step = 0;
    (void)QTest::qWaitFor(
        [&] {
          if (Changed(Screen(), before, slice) > 0.2) return true;
          ++step;
          MoveTo(atX + (step % 2), atY);
          return false;
        },
        5000);
    MoveTo(atX, atY);
    XDo({"click", std::to_string(button)});
  }

  // Opens a popup menu of pid by a click on the bar and waits until it
  // shows.
  bool OpenMenu(pid_t pid, int atX, int atY, int button = 1) {
    const std::size_t before = x.windowsOf(pid).size();
    ClickOnBar(atX, atY, button);
    const bool open =
        QTest::qWaitFor([&] { return x.windowsOf(pid).size() > before; }, kPatienceMs);
    EXPECT_TRUE(open) << "no menu came";
    return open;
  }

  // Opens the bar's main menu, with the bar in its resting state: no
  // window over it, the mouse off its buttons.
  bool OpenMainMenu(pid_t pid) {
    MoveTo(kAwayX, kAwayY);
    return OpenMenu(pid, layout->MenuButtonX(), layout->Height / 2);
  }

  // The visible windows of any process whose title matches.
  std::vector<XServer::Window> WindowsNamed(const std::string& regex) {
    std::vector<XServer::Window> found;
    std::istringstream in(XDo({"search", "--onlyvisible", "--name", regex}).out);
    for (unsigned long id; in >> id;) found.push_back(id);
    return found;
  }

  XServer::Window WaitForWindowNamed(const std::string& regex) {
    XServer::Window window = 0;
    (void)QTest::qWaitFor(
        [&] {
          const auto found = WindowsNamed(regex);
          window = found.empty() ? 0 : found.front();
          return window != 0;
        },
        kPatienceMs);
    EXPECT_NE(window, 0u) << "no window " << regex;
    return window;
  }

  pid_t PidOf(XServer::Window window) {
    return static_cast<pid_t>(
        std::strtol(XDo({"getwindowpid", std::to_string(window)}).out.c_str(), nullptr, 10));
  }

  bool WaitUntilGone(pid_t pid, const std::string& regex) {
    return QTest::qWaitFor([&] { return x.windowsOf(pid, regex).empty(); }, kPatienceMs);
  }

  // Presses keys in the window of pid titled by regex once it shows.
  XServer::Window Answer(pid_t pid, const std::string& regex,
                         const std::vector<std::string>& keys) {
    const XServer::Window box = x.waitForWindow(pid, regex, kPatienceMs);
    EXPECT_NE(box, 0u) << "no window " << regex;
    if (!box) return 0;
    Activate(box);
    Keys(keys);
    return box;
  }

  // The message ids the program gives the server's messages, in order: the
  // MD5 of each one's unique id, as the server lists them.
  std::vector<std::string> MessageIds() {
    TNVPOP3 client;
    dovecot.prepare(client);
    client.Connect(10000);
    TNVLines listing;
    EXPECT_TRUE(client.ListUniqueIds(listing));
    client.Disconnect();
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < listing.size(); ++i) {
      const std::string line(listing[i]);
      const QByteArray uidl = QByteArray::fromStdString(line.substr(line.find(' ') + 1));
      ids.push_back(QCryptographicHash::hash(uidl, QCryptographicHash::Md5).toHex().toStdString());
    }
    return ids;
  }

  // A maildir file's name without its flags.
  static std::string BaseName(const std::string& file) {
    const std::string name = fs::path(file).filename().string();
    return name.substr(0, name.find(':'));
  }

  // The Subject of a maildir file.
  static std::string SubjectOf(const std::string& file) {
    const std::string text = ReadFileBytes(file);
    const auto at = text.find("\r\nSubject: ");
    if (at == std::string::npos) return {};
    const auto start = at + 11;
    return text.substr(start, text.find("\r\n", start) - start);
  }

  XServer x;
  std::unique_ptr<XDesktop> desktop;
  Dovecot dovecot;
  HttpTestServer http;
  TempDir home;
  TempDir scratch;  // pictures only read here, account settings made here
  std::unique_ptr<ProgramFolder> folder;
  std::unique_ptr<BarLayout> layout;
  std::unique_ptr<QProcess> norvane;
  std::vector<pid_t> stray;
  // The bar with no item and no error.
  QImage emptyBar;
};

TEST_F(Walk, NewUserFromTheFirstStartToAnUpdate) {
  const std::string walk = "newuser";
  const auto walkStart = Clock::now();
  MakeProgramFolder(NV_NORVANE);
  const std::optional<TFileVersion> installed = ReadFileVersion(folder->File("norvane"));
  const std::optional<TFileVersion> next = ReadFileVersion(NV_NEXT_NORVANE);
  ASSERT_TRUE(installed && next);
  ASSERT_EQ(next->Build, installed->Build + 1);

  // 1. The first start: the bar floats until the user drags it to the top,
  // where it docks and reserves its strip.
  norvane = StartNorvane();
  pid_t pid = static_cast<pid_t>(norvane->processId());
  XServer::Window bar = WaitForAnyBar(pid);
  ASSERT_NE(bar, 0u);
  Screenshot(walk, 1, "first-start");
  DockAtTheTop(bar);
  ASSERT_EQ(WaitForBar(pid), bar);
  MoveTo(kAwayX, kAwayY);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !(emptyBar = Screen()).isNull(); }, kPatienceMs));
  Screenshot(walk, 1, "docked");

  // 2. Options, Accounts, Add: the account typed in; OK, OK. A check
  // brings the three messages onto the bar.
  ASSERT_TRUE(OpenMainMenu(pid));
  Keys({"o"});
  const XServer::Window options = x.waitForWindow(pid, "^Norvane Options$", kPatienceMs);
  ASSERT_NE(options, 0u);
  Activate(options);
  // "&Add" and "&Apply" share their key: the first press of Alt+A focuses
  // Add, the next Apply, and so on; space presses the focused one.
  Keys({"ctrl+Tab", "ctrl+Tab"});
  XServer::Window account = 0;
  for (int attempt = 0; attempt < 2 && !account; ++attempt) {
    Keys({"alt+a", "space"});
    account = x.waitForWindow(pid, "^Account Settings$", 5000);
  }
  ASSERT_NE(account, 0u);
  Activate(account);
  Type("Harbour");
  Keys({"Tab"});
  Type("New User");
  Keys({"Tab"});
  Type("nvtest@example.org");
  // No-spam, colour, active: as they are.
  Keys({"Tab", "Tab", "Tab", "Tab"});
  Type(dovecot.host());
  Keys({"Tab", "ctrl+a"});
  Type(std::to_string(dovecot.port()));
  // The test server speaks no TLS: the password may go over a plain
  // connection.
  Keys({"Tab", "space", "Tab"});
  Type(dovecot.user());
  Keys({"Tab"});
  Type(dovecot.password());
  Screenshot(walk, 2, "account");
  Keys({"alt+o"});
  EXPECT_TRUE(WaitUntilGone(pid, "^Account Settings$"));
  Activate(options);
  Screenshot(walk, 2, "options");
  Keys({"alt+o"});
  EXPECT_TRUE(WaitUntilGone(pid, "^Norvane Options$"));
  // The first save made the settings file.
  EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(folder->File("norvane.ini")); }, kPatienceMs))
      << "no settings file";
  // Adding an account checks nothing by itself: "Check email now", "All
  // accounts".
  ASSERT_TRUE(OpenMainMenu(pid));
  Keys({"n", "a"});
  ASSERT_TRUE(WaitForButtons(3));
  Screenshot(walk, 2, "three-messages");

  // 3. A ticker button opens the reader; the attachment is saved through
  // the save dialog.
  const auto ids = MessageIds();
  ASSERT_EQ(ids.size(), 3u);
  MoveTo(kAwayX, kAwayY);
  const int w3 = layout->ButtonsWidth(false) / 3;
  ClickOnBar(layout->ButtonsX(false) + w3 / 2, layout->Height / 2);
  const XServer::Window reader =
      x.waitForWindow(pid, kRow + kMessages[0].Subject + "( \\(.*\\))?$", kPatienceMs);
  Screenshot(walk, 3, "reader-opened");
  ASSERT_NE(reader, 0u) << "no reader; windows: " << Titles(pid);
  // The whole message came for it: the cache holds its text.
  const std::string cached = folder->File("cache/" + ids[0] + ".dat");
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        if (!fs::exists(cached)) return false;
        const std::string text = ReadFileBytes(cached);
        return !text.empty() && text[0] == 1 && text.find(kMessages[0].Body) != std::string::npos &&
               text.find(kFrom) != std::string::npos;
      },
      kPatienceMs))
      << "cache: " << Listing(folder->File("cache")) << " id " << ids[0];
  Activate(reader);
  Screenshot(walk, 3, "reader");
  // The paperclip at the right end of the headers.
  const QRect readerRect = desktop->geometry(static_cast<xcb_window_t>(reader));
  const QPoint clip = FindPaperclip(Screen(), readerRect);
  ASSERT_FALSE(clip.isNull()) << "no paperclip";
  const std::size_t before = x.windowsOf(pid).size();
  Click(clip.x(), clip.y());
  ASSERT_TRUE(QTest::qWaitFor([&] { return x.windowsOf(pid).size() > before; }, kPatienceMs))
      << "no attachment menu";
  Keys({"Down", "Return"});
  Answer(pid, "^Open Attachment$", {"Return"});
  const XServer::Window save = x.waitForWindow(pid, "^Save As$", kPatienceMs);
  ASSERT_NE(save, 0u);
  Activate(save);
  const std::string saved = home.path() + "/home/saved-" + kAttachmentName;
  Keys({"ctrl+a"});
  Type(saved);
  Screenshot(walk, 3, "save-as");
  Keys({"Return"});
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return fs::exists(saved) && fs::file_size(saved) == Attachment().size(); },
      kPatienceMs));
  EXPECT_EQ(ReadFileBytes(saved), Attachment());
  Activate(reader);
  Keys({"alt+F4"});
  EXPECT_TRUE(WaitUntilGone(pid, kRow + kMessages[0].Subject));

  // 4. Mark as read from the item menu: the message leaves the ticker, and
  // stays read after a restart.
  ASSERT_TRUE(OpenMenu(pid, layout->ButtonsX(false) + w3 / 2, layout->Height / 2, 3));
  Keys({"m"});
  ASSERT_TRUE(WaitForButtons(2));
  Screenshot(walk, 4, "marked-read");
  ASSERT_TRUE(OpenMainMenu(pid));
  Keys({"x"});
  EXPECT_EQ(FinishProgram(*norvane), 0);
  EXPECT_EQ(TIniFile(folder->File("norvane.ini")).ReadString("Account=Harbour", "X0", ""), ids[0]);
  const std::size_t sessions = dovecot.log().size();
  norvane = StartNorvane();
  pid = static_cast<pid_t>(norvane->processId());
  bar = WaitForBar(pid);
  ASSERT_NE(bar, 0u);
  // The start's check has ended once the server has logged the session out.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return dovecot.log().find("Logged out", sessions) != std::string::npos; },
      kPatienceMs));
  ASSERT_TRUE(WaitForButtons(2));
  Screenshot(walk, 4, "still-read-after-restart");

  // 5. The message list: one message checked and deleted, confirmed; the
  // server's maildir loses that one file.
  const std::vector<std::string> filesBefore = dovecot.messageFiles(dovecot.user());
  ASSERT_EQ(filesBefore.size(), 3u);
  std::map<std::string, std::string> subjects;  // base name: Subject
  for (const auto& f : filesBefore) subjects[BaseName(f)] = SubjectOf(f);
  ASSERT_TRUE(OpenMainMenu(pid));
  Keys({"m"});
  const XServer::Window list = x.waitForWindow(pid, "^Message List$", kPatienceMs);
  ASSERT_NE(list, 0u);
  Activate(list);
  Screenshot(walk, 5, "message-list");
  // A click on the empty part of the list (the middle of the window) gives
  // it the keyboard; Home is the first row, space checks it, Return opens it.
  const QRect listRect = desktop->geometry(static_cast<xcb_window_t>(list));
  Click(listRect.center().x(), listRect.center().y());
  Keys({"Home", "space", "Return"});
  // Which message the row is: the reader shows it.
  const XServer::Window shown = x.waitForWindow(pid, kRow + "(Lunch|Build)", kPatienceMs);
  ASSERT_NE(shown, 0u) << "no reader; windows: " << Titles(pid);
  const std::string title = x.windowName(shown);
  const std::string chosen = title.find(kMessages[1].Subject) != std::string::npos
                                 ? kMessages[1].Subject
                                 : kMessages[2].Subject;
  Activate(shown);
  Keys({"alt+F4"});
  EXPECT_TRUE(WaitUntilGone(pid, kRow + "(Lunch|Build)"));
  Activate(list);
  Screenshot(walk, 5, "row-checked");
  Keys({"Delete"});
  Answer(pid, "^Delete message$", {"alt+y"});
  EXPECT_TRUE(QTest::qWaitFor([&] { return dovecot.messageFiles(dovecot.user()).size() == 2; },
                              kPatienceMs));
  // Files are named by the server's base name; flags after the ":" may
  // change.
  std::map<std::string, std::string> left = subjects;
  for (const auto& f : dovecot.messageFiles(dovecot.user())) left.erase(BaseName(f));
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left.begin()->second, chosen);
  Activate(list);
  Keys({"alt+F4"});
  EXPECT_TRUE(WaitUntilGone(pid, "^Message List$"));
  ASSERT_TRUE(WaitForButtons(1));
  Screenshot(walk, 5, "deleted");

  // 6. A second start ends at once; the first bar stays in view, in front.
  QProcess other;
  QProcessEnvironment otherEnv = QProcessEnvironment::systemEnvironment();
  otherEnv.insert("DISPLAY", QString::fromStdString(x.display()));
  other.setProcessEnvironment(otherEnv);
  other.start(QStringLiteral("xmessage"), {"-center", "Another program"});
  ASSERT_TRUE(other.waitForStarted(kPatienceMs));
  const XServer::Window otherWindow = WaitForWindowNamed("^xmessage$");
  Activate(otherWindow);
  auto second = StartNorvane();
  EXPECT_EQ(FinishProgram(*second), 0);
  // The bar slides into view (it is docked without auto-hide, so it is in
  // view already) and stays above the other program; no second bar came.
  EXPECT_EQ(desktop->geometry(static_cast<xcb_window_t>(bar)),
            QRect(0, 0, kScreenW, layout->Height));
  const auto stack = x.stacking();
  const auto barAt = std::find(stack.begin(), stack.end(), bar);
  const auto otherAt = std::find(stack.begin(), stack.end(), otherWindow);
  EXPECT_TRUE(barAt != stack.end() && otherAt != stack.end() && barAt > otherAt)
      << "the bar is not in front of the other program";
  EXPECT_EQ(WindowsNamed("^Norvane$"), std::vector<XServer::Window>{bar});
  Screenshot(walk, 6, "second-start");
  other.kill();
  other.waitForFinished(kPatienceMs);

  // 7. The update: the list offers the next build; Pentrop replaces the
  // program and starts it again.
  const std::string nextBytes = ReadFileBytes(NV_NEXT_NORVANE);
  const std::string entry = "norvane|" + std::to_string(*FoldVersion(*next)) + "|/files/norvane|" +
                            Sha256Hex(nextBytes) + "\n";
  http.Set("/update/norvane.xml", entry);
  http.Set("/update/norvane.xml.sig", Sign(entry));
  HttpTestServer::Route file;
  file.BodyFile = NV_NEXT_NORVANE;
  http.Set("/files/norvane", file);
  ASSERT_TRUE(OpenMainMenu(pid));
  Keys({"u"});
  Answer(pid, "^Check for update\\.\\.\\.$", {"alt+y"});
  EXPECT_EQ(FinishProgram(*norvane), 0);
  const XServer::Window updater = WaitForWindowNamed("^Harnvik Software Update Utility$");
  stray.push_back(PidOf(updater));
  Screenshot(walk, 7, "pentrop");
  const XServer::Window success = WaitForWindowNamed("^Success!$");
  ASSERT_NE(success, 0u) << http.Paths().size();
  Activate(success);
  Screenshot(walk, 7, "success");
  Keys({"Return"});
  XServer::Window newBar = 0;
  pid_t newPid = 0;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (const XServer::Window w : WindowsNamed("^Norvane$")) {
          const pid_t p = PidOf(w);
          if (p > 0 && p != pid) {
            newBar = w;
            newPid = p;
            return true;
          }
        }
        return false;
      },
      kPatienceMs))
      << "Norvane did not come back";
  stray.push_back(newPid);
  EXPECT_EQ(ReadFileVersion(folder->File("norvane")), next);
  EXPECT_EQ(ReadFileBytes(folder->File("norvane")), nextBytes);
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(newPid) + "/exe"),
            fs::path(folder->File("norvane")));
  EXPECT_EQ(http.CountOf("/files/norvane"), 1);
  WaitForBar(newPid);
  ASSERT_TRUE(WaitForButtons(1));
  Screenshot(walk, 7, "updated");

  // 8. Exit from the menu: the settings file holds the account, its
  // password enciphered, the read mark and the bar's edge.
  ASSERT_TRUE(OpenMainMenu(newPid));
  Keys({"x"});
  EXPECT_TRUE(QTest::qWaitFor([&] { return ProcessEnded(newPid); }, kPatienceMs));
  Screenshot(walk, 8, "ended");
  TIniFile ini(folder->File("norvane.ini"));
  const std::string section = "Account=Harbour";
  EXPECT_EQ(ini.ReadString(section, "POPHost", ""), dovecot.host());
  EXPECT_EQ(ini.ReadInteger(section, "POPPort", 0), dovecot.port());
  EXPECT_EQ(ini.ReadString(section, "POPUser", ""), dovecot.user());
  const std::string stored = ini.ReadString(section, "POPPass", "");
  EXPECT_FALSE(stored.empty());
  EXPECT_EQ(stored.find(dovecot.password()), std::string::npos);
  EXPECT_EQ(Decrypt(stored), dovecot.password());
  EXPECT_EQ(ini.ReadString(section, "X0", ""), ids[0]);
  EXPECT_EQ(ini.ReadInteger("Bar", "Edge", -1), 1);  // the top
  std::printf("[ walk time ] %s: %lld ms\n", walk.c_str(), MsSince(walkStart));
}

TEST_F(Walk, ServerStopsAnsweringInTheMiddleOfACheck) {
  const std::string walk = "unhappy";
  const auto walkStart = Clock::now();
  MakeProgramFolder(NV_SHORT_READ_NORVANE);
  {
    TIniFile ini(scratch.file("account.ini"));
    const std::string section = "Account=Harbour";
    ini.WriteString(section, "POPHost", dovecot.host());
    ini.WriteInteger(section, "POPPort", dovecot.port());
    ini.WriteString(section, "POPUser", dovecot.user());
    ini.WriteString(section, "POPPass", Encrypt(dovecot.password()));
    ini.WriteBool(section, "Active", true);
  }
  // The empty bar first, docked by the user, for the pictures'
  // comparisons: the account comes with the second start.
  norvane = StartNorvane();
  pid_t pid = static_cast<pid_t>(norvane->processId());
  const XServer::Window floating = WaitForAnyBar(pid);
  ASSERT_NE(floating, 0u);
  DockAtTheTop(floating);
  ASSERT_NE(WaitForBar(pid), 0u);
  MoveTo(kAwayX, kAwayY);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !(emptyBar = Screen()).isNull(); }, kPatienceMs));
  ASSERT_TRUE(OpenMainMenu(pid));
  Keys({"x"});
  EXPECT_EQ(FinishProgram(*norvane), 0);
  // The account joins the settings the bar left (its edge).
  {
    TIniFile ini(folder->File("norvane.ini"));
    for (const auto& [key, value] :
         TIniFile(scratch.file("account.ini")).ReadSectionValues("Account=Harbour"))
      ini.WriteString("Account=Harbour", key, value);
  }

  norvane = StartNorvane();
  pid = static_cast<pid_t>(norvane->processId());
  ASSERT_NE(WaitForBar(pid), 0u);
  ASSERT_TRUE(WaitForButtons(3));
  Screenshot(walk, 1, "three-messages");

  // The server stops; a check starts.
  dovecot.pause();
  ASSERT_TRUE(OpenMainMenu(pid));
  const auto checkStart = Clock::now();
  Keys({"n", "a"});
  EXPECT_TRUE(QTest::qWaitFor([&] { return ConnectionsTo(dovecot.port()) > 0; }, kPatienceMs));
  Screenshot(walk, 2, "check-hangs");

  // The bar answers the mouse meanwhile: its drop-down opens and closes the
  // message list.
  ClickOnBar(layout->DropdownX(false), layout->Height / 2);
  EXPECT_NE(x.waitForWindow(pid, "^Message List$", kPatienceMs), 0u) << "the bar did not answer";
  Screenshot(walk, 3, "responsive");
  // Drawn pressed now, the drop-down does not light up under the mouse.
  Click(layout->DropdownX(false), layout->Height / 2);
  EXPECT_TRUE(WaitUntilGone(pid, "^Message List$"));
  const long long answeredAt = MsSince(checkStart);
  EXPECT_LT(answeredAt, NV_E2E_READ_TIMEOUT_MS) << "answered only after the time-out";
  // No error yet: with the mouse off the drop-down (which it lights up) the
  // place of the error button shows what it showed on the empty bar. An
  // error once shown stays.
  MoveTo(kAwayX, kAwayY);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !ErrorShown(Screen()); }, 3000))
      << "an error before the time-out";

  // The error comes once the read has timed out.
  MoveTo(kAwayX, kAwayY);
  long long errorAt = -1;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        if (!ErrorShown(Screen())) return false;
        errorAt = MsSince(checkStart);
        return true;
      },
      NV_E2E_READ_TIMEOUT_MS + kPatienceMs));
  EXPECT_GE(errorAt, NV_E2E_READ_TIMEOUT_MS);
  Screenshot(walk, 4, "error");
  std::printf("[ check start to error ] %lld ms (read time-out %d ms)\n", errorAt,
              NV_E2E_READ_TIMEOUT_MS);

  // Another check hangs; the exit does not wait for it to time out.
  const XServer::Window tasks = x.waitForWindow(pid, "^Norvane - Current Tasks$", kPatienceMs);
  if (tasks) {
    Activate(tasks);
    Keys({"alt+F4"});
    WaitUntilGone(pid, "^Norvane - Current Tasks$");
  }
  const int connections = ConnectionsTo(dovecot.port());
  ASSERT_TRUE(OpenMainMenu(pid));
  Keys({"n", "a"});
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return ConnectionsTo(dovecot.port()) > connections; }, kPatienceMs));
  ASSERT_TRUE(OpenMainMenu(pid));
  ASSERT_GT(ConnectionsTo(dovecot.port()), connections) << "the check no longer waits";
  const auto exitStart = Clock::now();
  Keys({"x"});
  EXPECT_TRUE(norvane->waitForFinished(kPatienceMs));
  const long long exitMs = MsSince(exitStart);
  EXPECT_EQ(norvane->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(norvane->exitCode(), 0);
  EXPECT_LT(exitMs, NV_E2E_READ_TIMEOUT_MS) << "the exit waited for the read to time out";
  Screenshot(walk, 5, "ended");
  std::printf("[ exit while the check hangs ] %lld ms\n", exitMs);
  dovecot.resume();
  std::printf("[ walk time ] %s: %lld ms\n", walk.c_str(), MsSince(walkStart));
}

}  // namespace
