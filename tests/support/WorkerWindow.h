// A stand-in for the bar window's side of the mail worker: a task queue that
// loses its head on each task's last event (EndsTask, once the handler has
// completed), account lists that OnGetTask swaps with the worker's Known, and
// a log of every event in the order the worker raised them (with the cause
// that each error gives).
#pragma once

#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mail/UPOP3.h"
#include "platform/Messages.h"

class WorkerWindow {
 public:
  static constexpr int kWait = 30000;

  explicit WorkerWindow(std::int32_t ConnectTimeout = 10000)
      : Worker(std::make_unique<TNVThread>(ConnectTimeout)) {
    NotifyWnd = AllocateHWnd([this](TMessage& m) {
      if (m.Msg != WM_TASKDONE) return;
      ++TasksDone;
      if (FLoop && TasksDone >= Added) FLoop->quit();
    });
    ProgressWnd = AllocateHWnd([this](TMessage& m) {
      if (m.Msg == WM_TASKPROGRESS)
        Progress.emplace_back(static_cast<std::int64_t>(m.WParam), m.LParam);
    });
    TNVThread& w = *Worker;
    w.OnGetTask = [this](TNVThread* s, bool& HasTask) {
      ++GetTaskCalls;
      const std::int32_t a = s->Task.AccountIndex;
      if (a >= 0) MailLists[a] = s->Known;
      HasTask = !Queue.empty();
      if (!HasTask) return;
      KnownAtHandOver.push_back(s->Known);
      s->Known.clear();
      if (Queue.front().AccountIndex >= 0) s->Known = MailLists[Queue.front().AccountIndex];
      s->Task = Queue.front();
    };
    w.OnTaskResult = [this](TNVThread* s, TNVLines* Lines, const std::string& Id,
                            std::int32_t MsgNum) {
      std::string entry = "result " + std::to_string(MsgNum);
      switch (s->Task.Kind) {
        case tkCheck:
          entry += " " + Id + " lines=" + std::to_string(Lines ? Lines->size() : 0);
          if (s->MsgNumOut != MsgNum || s->IdOut != Id) entry += " OUT-MISMATCH";
          break;
        case tkRetrieve:
          entry += " lines=" + std::to_string(Lines ? Lines->size() : 0) +
                   " answer=" + std::to_string(s->SizeAnswer);
          if (Lines) Retrieved = *Lines;
          break;
        default:
          entry += " task=" + std::to_string(s->Task.MsgNum) + (s->Deleted ? " deleted" : " kept");
          break;
      }
      Log.push_back(entry);
      ResultIds.push_back(Id);
      if (ThrowInResult) throw Exception("handler failed");
      Ended(s, TNVEvent::TaskResult, MsgNum);
    };
    w.OnError = [this](TNVThread* s, std::int32_t Kind, const std::string& Text) {
      Log.push_back("error " + std::to_string(Kind) + " " + Text + (s->Gone ? " (gone)" : ""));
      Causes.push_back(s->ErrorCause);
      Ended(s, TNVEvent::Error, Kind);
    };
    w.OnAskSize = [this](TNVThread* s, std::int32_t Size, std::uint8_t& Answer) {
      Log.push_back("asksize " + std::to_string(Size));
      Answer = SizeAnswer;
      Ended(s, TNVEvent::AskSize, Answer);
    };
    w.OnStatus = [this](TNVThread*, const std::string& Text) { Log.push_back("status " + Text); };
    w.OnKnownMessage = [this](TNVThread* s, const std::string& Id, std::int32_t MsgNum) {
      Log.push_back("known " + Id + " " + std::to_string(MsgNum) +
                    (s->MsgNumOut != MsgNum ? " OUT-MISMATCH" : ""));
    };
    w.OnDone = [this](TNVThread* s) {
      Log.push_back("done");
      Ended(s, TNVEvent::Done, 0);
    };
    w.ProgressWnd = ProgressWnd;
  }

  ~WorkerWindow() {
    Stop();
    DeallocateHWnd(NotifyWnd);
    DeallocateHWnd(ProgressWnd);
  }

  // The bar window's shut-down: cancel, terminate, wait for Finished while the
  // events run, free. False when the worker did not finish in time.
  bool Stop(int waitMs = kWait) {
    if (!Worker) return true;
    Worker->Cancel();
    Worker->Terminate();
    bool finished = QTest::qWaitFor([this] { return bool(Worker->Finished); }, waitMs);
    Worker.reset();
    return finished;
  }

  TNVTaskInfo Task(std::uint8_t Kind, int Port, std::int32_t MsgNum = -1) const {
    TNVTaskInfo t;
    t.Kind = Kind;
    t.Host = "127.0.0.1";
    t.Port = Port;
    t.User = "bob";
    t.Password = "secret";
    t.MsgNum = MsgNum;
    t.AccountIndex = 0;
    t.NotifyWnd = NotifyWnd;
    return t;
  }

  void Add(const TNVTaskInfo& t) {
    Queue.push_back(t);
    ++Added;
  }

  // Starts the worker if needed and runs the event loop until every added
  // task is over (the worker's events need the loop to run at full speed).
  bool RunAll(int waitMs = kWait) {
    if (!Worker->Started()) Worker->Start();
    if (TasksDone >= Added) return true;
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    timeout.start(waitMs);
    FLoop = &loop;
    loop.exec();
    FLoop = nullptr;
    return TasksDone >= Added;
  }

  // Waits, running the events, until the clients have written bytes.
  template <class Server>
  bool WaitReceived(const Server& server, const std::string& bytes, int waitMs = kWait) {
    return QTest::qWaitFor([&] { return server.received().find(bytes) != std::string::npos; },
                           waitMs);
  }

  // Log entries that begin with prefix.
  std::vector<std::string> Only(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& e : Log)
      if (e.compare(0, prefix.size(), prefix) == 0) out.push_back(e);
    return out;
  }

  std::unique_ptr<TNVThread> Worker;
  HWND NotifyWnd = 0;
  HWND ProgressWnd = 0;
  std::deque<TNVTaskInfo> Queue;
  std::map<std::int32_t, std::vector<std::string>> MailLists;
  // The worker's Known as each task was handed over (the previous task's end).
  std::vector<std::vector<std::string>> KnownAtHandOver;
  std::vector<std::string> Log;
  // The Id of every OnTaskResult, in order.
  std::vector<std::string> ResultIds;
  // The worker's ErrorCause at each OnError, in order.
  std::vector<std::string> Causes;
  TNVLines Retrieved;
  std::vector<std::pair<std::int64_t, std::int64_t>> Progress;
  std::uint8_t SizeAnswer = 0;
  bool ThrowInResult = false;
  int TasksDone = 0;
  int Added = 0;
  int Removed = 0;
  int RemovedFromEmpty = 0;
  int GetTaskCalls = 0;

 private:
  QEventLoop* FLoop = nullptr;

  // The end of a handler that returned normally.
  void Ended(TNVThread* s, TNVEvent Event, std::int32_t Value) {
    if (EndsTask(s->Task.Kind, Event, Value)) RemoveHead();
  }

  void RemoveHead() {
    if (Queue.empty()) {
      ++RemovedFromEmpty;
      return;
    }
    Queue.pop_front();
    ++Removed;
  }
};
