#include "mail/UPOP3.h"

#include <algorithm>
#include <cerrno>
#include <unordered_set>

#include "platform/Log.h"
#include "platform/MD5.h"
#include "platform/ScopeGuard.h"

namespace {

const char* const SConnectFailed = "Could not connect to the mail server!";
const char* const SSizeFailed = "Server error: Message size could not be retrieved!";
const char* const SRetrieveFailed = "Server error: Message could not be retrieved!";
const char* const SCheckFailed = "Server error: Mailbox could not be checked!";
const char* const SRemoveFailed = "Server error: Message could not be removed!";
const char* const SCancelled = "The task was cancelled.";
const char* const SGone = "Server error: The message is no longer on the server!";
const char* const STooLarge = "Server error: The server sent more than it announced!";
const char* const SRetrievingInformation = "Retrieving message information...";

// A server that stops answering must not hold every later task. The build
// setting NV_READ_TIMEOUT_MS exists for the end-to-end tests, which wait it
// out.
#ifndef NV_READ_TIMEOUT_MS
#define NV_READ_TIMEOUT_MS 60000
#endif
constexpr std::int32_t kReadTimeout = NV_READ_TIMEOUT_MS;

// The entry of a delete list as a number; anything else fails that deletion.
std::int32_t StrToInt(const std::string& Text) {
  std::int32_t value = 0;
  if (!IdStrToInt(Text, value)) throw Exception("'" + Text + "' is not a valid integer value");
  return value;
}

// Whether Failure is an exception of the class E.
template <class E>
bool IsA(const std::exception_ptr& Failure) noexcept {
  try {
    std::rethrow_exception(Failure);
  } catch (const E&) {
    return true;
  } catch (...) {
    return false;
  }
}

// A complete "-ERR" reply: the connection stays in step with the server.
bool IsRefusal(const std::exception_ptr& Failure) noexcept {
  return IsA<EIdProtocolReplyError>(Failure);
}

const char* KindName(std::uint8_t Kind) {
  switch (Kind) {
    case tkCheck:
      return "check";
    case tkRetrieve:
      return "retrieve";
    case tkDeleteOne:
      return "delete";
    case tkDeleteSeveral:
      return "delete several";
    default:
      return "task";
  }
}

// The MessageIds known before a check, kept as their 128-bit digests in one
// open-addressed table: a check looks up every listed message, and a set of
// strings costs several cache misses for each insertion and look-up (a check
// of a million known messages took 1.7 s with a set of views into Known,
// 1.2 to 1.5 s with this table). Only MessageIds can match (32 lower-case
// hexadecimal digits); other entries are left out.
class TKnownIds {
 public:
  explicit TKnownIds(const std::vector<std::string>& Ids) {
    std::size_t capacity = 16;
    while (capacity < Ids.size() + Ids.size() / 2) capacity *= 2;
    FSlots.resize(capacity);
    FMask = capacity - 1;
    for (const std::string& id : Ids) {
      TDigest d;
      if (!Parse(id, d)) continue;
      if (d.Empty()) {
        FHasZero = true;
        continue;
      }
      std::size_t i = d.Hi & FMask;
      while (!FSlots[i].Empty() && !(FSlots[i] == d)) i = (i + 1) & FMask;
      FSlots[i] = d;
    }
  }

  bool Contains(std::string_view Id) const {
    TDigest d;
    if (!Parse(Id, d)) return false;
    if (d.Empty()) return FHasZero;
    for (std::size_t i = d.Hi & FMask; !FSlots[i].Empty(); i = (i + 1) & FMask)
      if (FSlots[i] == d) return true;
    return false;
  }

 private:
  struct TDigest {
    std::uint64_t Hi = 0;
    std::uint64_t Lo = 0;
    bool Empty() const { return Hi == 0 && Lo == 0; }
    bool operator==(const TDigest& o) const { return Hi == o.Hi && Lo == o.Lo; }
  };

  static bool Parse(std::string_view Id, TDigest& Out) {
    if (Id.size() != 32) return false;
    std::uint64_t half[2] = {0, 0};
    for (std::size_t i = 0; i < 32; ++i) {
      const char c = Id[i];
      unsigned v;
      if (c >= '0' && c <= '9') {
        v = static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v = static_cast<unsigned>(c - 'a' + 10);
      } else {
        return false;
      }
      half[i / 16] = half[i / 16] << 4 | v;
    }
    // The digest's bytes are evenly spread, so its low bits index the table.
    Out.Hi = half[1];
    Out.Lo = half[0];
    return true;
  }

  std::vector<TDigest> FSlots;  // an all-zero entry is free
  std::size_t FMask = 0;
  bool FHasZero = false;  // the all-zero digest, which cannot sit in a slot
};

// A time-out for a person: whole seconds, rounded up.
std::string Seconds(std::int32_t Ms) {
  const std::int32_t s = std::max<std::int32_t>(1, (Ms + 999) / 1000);
  return std::to_string(s) + (s == 1 ? " second" : " seconds");
}

}  // namespace

std::string ConnectFailureCause(const std::exception_ptr& Failure, std::int32_t ConnectTimeout,
                                std::int32_t ReadTimeout) {
  if (!Failure) return {};
  try {
    std::rethrow_exception(Failure);
  } catch (const EIdCertificateError& e) {
    return "The server's certificate was refused: " + e.Reason + ".";
  } catch (const EIdTLSNotOffered&) {
    return "The server offers no encrypted connection, and the account sends its password only "
           "over one. To send it unprotected all the same, clear \"Send the password only over "
           "an encrypted connection\" under Options, Accounts, Edit.";
  } catch (const EIdTLSError&) {
    return "No encrypted connection could be set up with the server.";
  } catch (const EIdLoginRefused&) {
    return "The server refused the login: check the user name and password.";
  } catch (const EIdProtocolReplyError&) {
    return "The server turned the connection away.";
  } catch (const EIdConnectTimeout&) {
    return "The server did not answer within " + Seconds(ConnectTimeout) + ".";
  } catch (const EIdReadTimeout&) {
    return "The server did not answer within " + Seconds(ReadTimeout) + ".";
  } catch (const EIdConnClosedGracefully&) {
    return "The server closed the connection.";
  } catch (const EIdSocketError& e) {
    // A failed look-up carries the resolver's code, which is negative.
    if (e.LastError < 0) return "The server's name could not be found: check the host name.";
    switch (e.LastError) {
      case ECONNREFUSED:
        return "The server refused the connection: check the host name and port.";
      case ENETUNREACH:
      case EHOSTUNREACH:
      case ENETDOWN:
        return "The server cannot be reached: check the network connection.";
      default:
        return {};
    }
  } catch (const EIdAPOPNotOffered&) {
    return "The server does not take Secure POP (APOP) logins.";
  } catch (...) {
    return {};
  }
}

std::string MessageIdOf(std::string_view UidlLine) {
  const std::string_view::size_type blank = UidlLine.find(' ');
  return MD5Hex({blank == std::string_view::npos ? UidlLine : UidlLine.substr(blank + 1)});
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
  if (Client->IsConnected()) Client->Disconnect();
}

void TNVThread::Cancel() {
  Cancelled = true;
  // Also ends a connect that is still waiting.
  Client->DropConnection();
}

// A message of tens of megabytes has hundreds of thousands of lines: one
// posted message per line would flood the window thread. So one progress
// message is on its way at a time. A call queued behind it, which runs once
// it has been handled, posts the count that arrived meanwhile.
struct TNVThread::TProgress {
  std::atomic<std::int64_t> Received{0};
  std::atomic<std::int64_t> Size{-1};
  // A progress message is on its way; whoever sets it posts the next one.
  std::atomic<bool> Pending{false};
  // What the last message carried, and where it went.
  std::atomic<std::int64_t> PostedReceived{-1};
  std::atomic<std::int64_t> PostedSize{-1};
  std::atomic<HWND> Wnd{0};

  // With Pending held.
  static void Post(const std::shared_ptr<TProgress>& P) {
    P->PostedReceived = P->Received.load();
    P->PostedSize = P->Size.load();
    if (!PostMessage(P->Wnd, WM_TASKPROGRESS, static_cast<WPARAM>(P->PostedReceived),
                     static_cast<LPARAM>(P->PostedSize)) ||
        !RunInWindowThread([P] { Delivered(P); }))
      P->Pending = false;
  }

  // In the window thread, right after the message has been handled.
  static void Delivered(const std::shared_ptr<TProgress>& P) {
    const std::int64_t received = P->PostedReceived;
    const std::int64_t size = P->PostedSize;
    P->Pending = false;
    if ((P->Received != received || P->Size != size) && !P->Pending.exchange(true)) Post(P);
  }
};

void TNVThread::WorkProgress(TIdComponent*, TWorkMode, int64_t AWorkCount) {
  if (Task.Kind != tkRetrieve) return;
  if (!FProgress) FProgress = std::make_shared<TProgress>();
  const std::int64_t size = Size;
  FProgress->Size = size;
  FProgress->Received = size >= 0 ? std::clamp<std::int64_t>(AWorkCount, 0, size)
                                  : std::max<std::int64_t>(AWorkCount, 0);
  if (FProgress->Pending.exchange(true)) return;
  FProgress->Wnd = ProgressWnd;
  TProgress::Post(FProgress);
}

template <class Event, class... Args>
void TNVThread::Raise(Event& Handler, Args&&... args) {
  if (!Handler) return;
  Synchronize([&] { Handler(this, std::forward<Args>(args)...); });
}

template <class Event, class... Args>
bool TNVThread::RaiseUnlessTerminated(Event& Handler, Args&&... args) {
  if (!Handler || Terminated()) return false;
  bool raised = false;
  // The shut-down cancels and asks to terminate in one turn of the window
  // thread, so the question is decided there: a cancel seen here a moment
  // before the terminate request still reports nothing.
  Synchronize([&] {
    if (Terminated()) return;
    raised = true;
    Handler(this, std::forward<Args>(args)...);
  });
  return raised;
}

void TNVThread::Status(const std::string& Text) {
  if (Cancelled) return;
  StatusText = Text;
  Raise(OnStatus, StatusText);
}

void TNVThread::TaskResult(TNVLines* ResultLines, const std::string& Id,
                           std::int32_t MsgNum) {
  Raise(OnTaskResult, ResultLines, Id, MsgNum);
  Reached(TNVEvent::TaskResult, MsgNum);
}

void TNVThread::LogFailure(const std::string& What, const std::exception_ptr& Cause) const {
  std::string line = std::string("worker: ") + KindName(Task.Kind) + " on " + Task.User + "@" +
                     Task.Host + ":" + std::to_string(Task.Port) + ": " + What;
  if (Cause) line += ": " + DescribeException(Cause);
  // Servers and handlers may echo the password into a text.
  LogLine(MaskSecret(std::move(line), Task.Password));
}

void TNVThread::Execute() {
  Sleep(50);
  while (!Ready) Sleep(50);
  for (;;) {
    try {
      Pass();
    } catch (...) {
      // Every task has its own boundary; this only keeps the loop alive
      // when the boundary itself fails (no memory for a text, say).
      LogLine("worker: pass failed: " + DescribeException(std::current_exception()));
    }
    if (Terminated()) break;
  }
  Finished = true;
}

bool TNVThread::GetTask() {
  HasTask = false;
  try {
    Synchronize([this] {
      // In the window thread, so that the Cancel and Terminate of a shut-down
      // are seen together.
      if (!Terminated()) Cancelled = false;
      if (OnGetTask) OnGetTask(this, HasTask);
    });
  } catch (...) {
    LogLine(
        MaskSecret("worker: no task handed over: " + DescribeException(std::current_exception()),
                   Task.Password));
    HasTask = false;
  }
  return HasTask;
}

void TNVThread::Pass() {
  if (!GetTask()) {
    if (Client->IsConnected()) Client->Disconnect();
    Sleep(500);
    return;
  }
  FTaskEnded = false;
  FCause = nullptr;
  Gone = false;
  FNumbers.clear();
  FNumbersListed = false;
  SecureLogin = false;
  switch (Task.Kind) {
    case tkRetrieve:
      Failing(ekServer, SRetrieveFailed);
      break;
    case tkDeleteOne:
    case tkDeleteSeveral:
      Failing(ekTask, SRemoveFailed);
      break;
    default:
      Failing(ekTask, SCheckFailed);
      break;
  }
  // The task's one boundary: whatever it lets through is reported by
  // EndTask() with the text of the step that failed.
  try {
    RunTask();
  } catch (...) {
    FCause = std::current_exception();
    AfterFailure(FCause);
    if (IsA<EIdResponseTooLarge>(FCause)) Failing(FFailKind, STooLarge);
  }
  Lines.reset();
  FNumbers = {};
  EndTask();
}

void TNVThread::EndTask() {
  if (!FTaskEnded) {
    // The window side takes a task from its queue only on its last event; a
    // task that stopped short must still leave the queue.
    const bool cancelled = Cancelled;
    const std::int32_t kind = cancelled ? ekTask : FFailKind;
    ErrorText = cancelled ? SCancelled : FFailText;
    ErrorCause.clear();
    if (!cancelled && FFailText == SConnectFailed)
      ErrorCause = ConnectFailureCause(FCause, ConnectTimeout, Client->ReadTimeout);
    LogFailure(ErrorText, FCause);
    try {
      if (RaiseUnlessTerminated(OnError, kind, ErrorText)) Reached(TNVEvent::Error, kind);
    } catch (...) {
      LogFailure("the error handler failed", std::current_exception());
    }
  } else if (FCause) {
    LogFailure("failed after its last event", FCause);
  }
  FCause = nullptr;
  StatusText.clear();
  try {
    RaiseUnlessTerminated(OnStatus, StatusText);
  } catch (...) {
    LogFailure("the status handler failed", std::current_exception());
  }
  if (Task.NotifyWnd != 0) PostMessage(Task.NotifyWnd, WM_TASKDONE, 0, 0);
}

void TNVThread::RunTask() {
  // A connection in the clear does not serve a task that must log in over
  // TLS: it gets a connection of its own, which checks for TLS.
  if (Client->IsConnected() &&
      (Task.Host != Client->Host || Task.Port != Client->Port || Task.User != Client->Username ||
       Task.Password != Client->Password || Task.APOP != Client->APOP ||
       (Task.RequireTLS && !Client->OverTLS())))
    Client->Disconnect();
  Client->Host = Task.Host;
  Client->Port = Task.Port;
  Client->Username = Task.User;
  Client->Password = Task.Password;
  Client->APOP = Task.APOP;
  Client->RequireTLS = Task.RequireTLS;
  if (!Client->IsConnected()) {
    Status("Connecting to " + Task.Host + "...");
    if (Cancelled) return;
    const std::int32_t kind = FFailKind;
    const char* const text = FFailText;
    Failing(ekTask, SConnectFailed);
    Client->Connect(ConnectTimeout);
    SecureLogin = Client->OverTLS();
    Failing(kind, text);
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

void TNVThread::AfterFailure(const std::exception_ptr& Failure) noexcept {
  // QUIT without waiting for its reply: nothing more is read, and deletions
  // already confirmed still take effect.
  if (!IsRefusal(Failure)) Client->Disconnect();
}

// ---- Check ----------------------------------------------------------------

void TNVThread::Check() {
  FReported.clear();
  FListingStored = false;
  // No scope guard: EndCheck copies MessageIds and may raise, which must
  // reach the task's boundary instead of ending the program.
  try {
    CheckListing();
  } catch (...) {
    EndCheck();
    throw;
  }
  EndCheck();
}

void TNVThread::EndCheck() {
  FEvents.clear();
  FEventsNeedWindow = false;
  FListing.clear();
  FWasKnown.clear();
  // A check that did not complete keeps every message that was known, and
  // does not report again those that already have their item.
  if (!FListingStored) Known.insert(Known.end(), FReported.begin(), FReported.end());
  FReported.clear();
}

void TNVThread::CheckListing() {
  FListing.clear();
  FWasKnown.clear();
  Status("Retrieving message list...");
  {
    const TKnownIds known(Known);
    // Each MessageId is worked out as its line arrives, while the server is
    // still sending the rest of the listing.
    const bool listed = Client->ListUniqueIds([&](std::string_view Line) {
      FListing.push_back(MessageIdOf(Line));
      FWasKnown.push_back(known.Contains(FListing.back()));
    });
    if (!listed) Client->RaiseReplyError();
  }
  const std::size_t count = FListing.size();
  // The message whose "TOP" has gone out and whose reply is still to be
  // read; 0 for none.
  std::int32_t asked = 0;
  std::size_t n = 0;
  for (; n < count; ++n) {
    if (Cancelled) break;
    const std::int32_t num = static_cast<std::int32_t>(n + 1);
    if (FWasKnown[n]) {
      FEventsNeedWindow |= bool(OnKnownMessage);
      FEvents.push_back({TNVEvent::KnownMessage, num, nullptr});
      if (FEvents.size() >= kMaxBatchCalls) FlushEvents();
      continue;
    }
    // The events so far go over before the reply is read: a failure on the
    // wire must not keep them from the window side.
    FlushEvents();
    if (Cancelled) break;
    if (asked != num) {
      Client->SendTop(num, 0);
      if (Cancelled) break;
    }
    asked = 0;
    auto lines = std::make_unique<TNVLines>();
    Client->ReadTop(num, *lines, 0);
    FEventsNeedWindow |= OnStatus || OnTaskResult;
    FEvents.push_back({TNVEvent::Status, 0, nullptr});
    FEvents.push_back({TNVEvent::TaskResult, num, std::move(lines)});
    // The next new header is asked for before these events go over, so that
    // the server works on it while the window thread handles them (an
    // exchange with the server per new message, each waiting on the window
    // thread, made the check half as slow again as the exchanges alone).
    std::size_t next = n + 1;
    while (next < count && FWasKnown[next]) ++next;
    if (next < count) {
      // No scope guard: a handler that FlushEvents runs may raise, and that
      // must reach the task's boundary.
      try {
        Client->SendTop(static_cast<std::int32_t>(next + 1), 0);
      } catch (...) {
        FlushEvents();
        throw;
      }
      asked = static_cast<std::int32_t>(next + 1);
    }
  }
  if (n == count) {
    FEventsNeedWindow |= bool(OnDone);
    FEvents.push_back({TNVEvent::Done, 0, nullptr});
  }
  FlushEvents();
}

void TNVThread::FlushEvents() {
  if (FEvents.empty()) return;
  const std::size_t count = FEvents.size();
  if (FEventsNeedWindow) {
    SynchronizeEach(count, [this](std::size_t i) { return RunEvent(FEvents[i]); });
  } else {
    // No handler to run: the fields are set here, in the same order.
    for (std::size_t i = 0; i < count && RunEvent(FEvents[i]); ++i) {
    }
  }
  FEvents.clear();
  FEventsNeedWindow = false;
}

bool TNVThread::RunEvent(TCheckEvent& Event) {
  // The loop tests a cancel before each entry; a cancel during a status
  // handler would have failed the header's fetch that now came before it.
  // The check's end comes once every entry is handled, as before.
  if (Event.Event != TNVEvent::Done && Cancelled) return false;
  const std::size_t at = static_cast<std::size_t>(Event.Num) - 1;
  switch (Event.Event) {
    case TNVEvent::KnownMessage:
      MsgNumOut = Event.Num;
      StatusText = FListing[at];
      if (OnKnownMessage) OnKnownMessage(this, StatusText, Event.Num);
      break;
    case TNVEvent::Status:
      StatusText = SRetrievingInformation;
      if (OnStatus) OnStatus(this, StatusText);
      break;
    case TNVEvent::TaskResult: {
      Lines = std::move(Event.Lines);
      // The worker owns the lines only for the event.
      TScopeGuard freeLines([this] { Lines.reset(); });
      MsgNumOut = Event.Num;
      IdOut = FListing[at];
      if (OnTaskResult) OnTaskResult(this, Lines.get(), IdOut, Event.Num);
      FReported.push_back(IdOut);
      break;
    }
    case TNVEvent::Done:
      Known = std::move(FListing);
      FListingStored = true;
      if (OnDone) OnDone(this);
      break;
    default:
      break;
  }
  Reached(Event.Event, Event.Num);
  return true;
}

// ---- Retrieve -------------------------------------------------------------

void TNVThread::Retrieve() {
  Lines = std::make_unique<TNVLines>();
  Status("Retrieving message size...");
  SizeAnswer = 0;
  const std::string id = Task.MessageIds.empty() ? std::string() : Task.MessageIds.front();
  // Without its MessageId nothing tells which message the number names now.
  if (id.empty()) throw Exception("the retrieve names no message");
  const std::int32_t num = NumberOf(Task.MsgNum, id);
  if (num == 0) {
    Gone = true;
    Failing(ekServer, SGone);
    return;
  }
  Task.MsgNum = num;
  Failing(ekServer, SSizeFailed);
  Size = Client->RetrieveMessageSize(Task.MsgNum);
  Failing(ekServer, SRetrieveFailed);
  const std::int32_t limit = SizeLimit;
  if (Size >= 0 && limit >= 0 && Size > limit) {
    SizeAnswer = 0;
    Raise(OnAskSize, Size, SizeAnswer);
    Reached(TNVEvent::AskSize, SizeAnswer);
  }
  Status("Retrieving message...");
  // Any other answer: the size handler has taken the task from the queue.
  if (SizeAnswer != 0 && SizeAnswer != 1) return;
  const bool ok = SizeAnswer == 0 ? Client->RetrieveMessage(Task.MsgNum, *Lines)
                                  : Client->RetrieveTop(Task.MsgNum, *Lines, TopLines);
  if (!ok) Client->RaiseReplyError();
  MsgNumOut = Task.MsgNum;
  TaskResult(Lines.get(), id, Task.MsgNum);
  Lines.reset();
}

// ---- Delete ---------------------------------------------------------------

std::int32_t TNVThread::NumberOf(std::int32_t Num, const std::string& Id) {
  // Numbers belong to one session: a deletion since the task was queued, or
  // another client, may have given the message another number.
  if (!FNumbersListed) {
    TNVLines reply;
    if (Num > 0 && Client->ListUniqueIds(reply, Num) && !reply.empty() &&
        MessageIdOf(reply.front()) == Id)
      return Num;
    // The numbers of one listing hold for the whole session, also after the
    // task's own DELE commands, which only leave their messages out of it.
    // Only the task's messages are kept: a mailbox may list millions.
    const std::unordered_set<std::string_view> wanted(Task.MessageIds.begin(),
                                                      Task.MessageIds.end());
    std::int32_t position = 0;
    const bool listed = Client->ListUniqueIds([&](std::string_view Line) {
      ++position;
      std::string id = MessageIdOf(Line);
      if (!wanted.count(id)) return;
      std::int32_t number = 0;
      const std::string_view::size_type blank = Line.find(' ');
      if (blank == std::string_view::npos || !IdStrToInt(Line.substr(0, blank), number) ||
          number < 1)
        number = position;
      FNumbers.emplace(std::move(id), number);
    });
    if (!listed) Client->RaiseReplyError();
    FNumbersListed = true;
  }
  const auto it = FNumbers.find(Id);
  return it == FNumbers.end() ? 0 : it->second;
}

TNVThread::TRemoval TNVThread::Remove(std::int32_t& Num, const std::string& Id) {
  if (Id.empty()) return TRemoval::Kept;
  const std::int32_t now = NumberOf(Num, Id);
  if (now == 0) return TRemoval::Gone;
  Num = now;
  Client->DeleteMessage(now);
  return TRemoval::Marked;
}

void TNVThread::DeleteOne() {
  const std::string id = Task.MessageIds.empty() ? std::string() : Task.MessageIds.front();
  TRemoval removal = TRemoval::Kept;
  bool usable = true;
  // The result comes in every case, also after a failure here.
  try {
    Status("Removing message...");
    removal = Remove(Task.MsgNum, id);
  } catch (...) {
    usable = IsRefusal(std::current_exception());
    LogFailure("message " + std::to_string(Task.MsgNum) + " not removed", std::current_exception());
  }
  // The session ends before the result: the server renumbers only after
  // QUIT, and later tasks must see that numbering.
  const bool confirmed = EndSessionConfirmed(usable);
  Deleted = removal == TRemoval::Gone || (removal == TRemoval::Marked && confirmed);
  MsgNumOut = Task.MsgNum;
  TaskResult(nullptr, id, Task.MsgNum);
}

void TNVThread::DeleteSeveral() {
  // Each number with its message and what became of it; the results are
  // raised once the session has ended, when it is known whether the marked
  // messages are really gone.
  struct TMark {
    std::int32_t Num;
    std::string Id;
    TRemoval Removal;
  };
  std::vector<TMark> marks;
  bool usable = true;
  for (std::size_t i = Task.ExtraList.size(); i-- > 0;) {
    const std::string entry = Task.ExtraList[i];
    const std::string id = i < Task.MessageIds.size() ? Task.MessageIds[i] : std::string();
    std::int32_t num = 0;
    TRemoval removal = TRemoval::Kept;
    bool failed = false;
    // A failure stops the deletions; the results come all the same.
    try {
      Status("Removing message " + entry + "...");
      num = StrToInt(entry);
      removal = Remove(num, id);
    } catch (...) {
      failed = true;
      usable = IsRefusal(std::current_exception());
      LogFailure("message " + entry + " not removed", std::current_exception());
    }
    marks.push_back({num, id, removal});
    if (failed) break;
  }
  const bool confirmed = EndSessionConfirmed(usable);
  // The final result comes in every case, also after a failed one.
  try {
    for (const TMark& mark : marks) {
      Task.MsgNum = mark.Num;
      MsgNumOut = 0;
      Deleted = mark.Removal == TRemoval::Gone || (mark.Removal == TRemoval::Marked && confirmed);
      TaskResult(nullptr, mark.Id, 0);
    }
  } catch (...) {
    LogFailure("a result handler failed", std::current_exception());
  }
  Task.ExtraList.clear();
  Task.MsgNum = -1;
  MsgNumOut = 1;
  Deleted = false;
  TaskResult(nullptr, std::string(), 1);
}

bool TNVThread::EndSessionConfirmed(bool Usable) {
  // RFC 1939 section 6: messages marked with DELE are removed only when the
  // server answers QUIT with "+OK"; a session that ends otherwise keeps them.
  // A connection left in the middle of a response is dropped without QUIT,
  // so that nothing is removed that the results would report as kept.
  bool confirmed = false;
  if (Usable && Client->IsConnected()) {
    try {
      Client->SendCommand("QUIT", TNVPOP3::kOK);
      confirmed = true;
    } catch (...) {
      LogFailure("removal not confirmed", std::current_exception());
    }
  }
  Client->DropConnection();
  return confirmed;
}
