/*
 * Puts the program's globals (paths, skin, options, accounts, message box hook) into a known
 * state, builds the bar's windows on top of them and waits on those windows by running Qt's event
 * loop. The constructor clears Accounts, so accounts are added after it and before Create(), which
 * makes the forms that the later helpers read through their global pointers. The destructor takes
 * everything down in an order that keeps the hooks alive while windows still exist. The pop3script
 * functions append expect/send steps to a ScriptedServer, so the order of the calls is the order
 * of the session.
 */
#include "tests/support/BarFixture.h"

#include <gtest/gtest.h>

#include <QProgressBar>
#include <QTest>
#include <QTreeWidget>

#include <poll.h>

#include <algorithm>
#include <filesystem>

#include "bar/FMain.h"
#include "bar/UPaint.h"
#include "mail/UGlobal.h"
#include "mail/UPOP3.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/SkinFolder.h"
#include "windows/FMsgList.h"
#include "windows/FRead.h"
#include "windows/FTasks.h"

namespace {

std::vector<std::string> Captions(const QTreeWidget* List) {
  std::vector<std::string> rows;
  // No window yet means no rows, so the row helpers can be called before Create() and after
  // Destroy().
  if (!List) return rows;
  for (int i = 0; i < List->topLevelItemCount(); ++i)
    rows.push_back(FromScreenText(List->topLevelItem(i)->text(0)));
  return rows;
}

// A worker that only waits to be stopped.
class IdleWorker : public TNVThread {
 public:
  IdleWorker() : TNVThread(30000) {}
  // Ends the thread while the derived object is still whole: Execute() belongs to this class and
  // must not run on into the base destructor.
  ~IdleWorker() override {
    Terminate();
    WaitFor();
  }

 protected:
  void Execute() override {
    while (!Terminated()) Sleep(50);
    Finished = true;
  }
};

}  // namespace

void BarFixture::UseIdleWorker() {
  TfrmMain::WorkerFactory = [] { return std::make_unique<IdleWorker>(); };
}

BarFixture::BarFixture() {
  AppPath = Program.path();
  SettingsFile = AppPath + "/norvane.ini";
  CopyShippedSkin(Program.path(), "Default", "Default");
  std::filesystem::create_directories(Program.path() + "/cache");
  // LoadSkin gets a name and no path, so AppPath and the copied skin folder are put in place
  // first.
  Skin.LoadSkin("Default");
  SkinData = &Skin;
  AppOptions = QuietOptions();
  Accounts.clear();
  UPaintInitialization();
  App = std::make_unique<TApplication>();
  Desktop = RecordingDesktop::Install();
  // The request is noted first, then OnBox runs, and only then is Answers looked at, so OnBox can
  // still push the answer for the very box it was called for. With two answers queued, the third
  // box gets the default button of its flags. The lambda holds this, which is why the destructor
  // puts the previous answerer back.
  FPreviousAnswerer = SetMessageBoxAnswerer([this](const TMessageBoxRequest& Request) {
    Boxes.push_back(Request);
    if (OnBox) OnBox(Request);
    if (Answers.empty()) return DefaultButton(Request.Flags);
    const int answer = Answers.front();
    Answers.pop_front();
    return answer;
  });
}

BarFixture::~BarFixture() {
  // The windows go while the application, the answerer, the recorder and the skin still exist, so
  // a box raised during the shut-down is still noted and answered.
  Destroy();
  App.reset();
  SetMessageBoxAnswerer(FPreviousAnswerer);
  RecordingDesktop::Restore(Desktop);
  UPaintFinalization();
  SkinData = nullptr;
  AppOptions = TOptions();
  Accounts.clear();
  SettingsFile.clear();
  AppPath.clear();
  // Both are statics of the form class; without the reset an idle worker or a changed timeout
  // would carry over into the next fixture.
  TfrmMain::WorkerFactory = {};
  TfrmMain::WorkerStopTimeoutMs = 10000;
}

TOptions BarFixture::QuietOptions() {
  TOptions o;
  o.Interval = 10;
  o.IntervalCheck = false;
  o.Skin = "Default";
  o.Edge = 1;
  o.Left = -1;
  o.Top = -1;
  o.Width = -1;
  o.ButtonWidth = 100;
  o.ScrollDelay = 0;
  o.ScrollSpeed = 0;
  o.Scroll = false;
  o.MaxWarning = false;
  o.MaxSize = 50 * 1024;
  o.MaxLines = 30;
  o.MaxAsk = true;
  return o;
}

int BarFixture::AddAccount(const std::string& Name, int Port, const std::string& User,
                           const std::string& Password, bool Active) {
  TAccount account;
  account.AccountName = Name;
  account.POPHost = "127.0.0.1";
  account.POPPort = Port;
  account.POPUser = User;
  account.POPPass = Password;
  account.Color = clNoAccountColor;
  account.Active = Active;
  Accounts.push_back(account);
  return static_cast<int>(Accounts.size()) - 1;
}

bool BarFixture::Create() {
  App->CreateForm(frmMain);
  App->CreateForm(frmRead);
  App->CreateForm(frmMsgList);
  frmMain->show();
  return QTest::qWaitForWindowExposed(frmMain);
}

void BarFixture::Destroy() {
  // Makes a second call do nothing, as when a test calls Destroy() itself and the destructor calls
  // it again.
  if (!frmMain) return;
  frmMain->StopWorker();
  App->DestroyForms();
  frmMain = nullptr;
}

bool BarFixture::WaitUntil(const std::function<bool()>& Done, int TimeoutMs) {
  return QTest::qWaitFor(Done, TimeoutMs);
}

bool BarFixture::WaitIdle(int TimeoutMs) {
  // Without a bar the condition never holds, so the wait runs out and returns false.
  return WaitUntil([] { return frmMain && frmMain->FTaskQueue.empty(); }, TimeoutMs);
}

bool BarFixture::WaitForRequest(int TimeoutMs) {
  if (!frmTasks) return false;
  // The 50 is a marker: the wait needs a value other than 0 to see the worker's request set it
  // back. The range comes first because QProgressBar ignores a value outside its range.
  frmTasks->pbProgress->setRange(0, 100);
  frmTasks->pbProgress->setValue(50);
  return WaitUntil([] { return frmTasks->pbProgress->value() == 0; }, TimeoutMs);
}

bool BarFixture::WaitForQuits(ScriptedServer& Server, int Quits, int TimeoutMs) {
  return WaitUntil(
      [&] {
        // Counts from the start of all received bytes on each poll, so Quits is the total for this
        // server: after a second session on it, pass 2, not 1.
        const std::string received = Server.received();
        int count = 0;
        for (std::size_t at = received.find("QUIT\r\n"); at != std::string::npos;
             at = received.find("QUIT\r\n", at + 1))
          ++count;
        return count >= Quits;
      },
      TimeoutMs);
}

bool BarFixture::FinishScript(ScriptedServer& Server, int Quits, int TimeoutMs) {
  WaitForQuits(Server, Quits, TimeoutMs);
  return Server.finish(5000);
}

bool BarFixture::HandOver(TNVThread& Worker) {
  bool has = false;
  frmMain->ThreadGetTask(&Worker, has);
  return has;
}

void BarFixture::CheckByHand(TNVThread& Worker, int Account, const std::vector<TNVLines>& Headers) {
  TNVTaskInfo task;
  task.Kind = tkCheck;
  task.AccountIndex = Account;
  // The new task must be the head of the queue for HandOver() to return it, so call this with an
  // empty queue.
  frmMain->AddTask(task);
  if (!HandOver(Worker)) {
    ADD_FAILURE() << "the check of account " << Account << " was not handed over";
    return;
  }
  for (std::size_t i = 0; i < Headers.size(); ++i) {
    // A copy, because ThreadMessage takes a pointer to lines it may change and Headers is const.
    TNVLines lines = Headers[i];
    const int number = static_cast<int>(i) + 1;
    frmMain->ThreadMessage(&Worker, &lines, MessageIdOfUid("u" + std::to_string(number)), number);
  }
}

int BarFixture::XOfHotSpot(int HotSpot, int Y) {
  int found = -1;
  frmMain->FHoverY = Y;
  for (int x = 0; found < 0 && x < frmMain->width(); ++x) {
    frmMain->FHoverX = x;
    // The hot spot is read after a repaint with the hover set, so each x costs one repaint; the
    // loop ends at the first match.
    frmMain->Repaint();
    if (frmMain->FHotSpot == HotSpot) found = x;
  }
  frmMain->FHoverX = -1;
  frmMain->FHoverY = -1;
  frmMain->Repaint();
  return found;
}

std::vector<std::string> BarFixture::TaskRows() {
  return Captions(frmTasks ? frmTasks->lvTasks : nullptr);
}

std::vector<std::string> BarFixture::ErrorRows() {
  return Captions(frmTasks ? frmTasks->lvErrors : nullptr);
}

std::vector<std::string> BarFixture::ListRows() {
  return Captions(frmMsgList ? frmMsgList->lvMessages : nullptr);
}

QTreeWidgetItem* BarFixture::ListRowOf(const std::string& Subject) {
  // Captions() adds one row per top-level item in order, so a position in rows is also the item's
  // index. Without a message list rows is empty, and the null return comes before frmMsgList is
  // used.
  const std::vector<std::string> rows = ListRows();
  const auto found = std::find(rows.begin(), rows.end(), Subject);
  return found == rows.end()
             ? nullptr
             : frmMsgList->lvMessages->topLevelItem(static_cast<int>(found - rows.begin()));
}

bool SilentPort::Connected() const {
  // A listening socket polls as readable while a connection waits in its queue; the timeout of 0
  // makes this a look, not a wait.
  pollfd p{FListener.fd(), POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

std::string MessageIdOfUid(const std::string& Uid) {
  return MessageIdOf("1 " + Uid);
}

namespace pop3script {

void Login(ScriptedServer& Server, const std::string& User, const std::string& Password) {
  Server.greet("+OK POP3 ready\r\n")
      .expect("USER " + User + "\r\n")
      .send("+OK\r\n")
      .expect("PASS " + Password + "\r\n")
      .send("+OK logged in\r\n");
}

void Listing(ScriptedServer& Server, const std::vector<std::string>& Uids) {
  // Uids {"a", "b"} give "+OK", "1 a", "2 b" and "."; an empty list gives just "+OK" and ".".
  std::string reply = "+OK\r\n";
  for (std::size_t i = 0; i < Uids.size(); ++i)
    reply += std::to_string(i + 1) + " " + Uids[i] + "\r\n";
  Server.expect("UIDL\r\n").send(reply + ".\r\n");
}

void Header(ScriptedServer& Server, int Num, const TNVLines& Lines) {
  std::string reply = "+OK\r\n";
  for (std::string_view line : Lines) {
    // A lone "." ends a POP3 reply, so a line that starts with a dot gets a second one: ".x" is
    // sent as "..x".
    if (line.starts_with(".")) reply += ".";
    reply += line;
    reply += "\r\n";
  }
  Server.expect("TOP " + std::to_string(Num) + " 0\r\n").send(reply + ".\r\n");
}

TNVLines HeaderOf(const std::string& Subject, const std::string& From) {
  return {"From: " + From, "To: \"Bob\" <bob@example.com>", "Subject: " + Subject,
          "Date: Tue, 4 Mar 2025 10:20:30 +0000"};
}

void Confirm(ScriptedServer& Server, int Num, const std::string& Uid) {
  const std::string n = std::to_string(Num);
  Server.expect("UIDL " + n + "\r\n").send("+OK " + n + " " + Uid + "\r\n");
}

void Delete(ScriptedServer& Server, int Num, const std::string& Uid, const std::string& Reply) {
  Confirm(Server, Num, Uid);
  Server.expect("DELE " + std::to_string(Num) + "\r\n").send(Reply + "\r\n");
}

void Quit(ScriptedServer& Server) {
  Server.expect("QUIT\r\n").send("+OK bye\r\n");
}

}  // namespace pop3script
