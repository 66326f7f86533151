// The mail worker: one thread that runs the bar window's mail tasks against
// POP3 servers and reports through events that run in the window thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mail/IdPOP3.h"
#include "platform/Classes.h"
#include "platform/Messages.h"

// Posted to the worker's ProgressWnd while a message is being retrieved:
// wParam = bytes received so far (within 0..lParam when lParam is not
// negative), lParam = the size LIST gave (-1 when unreadable). One message is
// on its way at a time, carrying the latest count when it is posted; the
// count of the last line always follows.
constexpr std::uint32_t WM_TASKPROGRESS = 0x2439;
// Posted to a task's NotifyWnd when the task is over, whatever its outcome.
constexpr std::uint32_t WM_TASKDONE = 0x2440;

// Task kinds.
constexpr std::uint8_t tkCheck = 0;
constexpr std::uint8_t tkRetrieve = 1;
constexpr std::uint8_t tkDeleteOne = 2;
constexpr std::uint8_t tkDeleteSeveral = 3;

// One mail task, copied by value.
struct TNVTaskInfo {
  std::uint8_t Kind = tkCheck;
  std::string Host;
  std::int32_t Port = 110;
  std::string User;
  std::string Password;
  bool APOP = false;
  // Log in only over TLS (the account's RequireTLS).
  bool RequireTLS = false;
  // Kinds 1 and 2: the message's number on the server (the worker sets it to
  // the number it confirmed); -1 for a check; kind 3: 0 when queued, set by
  // the worker to the number being deleted (-1 at the end).
  std::int32_t MsgNum = -1;
  std::int32_t AccountIndex = -1;
  // The ticker item the task is about; read by the window side only.
  std::int32_t Item = -1;
  // Kind 1: non-zero = fetch the whole message without asking.
  std::int32_t Extra = 0;
  // Kind 3: the numbers to delete, in decimal, lowest first; they are deleted
  // from the last to the first. Emptied by the worker when the task ends.
  std::vector<std::string> ExtraList;
  // Kinds 1 and 2: MessageIds[0] is the MessageId of the message meant,
  // MsgNum the number it had when the task was handed over; kind 3: one
  // MessageId per entry of ExtraList, in the same order. The worker acts on
  // a message only under the number the server gives its MessageId in the
  // running session; a retrieve without its MessageId fails.
  std::vector<std::string> MessageIds;
  // Window that receives WM_TASKDONE; 0 = none.
  HWND NotifyWnd = 0;
};

class TNVThread;

using TNVGetTaskEvent = std::function<void(TNVThread* Sender, bool& HasTask)>;
// Lines is null for deletions; the worker frees it right after the event. Id
// is the MessageId of the message: of a check's new message, of the message
// retrieved, of each deletion's message (empty for the final result of
// kind 3).
using TNVTaskResultEvent = std::function<void(TNVThread* Sender, TNVLines* Lines,
                                              const std::string& Id, std::int32_t MsgNum)>;
using TNVErrorEvent =
    std::function<void(TNVThread* Sender, std::int32_t Kind, const std::string& Text)>;
using TNVAskSizeEvent =
    std::function<void(TNVThread* Sender, std::int32_t Size, std::uint8_t& Answer)>;
using TNVStatusEvent = std::function<void(TNVThread* Sender, const std::string& Text)>;
using TNVKnownMessageEvent =
    std::function<void(TNVThread* Sender, const std::string& Id, std::int32_t MsgNum)>;
using TNVDoneEvent = std::function<void(TNVThread* Sender)>;

// Error kinds of OnError: the window side removes the running task from its
// queue for kind 1 (and for any error of a retrieve).
constexpr std::int32_t ekServer = 0;
constexpr std::int32_t ekTask = 1;

// The worker's events, for EndsTask().
enum class TNVEvent : std::uint8_t {
  GetTask,
  TaskResult,
  Error,
  AskSize,
  Status,
  KnownMessage,
  Done
};

// The one rule of which event ends a task: true when the window side takes
// the running task (the head of its queue) away once the handler of Event
// has returned. TaskKind is the Kind of the worker's Task; Value is the
// MsgNum argument of OnTaskResult, the Kind argument of OnError and the
// answer of OnAskSize (unused for the other events).
//
// A handler that raises has not ended its task: the window side removes the
// head only after the handler has completed. The worker then ends the task
// itself with one OnError (kind 0 for a retrieve, else kind 1), which is
// always an ending event; it also does so for a task that stopped short
// (a failure, a cancel) before its ending event.
constexpr bool EndsTask(std::uint8_t TaskKind, TNVEvent Event, std::int32_t Value) {
  switch (Event) {
    case TNVEvent::Done:
      return true;
    case TNVEvent::TaskResult:
      return TaskKind == tkRetrieve || TaskKind == tkDeleteOne ||
             (TaskKind == tkDeleteSeveral && Value == 1);
    case TNVEvent::Error:
      return Value == ekTask || TaskKind == tkRetrieve;
    case TNVEvent::AskSize:
      // 2 is "fetch nothing"; the worker fetches nothing for any answer but
      // 0 and 1.
      return Value != 0 && Value != 1;
    default:
      return false;
  }
}

// The mail worker. Created suspended; the owner assigns the events,
// ProgressWnd, SizeLimit and TopLines, then calls Start(). Every event runs in
// the window thread while the worker waits (Synchronize); an exception raised
// by a handler comes back into the worker and fails the step that raised it.
// Handlers read and write the worker's fields through Sender.
//
// A run of events without network traffic between them goes to the window
// thread in one hand-off (SynchronizeEach): the known messages of a check,
// and the status and result of each new message once its header has been
// fetched. Each handler still runs on its own, with the same arguments and
// the same fields set before it; no other window event runs between two
// handlers of one hand-off.
//
// Each task ends in one place, which raises OnError with the task's text when
// the task stopped short of its ending event (EndsTask) and writes the real
// cause (the exception's type and message, never the password) to the log.
//
// Stopping: Cancel(), Terminate(), wait (running the window thread's events)
// until Finished, then free the object; freeing waits for the thread.
class TNVThread : public TThread {
 public:
  explicit TNVThread(std::int32_t ConnectTimeout);
  ~TNVThread() override;

  // Aborts the running task: closes the connection under it (no QUIT). The
  // task then ends with OnError ("The task was cancelled.", kind 1) unless it
  // has already raised its last event or the thread has been asked to
  // terminate. Meanwhile no other OnStatus or OnError is raised; the empty
  // status at the task's end is, unless the thread is terminating. A cancel
  // lasts until the next task is handed over, or for good once the thread has
  // been asked to terminate.
  void Cancel();
  bool IsTerminated() const { return Terminated(); }
  void MarkFinished() { Finished = true; }
  // The client's OnWork: progress of a retrieve to ProgressWnd.
  void WorkProgress(TIdComponent* Sender, TWorkMode AWorkMode, int64_t AWorkCount);

  std::unique_ptr<TNVPOP3> Client;
  std::int32_t ConnectTimeout;
  // The task being run, written by the OnGetTask handler.
  TNVTaskInfo Task;

  TNVGetTaskEvent OnGetTask;
  TNVTaskResultEvent OnTaskResult;
  TNVErrorEvent OnError;
  TNVAskSizeEvent OnAskSize;
  TNVStatusEvent OnStatus;
  TNVKnownMessageEvent OnKnownMessage;

  bool HasTask = false;
  // MessageIds: before a check those known so far, after a complete check
  // those listed, in listing order. After a check that did not complete: the
  // ids it held before, followed by those reported new by this check.
  std::vector<std::string> Known;
  std::atomic<bool> Ready{false};
  std::unique_ptr<TNVLines> Lines;
  std::int32_t MsgNumOut = 0;
  std::string IdOut;
  std::string ErrorText;
  // What made the connect of the task that raised OnError fail, in a user's
  // words (ConnectFailureCause); empty for every other error. Set before
  // OnError is raised.
  std::string ErrorCause;
  // The running task logged in over TLS; cleared when the next task is
  // handed over, so the OnGetTask handler reads the last task's.
  bool SecureLogin = false;
  // 0 whole message, 1 the first TopLines lines, 2 nothing.
  std::uint8_t SizeAnswer = 0;
  std::int32_t Size = 0;
  // The window thread applies changed options at any time, also while a
  // retrieve runs.
  std::atomic<std::int32_t> SizeLimit{-1};
  std::atomic<std::int32_t> TopLines{0};
  HWND ProgressWnd = 0;

  TNVDoneEvent OnDone;

  std::atomic<bool> Cancelled{false};
  std::atomic<bool> Finished{false};
  std::string StatusText;
  // For each deletion result (kind 2, and kind 3 with MsgNum 0): true when the
  // server accepted DELE for that number after confirming its MessageId and
  // then answered the session's QUIT with "+OK" (only then is a message really
  // removed); false when nothing was deleted. False for the final result of
  // kind 3. The results of a kind 3 task come after all its DELE commands.
  // Also true when the server no longer lists the message: it is gone, as
  // asked.
  bool Deleted = false;
  // Set before the OnError of a retrieve whose message the server no longer
  // lists; false for every other task and outcome.
  bool Gone = false;

 protected:
  void Execute() override;

 private:
  // One event of a check, run in the window thread as part of a hand-off.
  struct TCheckEvent {
    TNVEvent Event;  // KnownMessage, Status, TaskResult or Done
    // The entry's position in the listing (1 for the first); 0 for Status
    // and Done.
    std::int32_t Num;
    // The header lines of a new message (TaskResult).
    std::unique_ptr<TNVLines> Lines;
  };

  // One pass of the loop: one task, or an idle wait.
  void Pass();
  // Asks the window side for the next task; false for none.
  bool GetTask();
  void RunTask();
  // The end of every task: OnError when the task has not raised its ending
  // event, the empty status, WM_TASKDONE; the log line of a failure.
  void EndTask();
  void Check();
  void CheckListing();
  // The end of a check, complete or not: what Known keeps.
  void EndCheck();
  // Runs the events queued by the check in one hand-off (in the worker when
  // none of them has a handler).
  void FlushEvents();
  bool RunEvent(TCheckEvent& Event);
  void Retrieve();
  void DeleteOne();
  void DeleteSeveral();
  // The number that message Id has in this session, 0 when the server no
  // longer lists it. Num is the number it had when the task was handed
  // over: "UIDL Num" confirms it; otherwise the task's one listing (UIDL)
  // gives the number. A refused listing raises.
  std::int32_t NumberOf(std::int32_t Num, const std::string& Id);
  enum class TRemoval : std::uint8_t { Kept, Marked, Gone };
  // Marks message Id for deletion under the number it has in this session,
  // which Num becomes. Kept (nothing sent) without an Id.
  TRemoval Remove(std::int32_t& Num, const std::string& Id);
  // After an exception in a task: ends a connection that may sit in the
  // middle of a response. A complete "-ERR" reply leaves it usable.
  void AfterFailure(const std::exception_ptr& Failure) noexcept;
  // Ends the session after deletions: QUIT with its answer read when Usable,
  // else a drop without QUIT. True when the server confirmed the QUIT, which
  // is when the messages marked for deletion are removed.
  bool EndSessionConfirmed(bool Usable);
  // What OnError says when the task stops short from here on.
  void Failing(std::int32_t Kind, const char* Text) {
    FFailKind = Kind;
    FFailText = Text;
  }
  // Writes a failure of the running task, and its cause, to the log.
  void LogFailure(const std::string& What, const std::exception_ptr& Cause) const;
  void Status(const std::string& Text);
  void TaskResult(TNVLines* ResultLines, const std::string& Id,
                  std::int32_t MsgNum);
  // Raises Event in the window thread when it is assigned.
  template <class Event, class... Args>
  void Raise(Event& Handler, Args&&... args);
  // Raises Event in the window thread unless the thread has been asked to
  // terminate by the time it would run there; true when it ran.
  template <class Event, class... Args>
  bool RaiseUnlessTerminated(Event& Handler, Args&&... args);
  // An event's handler has returned (or none is assigned): the task has
  // ended when EndsTask says so.
  void Reached(TNVEvent Which, std::int32_t Value) {
    if (EndsTask(Task.Kind, Which, Value)) FTaskEnded = true;
  }

  // The running task has raised the event that removes it from the queue.
  bool FTaskEnded = false;
  // The progress of a retrieve, shared with the window thread's calls that
  // follow each posted progress message (they may outlive the worker).
  struct TProgress;
  std::shared_ptr<TProgress> FProgress;
  std::int32_t FFailKind = ekTask;
  const char* FFailText = "";
  // The exception that ended the running task early, if any.
  std::exception_ptr FCause;
  // The check's listing as MessageIds, worked out as the lines arrived;
  // becomes Known when the check completes.
  std::vector<std::string> FListing;
  // For each entry of FListing: whether Known held it before the check.
  std::vector<bool> FWasKnown;
  bool FListingStored = false;
  // MessageIds the running check has reported as new (its results that
  // returned).
  std::vector<std::string> FReported;
  std::vector<TCheckEvent> FEvents;
  bool FEventsNeedWindow = false;
  // The running task's listing, once taken: MessageId -> number, for the
  // task's messages.
  std::unordered_map<std::string, std::int32_t> FNumbers;
  bool FNumbersListed = false;
};

// Why a connect failed (Failure, raised by TNVPOP3::Connect), in words for
// the user who reads the error list: a refused certificate and why, a server
// without TLS while the account requires it, a refused login, no answer
// within the time-out (ConnectTimeout for the connect, ReadTimeout for a
// reply; milliseconds), a refused connection, a host name that cannot be
// found. Empty for a failure with none of these causes. Never holds the
// server's words or the password.
std::string ConnectFailureCause(const std::exception_ptr& Failure, std::int32_t ConnectTimeout,
                                std::int32_t ReadTimeout);

// The MessageId of one line of a UIDL listing: the MD5 of what follows the
// line's first blank (of the whole line when it has none), as 32 lower-case
// hexadecimal digits.
std::string MessageIdOf(std::string_view UidlLine);
