#include "platform/Classes.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

// How long a waiting thread watches for the end of its hand-off before it
// sleeps: most hand-offs end within a few tens of microseconds, and waking a
// sleeping thread costs as much again.
constexpr auto kSpin = std::chrono::microseconds(50);

// One hand-off: the calls First to End - 1 of a run.
struct SyncCall {
  const std::function<bool(std::size_t)>* Call = nullptr;
  std::size_t First = 0;
  std::size_t End = 0;
  // Written by the delivering thread before it sets Done.
  std::size_t Next = 0;  // the first call that did not run
  bool Stopped = false;  // a call returned false
  std::exception_ptr Error;
  bool Taken = false;  // guarded by State::Lock
  std::atomic<bool> Done{false};
};

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

}  // namespace

struct TThread::State {
  std::mutex Lock;
  std::condition_variable Changed;
  bool Started = false;
  bool Terminated = false;
  bool Woken = false;
  bool Finished = false;
  bool Joined = false;
  SyncCall* Sync = nullptr;
  std::exception_ptr Fatal;

  // Runs the waiting hand-off once, whoever gets to it first: the queued
  // delivery or WaitFor(). A delivery queued for a hand-off that has already
  // been run finds nothing (or the next hand-off, which it runs early).
  void Deliver() {
    SyncCall* call;
    {
      std::lock_guard<std::mutex> guard(Lock);
      if (Sync == nullptr || Sync->Taken) return;
      call = Sync;
      call->Taken = true;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kMaxBatchMs);
    std::size_t i = call->First;
    bool stopped = false;
    std::exception_ptr error;
    try {
      while (i < call->End) {
        if (!(*call->Call)(i)) {
          stopped = true;
          break;
        }
        ++i;
        if (Clock::now() >= deadline) break;
      }
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard<std::mutex> guard(Lock);
    call->Next = i;
    call->Stopped = stopped;
    // Moved: the waiting thread holds the only reference, and frees the
    // exception itself.
    call->Error = std::move(error);
    Sync = nullptr;
    // The waiting thread may return (and free the call) as soon as it sees
    // this; nothing here touches the call afterwards.
    call->Done.store(true, std::memory_order_release);
    Changed.notify_all();
  }
};

namespace {

struct WindowQueue {
  std::mutex Lock;
  std::deque<std::function<void()>> Tasks;
};

WindowQueue& Queued() {
  static WindowQueue queue;
  return queue;
}

// Each queued task has one call of this posted for it; calls run in the
// order posted, so each takes the oldest task.
void RunNextQueued() {
  std::function<void()> task;
  {
    WindowQueue& queue = Queued();
    std::lock_guard<std::mutex> guard(queue.Lock);
    if (queue.Tasks.empty()) return;
    task = std::move(queue.Tasks.front());
    queue.Tasks.pop_front();
  }
  task();
}

}  // namespace

bool RunInWindowThread(std::function<void()> Task) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return false;
  WindowQueue& queue = Queued();
  // The lock is held while Qt queues the wake-up, whose call carries no data
  // of ours. The window thread thus takes the task only after Qt's wake-up
  // object is complete, and Qt always frees that object in the window thread
  // (its reference counts are invisible to ThreadSanitizer).
  std::lock_guard<std::mutex> guard(queue.Lock);
  queue.Tasks.push_back(std::move(Task));
  QMetaObject::invokeMethod(app, &RunNextQueued, Qt::QueuedConnection);
  return true;
}

bool IsWindowThread() {
  if (QCoreApplication* app = QCoreApplication::instance())
    return QThread::currentThread() == app->thread();
  static const std::thread::id first = std::this_thread::get_id();
  return std::this_thread::get_id() == first;
}

TThread::TThread() : FState(std::make_shared<State>()) {}

TThread::~TThread() {
  Terminate();
  WaitFor();
}

void TThread::Start() {
  std::lock_guard<std::mutex> guard(FState->Lock);
  if (FState->Started) return;
  FState->Started = true;
  FThread = std::thread([this] { Run(); });
}

void TThread::Run() {
  std::exception_ptr fatal;
  try {
    Execute();
  } catch (...) {
    fatal = std::current_exception();
  }
  std::lock_guard<std::mutex> guard(FState->Lock);
  FState->Fatal = fatal;
  FState->Finished = true;
  FState->Changed.notify_all();
}

void TThread::Terminate() {
  std::lock_guard<std::mutex> guard(FState->Lock);
  FState->Terminated = true;
  FState->Changed.notify_all();
}

bool TThread::Terminated() const {
  std::lock_guard<std::mutex> guard(FState->Lock);
  return FState->Terminated;
}

bool TThread::Started() const {
  std::lock_guard<std::mutex> guard(FState->Lock);
  return FState->Started;
}

std::exception_ptr TThread::FatalException() const {
  std::lock_guard<std::mutex> guard(FState->Lock);
  return FState->Fatal;
}

void TThread::WaitFor() {
  if (FThread.get_id() == std::this_thread::get_id()) return;
  const bool deliver = IsWindowThread();
  std::unique_lock<std::mutex> lock(FState->Lock);
  if (!FState->Started || FState->Joined) return;
  while (!FState->Finished) {
    if (deliver && FState->Sync != nullptr && !FState->Sync->Taken) {
      lock.unlock();
      FState->Deliver();
      lock.lock();
      continue;
    }
    FState->Changed.wait(lock);
  }
  FState->Joined = true;
  lock.unlock();
  FThread.join();
}

void TThread::Synchronize(const std::function<void()>& Method) {
  SynchronizeEach(1, [&Method](std::size_t) {
    Method();
    return true;
  });
}

std::size_t TThread::SynchronizeEach(std::size_t Count,
                                     const std::function<bool(std::size_t)>& Call) {
  if (IsWindowThread()) {
    for (std::size_t i = 0; i < Count; ++i)
      if (!Call(i)) return i;
    return Count;
  }
  std::shared_ptr<State> state = FState;
  std::size_t next = 0;
  while (next < Count) {
    SyncCall call;
    call.Call = &Call;
    call.First = next;
    call.End = next + std::min(Count - next, kMaxBatchCalls);
    {
      std::lock_guard<std::mutex> guard(state->Lock);
      state->Sync = &call;
      state->Changed.notify_all();
    }
    RunInWindowThread([state] { state->Deliver(); });
    const Clock::time_point spinEnd = Clock::now() + kSpin;
    while (!call.Done.load(std::memory_order_acquire) && Clock::now() < spinEnd) Pause();
    if (!call.Done.load(std::memory_order_acquire)) {
      std::unique_lock<std::mutex> lock(state->Lock);
      state->Changed.wait(lock, [&] { return call.Done.load(std::memory_order_acquire); });
    }
    if (call.Error) std::rethrow_exception(call.Error);
    if (call.Stopped) return call.Next;
    next = call.Next;
  }
  return Count;
}

void TThread::Wake() {
  std::lock_guard<std::mutex> guard(FState->Lock);
  FState->Woken = true;
  FState->Changed.notify_all();
}

void TThread::Sleep(int Ms) {
  std::unique_lock<std::mutex> lock(FState->Lock);
  FState->Changed.wait_for(lock, std::chrono::milliseconds(Ms),
                           [this] { return FState->Terminated || FState->Woken; });
  FState->Woken = false;
}

void RunBesideWindowLoop(const std::function<void()>& Job, const std::function<void()>& OnTurn) {
  if (!QCoreApplication::instance() || !IsWindowThread()) {
    Job();
    return;
  }
  std::atomic<bool> done{false};
  std::exception_ptr error;
  std::thread helper([&] {
    try {
      Job();
    } catch (...) {
      error = std::current_exception();
    }
    done.store(true, std::memory_order_release);
  });
  {
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
      if (OnTurn) OnTurn();
      if (done.load(std::memory_order_acquire)) loop.quit();
    });
    tick.start();
    // Input waits for the end, so no command starts in the middle of the
    // work that runs beside it. The loop also ends when the application
    // leaves its loops; then the job is waited for here.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  helper.join();
  if (error) std::rethrow_exception(error);
}
