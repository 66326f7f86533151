// The bar as the program runs it, for tests and benchmarks of the bar and the
// windows that open from it: a program folder (AppPath) with the Default skin
// loaded, the cache folder and the settings file; AppOptions reset to quiet
// values; accounts on a POP3 server of 127.0.0.1 (a ScriptedServer or a
// Dovecot); message boxes answered from a list and every box noted; the
// desktop's services recorded (RecordingDesktop: sounds, links, dialogs); and
// the offscreen bar created as the start-up creates it (the bar with its
// tasks window and its real worker thread, then the reader and the message
// list).
//
//   BarFixture bar;
//   bar.AddAccount("Work", server.port());   // active: checked at Create()
//   bar.Create();
//   ASSERT_TRUE(bar.WaitIdle());
//   EXPECT_EQ(bar.TaskRows(), std::vector<std::string>{});
//
// Needs a QApplication (every test program has one). One fixture at a time:
// the bar and its windows are the program's globals.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bar/USkin.h"
#include "mail/Lines.h"
#include "mail/UOptions.h"
#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "tests/support/Loopback.h"
#include "tests/support/RecordingDesktop.h"
#include "tests/support/TempDir.h"

class QTreeWidgetItem;
class ScriptedServer;
class TNVThread;

class BarFixture {
 public:
  // Sets up the folder, the skin, the settings and the seams; no window yet.
  BarFixture();
  // Stops the worker, destroys the windows and restores every global.
  ~BarFixture();
  BarFixture(const BarFixture&) = delete;
  BarFixture& operator=(const BarFixture&) = delete;

  // The settings every fixture starts with: docked at the top, no timed
  // checks, no auto-scroll, no size limit, no sound.
  static TOptions QuietOptions();

  // Appends an account on 127.0.0.1:Port (USER/PASS login) and returns its
  // index. Active accounts are checked when the bar is created.
  int AddAccount(const std::string& Name, int Port, const std::string& User = "bob",
                 const std::string& Password = "secret", bool Active = true);

  // Makes the next bar's worker one that never asks for work, so that a test
  // drives the bar's handlers itself (with a TNVThread of its own, never
  // started, as Sender). Before Create().
  static void UseIdleWorker();

  // Creates the bar (which queues the start-up check and starts the worker),
  // the reader and the message list, and shows the bar; true once the bar is
  // on the (offscreen) screen.
  bool Create();
  // Shut-down as the program does it: the worker first, then the windows.
  void Destroy();

  // Runs the window thread's events until Done() holds or TimeoutMs passed.
  static bool WaitUntil(const std::function<bool()>& Done, int TimeoutMs = 20000);
  // Waits until the bar's task queue is empty. The listing of the last
  // check reaches its account at the worker's next request for work, up to
  // half a second later: wait for that with WaitUntil.
  static bool WaitIdle(int TimeoutMs = 20000);

  // Waits until the worker has asked for work once more (each request puts
  // the tasks window's progress bar back to 0).
  static bool WaitForRequest(int TimeoutMs = 20000);
  // Waits, running the window thread's events (the worker's events need
  // them), until the worker has written "QUIT" Quits times; true when it has.
  static bool WaitForQuits(ScriptedServer& Server, int Quits, int TimeoutMs = 20000);
  // Waits for Quits "QUIT"s as WaitForQuits, then for the script's end; true
  // when every step passed.
  static bool FinishScript(ScriptedServer& Server, int Quits = 1, int TimeoutMs = 20000);

  // The worker's request for work, made by hand for Worker (a TNVThread of
  // the test's own, never started): hands it the head of the bar's queue.
  // Returns whether there was a task.
  static bool HandOver(TNVThread& Worker);

  // For a bar made with UseIdleWorker(): a check of account Account that
  // Worker (the test's own, never started) runs by hand and that delivers
  // Headers as messages 1, 2, ... of uids "u1", "u2", ...; each becomes an
  // item with its row in the message list. The check stays at the head of
  // the queue, as if its listing were still coming.
  static void CheckByHand(TNVThread& Worker, int Account, const std::vector<TNVLines>& Headers);

  // Where the bar shows element HotSpot (an FHotSpot code) on the line Y of
  // its client area: the first x, found by hovering; -1 when it shows none.
  // The hover is cleared afterwards.
  static int XOfHotSpot(int HotSpot, int Y = 5);

  // The captions of the tasks window's rows, and of its error rows.
  static std::vector<std::string> TaskRows();
  static std::vector<std::string> ErrorRows();
  // The subjects (column 0) of the message list's rows, in row order.
  static std::vector<std::string> ListRows();
  // The message list's first row of that subject; null when there is none.
  static QTreeWidgetItem* ListRowOf(const std::string& Subject);

  // The boxes shown so far.
  std::vector<TMessageBoxRequest> Boxes;
  // Answers for the next boxes, in order; when none is left a box gets the
  // button Enter would press.
  std::deque<int> Answers;
  // Runs while a box is up (inside the handler that asked), before it is
  // answered: what a person might do meanwhile.
  std::function<void(const TMessageBoxRequest&)> OnBox;

  TempDir Program;
  TSkinData Skin;
  std::unique_ptr<TApplication> App;
  RecordingDesktop* Desktop = nullptr;

 private:
  TMessageBoxAnswerer FPreviousAnswerer;
};

// A POP3 port of 127.0.0.1 that takes connections and never says a word:
// the worker connects and waits for the greeting until it is cancelled.
class SilentPort {
 public:
  int port() const { return FListener.port(); }
  // Whether a connection has come (it waits there, never accepted).
  bool Connected() const;

 private:
  LoopbackListener FListener;
};

// Scripts of a POP3 session for a ScriptedServer: the exact bytes the worker
// writes and what the server answers.
namespace pop3script {
// The greeting, the capabilities (no STLS) and a USER/PASS login.
void Login(ScriptedServer& Server, const std::string& User = "bob",
           const std::string& Password = "secret");
// "UIDL" answered with the listing "1 <Uids[0]>", "2 <Uids[1]>", ...
void Listing(ScriptedServer& Server, const std::vector<std::string>& Uids);
// "TOP <Num> 0" answered with the header lines given (each line without its
// line break).
void Header(ScriptedServer& Server, int Num, const TNVLines& Lines);
// A header of a test message: Subject, From, To and Date.
TNVLines HeaderOf(const std::string& Subject, const std::string& From = "ann@example.com");
// "UIDL <Num>" answered with Uid: the worker makes sure of the number before
// it retrieves or deletes.
void Confirm(ScriptedServer& Server, int Num, const std::string& Uid);
// "UIDL <Num>" answered with Uid, then "DELE <Num>" answered with Reply.
void Delete(ScriptedServer& Server, int Num, const std::string& Uid,
            const std::string& Reply = "+OK deleted");
// "QUIT" answered with "+OK".
void Quit(ScriptedServer& Server);
}  // namespace pop3script

// The MessageId of a uid as the listing "n <Uid>" gives it.
std::string MessageIdOfUid(const std::string& Uid);
