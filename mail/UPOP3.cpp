#include "mail/UPOP3.h"

#include <unordered_set>

#include "platform/MD5.h"

namespace {

const char* const SConnectFailed = "Could not connect to the mail server!";
const char* const SSizeFailed = "Server error: Message size could not be retrieved!";
const char* const SRetrieveFailed = "Server error: Message could not be retrieved!";
const char* const SCheckFailed = "Server error: Mailbox could not be checked!";
const char* const SCancelled = "The task was cancelled.";

// A server that stops answering must not hold every later task.
constexpr std::int32_t kReadTimeout = 60000;

// The entry of a delete list as a number; anything else fails that deletion.
std::int32_t StrToInt(const std::string& Text) {
  std::int32_t value = 0;
  if (!IdStrToInt(Text, value)) throw Exception("'" + Text + "' is not a valid integer value");
  return value;
}

}  // namespace

std::string MessageIdOf(const std::string& UidlLine) {
  const std::string::size_type blank = UidlLine.find(' ');
  return MD5Hex({blank == std::string::npos ? std::string_view(UidlLine)
                                            : std::string_view(UidlLine).substr(blank + 1)});
}

TNVThread::TNVThread(std::int32_t ConnectTimeout)
    : Client(std::make_unique<TNVPOP3>()), ConnectTimeout(ConnectTimeout) {
  Client->ReadTimeout = kReadTimeout;
  Client->OnWork = [this](TIdComponent* Sender, TWorkMode AWorkMode, int64_t AWorkCount) {
    WorkProgress(Sender, AWorkMode, AWorkCount);
  };
  Ready = true;
  Task.AccountIndex = -1;
}

TNVThread::~TNVThread() {
  // The thread uses the client: it has to be gone first.
  Terminate();
  WaitFor();
  try {
    if (Client->IsConnected()) Client->Disconnect();
  } catch (...) {
  }
}

void TNVThread::Cancel() {
  Cancelled = true;
  // Also ends a connect that is still waiting.
  Client->DropConnection();
}

void TNVThread::WorkProgress(TIdComponent*, TWorkMode, int64_t AWorkCount) {
  if (Task.Kind == tkRetrieve)
    PostMessage(ProgressWnd, WM_TASKPROGRESS, static_cast<WPARAM>(AWorkCount),
                static_cast<LPARAM>(Size));
}

template <class Event, class... Args>
void TNVThread::Raise(Event& Handler, Args&&... args) {
  if (!Handler) return;
  Synchronize([&] { Handler(this, std::forward<Args>(args)...); });
}

void TNVThread::Status(const std::string& Text) {
  if (Cancelled) return;
  StatusText = Text;
  Raise(OnStatus, StatusText);
}

void TNVThread::Error(std::int32_t Kind, const std::string& Text) {
  // A cancelled task reports its cancel instead, at its end.
  if (Cancelled) return;
  FTaskEnded = true;
  ErrorText = Text;
  Raise(OnError, Kind, ErrorText);
}

void TNVThread::TaskResult(std::vector<std::string>* ResultLines, const std::string& Id,
                           std::int32_t MsgNum) {
  Raise(OnTaskResult, ResultLines, Id, MsgNum);
}

void TNVThread::Execute() {
  Sleep(50);
  while (!Ready) Sleep(50);
  for (;;) {
    try {
      Pass();
    } catch (...) {
      // Nothing a task lets through ends the loop.
    }
    if (Terminated()) break;
  }
  Finished = true;
}

void TNVThread::Pass() {
  HasTask = false;
  try {
    Synchronize([this] {
      // In the window thread, so that the Cancel and Terminate of a shut-down
      // are seen together.
      if (!Terminated()) Cancelled = false;
      if (OnGetTask) OnGetTask(this, HasTask);
    });
  } catch (...) {
    HasTask = false;
  }
  if (!HasTask) {
    try {
      if (Client->IsConnected()) Client->Disconnect();
    } catch (...) {
    }
    Sleep(500);
    return;
  }
  FTaskEnded = false;
  try {
    RunTask();
  } catch (...) {
  }
  Lines.reset();
  try {
    if (!FTaskEnded && !Terminated()) {
      // The window side takes a task from its queue only on its last event;
      // a task that stopped short must still leave the queue.
      ErrorText = Cancelled ? SCancelled : Task.Kind == tkRetrieve ? SRetrieveFailed : SCheckFailed;
      FTaskEnded = true;
      Raise(OnError, Task.Kind == tkRetrieve && !Cancelled ? ekServer : ekTask, ErrorText);
    }
  } catch (...) {
  }
  try {
    if (!Terminated()) {
      StatusText.clear();
      Raise(OnStatus, StatusText);
    }
  } catch (...) {
  }
  if (Task.NotifyWnd != 0) PostMessage(Task.NotifyWnd, WM_TASKDONE, 0, 0);
}

void TNVThread::RunTask() {
  if (Client->IsConnected() &&
      (Task.Host != Client->Host || Task.Port != Client->Port || Task.User != Client->Username ||
       Task.Password != Client->Password || Task.APOP != Client->APOP)) {
    try {
      Client->Disconnect();
    } catch (...) {
    }
  }
  Client->Host = Task.Host;
  Client->Port = Task.Port;
  Client->Username = Task.User;
  Client->Password = Task.Password;
  Client->APOP = Task.APOP;
  if (!Client->IsConnected()) {
    Status("Connecting to " + Task.Host + "...");
    try {
      if (Cancelled) throw Exception(SCancelled);
      Client->Connect(ConnectTimeout);
    } catch (...) {
      try {
        Error(ekTask, SConnectFailed);
      } catch (...) {
      }
      try {
        if (Client->IsConnected()) Client->Disconnect();
      } catch (...) {
      }
      return;
    }
  }
  // A cancel that came during the connect.
  if (Cancelled) return;
  switch (Task.Kind) {
    case tkCheck:
      Check();
      break;
    case tkRetrieve:
      Retrieve();
      break;
    case tkDeleteOne:
      DeleteOne();
      break;
    case tkDeleteSeveral:
      DeleteSeveral();
      break;
    default:
      FTaskEnded = true;
      break;
  }
}

void TNVThread::AfterFailure(std::exception_ptr Failure) {
  try {
    std::rethrow_exception(Failure);
  } catch (const EIdProtocolReplyError&) {
    return;
  } catch (...) {
  }
  // QUIT without waiting for its reply: nothing more is read, and deletions
  // already confirmed still take effect.
  try {
    Client->Disconnect();
  } catch (...) {
  }
}

void TNVThread::Check() {
  std::vector<std::string> reported;
  bool done = false;
  try {
    std::vector<std::string> list;
    Status("Retrieving message list...");
    if (Client->ListUniqueIds(list, -1)) {
      std::unordered_set<std::string> known(Known.begin(), Known.end());
      std::size_t n = 0;
      for (; n < list.size() && !Cancelled; ++n) {
        std::string id = MessageIdOf(list[n]);
        list[n] = id;
        std::int32_t num = static_cast<std::int32_t>(n + 1);
        if (known.count(id) != 0) {
          MsgNumOut = num;
          StatusText = id;
          Raise(OnKnownMessage, StatusText, num);
        } else {
          Status("Retrieving message information...");
          Lines = std::make_unique<std::vector<std::string>>();
          Client->RetrieveTop(num, *Lines, 0);
          MsgNumOut = num;
          IdOut = id;
          try {
            TaskResult(Lines.get(), IdOut, num);
          } catch (...) {
            Lines.reset();
            throw;
          }
          Lines.reset();
          reported.push_back(id);
        }
      }
      if (n == list.size()) {
        Known = std::move(list);
        done = true;
        FTaskEnded = true;
        Raise(OnDone);
      }
    }
  } catch (...) {
    if (!done) AfterFailure(std::current_exception());
  }
  if (!done) {
    // Keeps every message that was known, and does not report again those
    // that already have their item.
    Known.insert(Known.end(), reported.begin(), reported.end());
  }
}

void TNVThread::Retrieve() {
  Lines = std::make_unique<std::vector<std::string>>();
  Status("Retrieving message size...");
  SizeAnswer = 0;
  try {
    Size = Client->RetrieveMessageSize(Task.MsgNum);
  } catch (...) {
    Error(ekServer, SSizeFailed);
    AfterFailure(std::current_exception());
    Lines.reset();
    return;
  }
  const std::int32_t limit = SizeLimit;
  if (Size >= 0 && limit >= 0 && Size > limit) {
    SizeAnswer = 0;
    Raise(OnAskSize, Size, SizeAnswer);
  }
  Status("Retrieving message...");
  if (SizeAnswer == 0 || SizeAnswer == 1) {
    bool ok = false;
    try {
      ok = SizeAnswer == 0 ? Client->RetrieveMessage(Task.MsgNum, *Lines)
                           : Client->RetrieveTop(Task.MsgNum, *Lines, TopLines);
      if (ok) {
        MsgNumOut = Task.MsgNum;
        FTaskEnded = true;
        TaskResult(Lines.get(), std::string(), Task.MsgNum);
      }
    } catch (...) {
      ok = false;
      AfterFailure(std::current_exception());
    }
    if (!ok) Error(ekServer, SRetrieveFailed);
  } else {
    // The size handler has taken the task from the queue.
    FTaskEnded = true;
  }
  Lines.reset();
}

bool TNVThread::DeleteVerified(std::int32_t Num, const std::string& Id) {
  // Numbers belong to one session: another client may have deleted messages
  // since the check that numbered them.
  if (Id.empty()) return false;
  std::vector<std::string> reply;
  if (!Client->ListUniqueIds(reply, Num) || reply.empty()) return false;
  if (MessageIdOf(reply.front()) != Id) return false;
  return Client->DeleteMessage(Num);
}

void TNVThread::DeleteOne() {
  bool marked = false;
  bool usable = true;
  try {
    Status("Removing message...");
    marked = DeleteVerified(Task.MsgNum,
                            Task.MessageIds.empty() ? std::string() : Task.MessageIds.front());
  } catch (const EIdProtocolReplyError&) {
  } catch (...) {
    usable = false;
  }
  // The session ends before the result: the server renumbers only after
  // QUIT, and later tasks must see that numbering.
  Deleted = EndSessionConfirmed(usable) && marked;
  MsgNumOut = Task.MsgNum;
  FTaskEnded = true;
  try {
    TaskResult(nullptr, std::string(), Task.MsgNum);
  } catch (...) {
  }
}

void TNVThread::DeleteSeveral() {
  // Each number with whether the server accepted its DELE; the results are
  // raised once the session has ended, when it is known whether the marked
  // messages are really gone.
  std::vector<std::pair<std::int32_t, bool>> marks;
  bool usable = true;
  try {
    for (std::size_t i = Task.ExtraList.size(); i-- > 0;) {
      const std::string entry = Task.ExtraList[i];
      std::int32_t num = 0;
      bool marked = false;
      bool failed = false;
      try {
        Status("Removing message " + entry + "...");
        num = StrToInt(entry);
        marked =
            DeleteVerified(num, i < Task.MessageIds.size() ? Task.MessageIds[i] : std::string());
      } catch (const EIdProtocolReplyError&) {
        failed = true;
      } catch (...) {
        failed = true;
        usable = false;
      }
      marks.emplace_back(num, marked);
      if (failed) break;
    }
  } catch (...) {
  }
  const bool confirmed = EndSessionConfirmed(usable);
  try {
    for (const auto& [num, marked] : marks) {
      Task.MsgNum = num;
      MsgNumOut = 0;
      Deleted = confirmed && marked;
      TaskResult(nullptr, std::string(), 0);
    }
  } catch (...) {
  }
  Task.ExtraList.clear();
  Task.MsgNum = -1;
  MsgNumOut = 1;
  Deleted = false;
  FTaskEnded = true;
  try {
    TaskResult(nullptr, std::string(), 1);
  } catch (...) {
  }
}

bool TNVThread::EndSessionConfirmed(bool Usable) {
  // RFC 1939 section 6: messages marked with DELE are removed only when the
  // server answers QUIT with "+OK"; a session that ends otherwise keeps them.
  // A connection left in the middle of a response is dropped without QUIT,
  // so that nothing is removed that the results would report as kept.
  bool confirmed = false;
  try {
    if (Usable && Client->IsConnected()) {
      Client->SendCommand("QUIT", TNVPOP3::kOK);
      confirmed = true;
    }
  } catch (...) {
  }
  Client->DropConnection();
  return confirmed;
}
