// Windows that a command opens come forward, on a real X server (Xvfb,
// started here) under a real EWMH window manager (openbox): the reader from a
// list row (Enter, double click) and from a ticker button, the tasks window
// from the error sign and after "Download all", the message list from the
// drop-down and its menu command. Each is open already, behind the list or
// behind another program's window that has the keyboard; the command puts it
// on top of the stacking order and makes it the active window. Pictures go
// to <build>/screenshots.
#include <QApplication>
#include <QCursor>
#include <QProcess>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bar/FMain.h"
#include "bar/MessageCache.h"
#include "mail/UPOP3.h"
#include "tests/support/BarFixture.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TempDir.h"
#include "tests/support/XDesktop.h"
#include "tests/support/XServer.h"
#include "windows/FMsgList.h"
#include "windows/FRead.h"
#include "windows/FTasks.h"

namespace {

constexpr int kWaitMs = 10000;
const char* const kOtherTitle = "Another program";

XServer* TheServer = nullptr;

void XDo(const std::vector<std::string>& Args) {
  TheServer->xdotool(Args);
}

XServer::Window Id(const QWidget* Window) {
  return static_cast<XServer::Window>(Window->winId());
}

// The managed windows from the bottom up, without the bar (a dock, always
// above the others).
std::vector<XServer::Window> Stacking() {
  std::vector<XServer::Window> windows;
  for (XServer::Window w : TheServer->stacking())
    if (w != Id(frmMain)) windows.push_back(w);
  return windows;
}

XServer::Window Topmost() {
  const auto windows = Stacking();
  return windows.empty() ? 0 : windows.back();
}

XServer::Window Active() {
  return XDesktop(TheServer->display()).activeWindow();
}

// On top of every other window and the one the window manager calls active,
// and Qt agrees.
bool InFront(const QWidget* Window) {
  return Topmost() == Id(Window) && Active() == Id(Window) && Window->isActiveWindow();
}

std::string ShownSubject() {
  return frmRead->FMessage && frmRead->FMessage->Decoder ? frmRead->FMessage->Decoder->Subject
                                                         : std::string();
}

class FMainForwardX11Test : public QObject {
  Q_OBJECT

  // A window of another program that takes the keyboard and covers ours.
  XServer::Window StartOtherProgram() {
    FOther.start(QStringLiteral("xmessage"),
                 {QStringLiteral("-title"), QString::fromLatin1(kOtherTitle),
                  QStringLiteral("-geometry"), QStringLiteral("980x700+20+40"),
                  QStringLiteral("A window of another program")});
    if (!FOther.waitForStarted(kWaitMs)) return 0;
    const XServer::Output found = TheServer->xdotool(
        {"search", "--sync", "--onlyvisible", "--name", std::string("^") + kOtherTitle + "$"});
    return std::strtoul(found.out.c_str(), nullptr, 10);
  }

  // The other program's window comes over ours and takes the keyboard, as a
  // click on it would do.
  void GoToTheOtherProgram() {
    XDo({"windowactivate", "--sync", std::to_string(FOtherWindow)});
    QTRY_VERIFY_WITH_TIMEOUT(Topmost() == FOtherWindow && Active() == FOtherWindow, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == nullptr, kWaitMs);
  }

  // Brings one of our windows on top, as a click on it would do.
  void GoTo(QWidget* Window) {
    XDo({"windowactivate", "--sync", std::to_string(Id(Window))});
    QTRY_VERIFY_WITH_TIMEOUT(InFront(Window), kWaitMs);
  }

  // A left click on the bar's element HotSpot with the real pointer.
  void ClickOnTheBar(int HotSpot) {
    const int x = BarFixture::XOfHotSpot(HotSpot);
    QVERIFY2(x >= 0, "the element is not on the bar");
    const QPoint at = frmMain->mapToGlobal(QPoint(x, 5));
    // Qt drops a move to where it saw the pointer last: first a step beside
    // the target, seen by the bar, then the target.
    const int beside = QCursor::pos() == at + QPoint(0, 1) ? 2 : 1;
    XDo({"mousemove", std::to_string(at.x()), std::to_string(at.y() + beside)});
    QTRY_COMPARE_WITH_TIMEOUT(frmMain->FHoverY, 5 + beside, kWaitMs);
    XDo({"mousemove", std::to_string(at.x()), std::to_string(at.y())});
    QTRY_COMPARE_WITH_TIMEOUT(frmMain->FHotSpot, HotSpot, kWaitMs);
    XDo({"click", "1"});
  }

  void Select(QTreeWidgetItem* Row) {
    QTreeWidget* list = frmMsgList->lvMessages;
    list->clearSelection();
    list->setCurrentItem(Row);
    Row->setSelected(true);
    list->setFocus();
  }

  void Settle() { QTest::qWait(200); }

 private slots:
  void init() {
    TdfsExtListView::SetStoreFolder(QString::fromStdString(FStore.path()));
    FBar = std::make_unique<BarFixture>();
    BarFixture::UseIdleWorker();
    FBar->AddAccount("Work", 1, "bob", "secret", false);
    QVERIFY(FBar->Create());
    BarFixture::CheckByHand(
        FWorker, 0,
        {pop3script::HeaderOf("First"), pop3script::HeaderOf("Second"),
         pop3script::HeaderOf("Third")});
    QCOMPARE(frmMain->FItems.size(), std::size_t(3));
    // The first two are cached whole, the third by its first lines only.
    for (int i = 0; i < 3; ++i) {
      const std::string subject = i == 0 ? "First" : i == 1 ? "Second" : "Third";
      WriteCacheFile(CacheFileOf(frmMain->FItems[i].MessageId), i == 2 ? 0 : 1,
                     "From: ann@example.com\r\nSubject: " + subject +
                         "\r\nDate: Tue, 4 Mar 2025 10:20:30 +0000\r\n\r\nHello.\r\n");
    }
    frmRead->resize(640, 480);
    frmMsgList->resize(600, 360);
    FOtherWindow = StartOtherProgram();
    QVERIFY2(FOtherWindow != 0, "xmessage did not show its window");
  }

  void cleanup() {
    FOther.kill();
    FOther.waitForFinished(kWaitMs);
    FBar.reset();
  }

  void readerFromAListRowComesForward() {
    frmMain->mnuMainMsgList->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(InFront(frmMsgList), kWaitMs);
    // Enter on a row opens the reader the first time...
    Select(BarFixture::ListRowOf("First"));
    XDo({"key", "Return"});
    QTRY_VERIFY_WITH_TIMEOUT(InFront(frmRead), kWaitMs);
    QCOMPARE(ShownSubject(), "First");
    // ...and again while it stands behind the list.
    GoTo(frmMsgList);
    QVERIFY(Stacking().size() >= 2 && Stacking().end()[-2] == Id(frmRead));
    Select(BarFixture::ListRowOf("Second"));
    XDo({"key", "Return"});
    QTRY_VERIFY_WITH_TIMEOUT(InFront(frmRead), kWaitMs);
    QCOMPARE(ShownSubject(), "Second");
    // A double click does the same.
    GoTo(frmMsgList);
    QTreeWidgetItem* row = BarFixture::ListRowOf("First");
    Select(row);
    const QPoint at = frmMsgList->lvMessages->viewport()->mapToGlobal(
        frmMsgList->lvMessages->visualItemRect(row).center());
    XDo({"mousemove", std::to_string(at.x()), std::to_string(at.y())});
    XDo({"click", "--repeat", "2", "--delay", "60", "1"});
    QTRY_VERIFY_WITH_TIMEOUT(InFront(frmRead), kWaitMs);
    QCOMPARE(ShownSubject(), "First");
    Settle();
    TheServer->screenshot(ScreenshotPath("reader-in-front"));
  }

  void readerFromATickerButtonComesForward() {
    ClickOnTheBar(hsFirstItem + 0);
    QTRY_VERIFY_WITH_TIMEOUT(InFront(frmRead), kWaitMs);
    QCOMPARE(ShownSubject(), "First");
    GoToTheOtherProgram();
    ClickOnTheBar(hsFirstItem + 1);
    QTRY_VERIFY_WITH_TIMEOUT(InFront(frmRead), kWaitMs);
    QCOMPARE(ShownSubject(), "Second");
  }

  void tasksWindowFromTheErrorSignComesForward() {
    frmMain->AddError("Could not connect to the mail server! (Work)");
    frmTasks->show();
    QTRY_VERIFY_WITH_TIMEOUT(InFront(frmTasks), kWaitMs);
    frmTasks->pcTasks->setCurrentIndex(0);
    GoToTheOtherProgram();
    ClickOnTheBar(hsError);
    QTRY_VERIFY_WITH_TIMEOUT(InFront(frmTasks), kWaitMs);
    QCOMPARE(frmTasks->pcTasks->currentIndex(), 1);
    Settle();
    TheServer->screenshot(ScreenshotPath("tasks-in-front"));
  }

  void tasksWindowAfterDownloadAllComesForward() {
    frmTasks->show();
    QTRY_VERIFY_WITH_TIMEOUT(InFront(frmTasks), kWaitMs);
    frmTasks->pcTasks->setCurrentIndex(1);
    ClickOnTheBar(hsFirstItem + 2);
    QTRY_VERIFY_WITH_TIMEOUT(InFront(frmRead), kWaitMs);
    QCOMPARE(ShownSubject(), "Third");
    QVERIFY(frmRead->tbDownload->isEnabled());
    // Ctrl+D in the reader: "Download full message".
    XDo({"key", "ctrl+d"});
    QTRY_VERIFY_WITH_TIMEOUT(InFront(frmTasks), kWaitMs);
    QCOMPARE(frmTasks->pcTasks->currentIndex(), 0);
    QCOMPARE(frmMain->FTaskQueue.back().Kind, tkRetrieve);
  }

  void messageListFromTheBarComesForward() {
    // The drop-down opens it over the program that has the keyboard.
    GoToTheOtherProgram();
    ClickOnTheBar(hsDropdown);
    QTRY_VERIFY_WITH_TIMEOUT(InFront(frmMsgList), kWaitMs);
    QVERIFY(frmMain->FListShown);
    Settle();
    TheServer->screenshot(ScreenshotPath("msglist-in-front"));
    // "&Message List" while it is open behind that program.
    GoToTheOtherProgram();
    frmMain->mnuMainMsgList->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(InFront(frmMsgList), kWaitMs);
    // The drop-down closes what it opened.
    ClickOnTheBar(hsDropdown);
    QTRY_VERIFY_WITH_TIMEOUT(!frmMsgList->isVisible(), kWaitMs);
    QVERIFY(!frmMain->FListShown);
    // Minimised, it comes back in front.
    ClickOnTheBar(hsDropdown);
    QTRY_VERIFY_WITH_TIMEOUT(InFront(frmMsgList), kWaitMs);
    frmMsgList->showMinimized();
    QTRY_VERIFY_WITH_TIMEOUT(Active() != Id(frmMsgList), kWaitMs);
    frmMain->mnuMainMsgList->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(InFront(frmMsgList), kWaitMs);
    QVERIFY(!frmMsgList->isMinimized());
  }

 private:
  TempDir FStore;
  std::unique_ptr<BarFixture> FBar;
  TNVThread FWorker{30000};
  QProcess FOther;
  XServer::Window FOtherWindow = 0;
};

}  // namespace

int main(int argc, char** argv) {
  return RunQtTestOnXServer<FMainForwardX11Test>(argc, argv, TheServer);
}

#include "FMainForwardX11_qtest.moc"
