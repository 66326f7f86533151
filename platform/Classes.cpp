#include "platform/Classes.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

struct SyncCall {
  const std::function<void()>* Method = nullptr;
  std::exception_ptr Error;
  bool Taken = false;
  bool Done = false;
};

}  // namespace

struct TThread::State {
  std::mutex Lock;
  std::condition_variable Changed;
  bool Started = false;
  bool Terminated = false;
  bool Finished = false;
  bool Joined = false;
  SyncCall* Sync = nullptr;
  std::exception_ptr Fatal;

  // Runs the waiting synchronised call once, whoever gets to it first: the
  // queued delivery or WaitFor().
  void Deliver() {
    SyncCall* call;
    {
      std::lock_guard<std::mutex> guard(Lock);
      if (Sync == nullptr || Sync->Taken) return;
      call = Sync;
      call->Taken = true;
    }
    std::exception_ptr error;
    try {
      (*call->Method)();
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard<std::mutex> guard(Lock);
    call->Error = error;
    call->Done = true;
    Changed.notify_all();
  }
};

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
  if (IsWindowThread()) {
    Method();
    return;
  }
  SyncCall call;
  call.Method = &Method;
  std::shared_ptr<State> state = FState;
  {
    std::lock_guard<std::mutex> guard(state->Lock);
    state->Sync = &call;
    state->Changed.notify_all();
  }
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(
        app, [state] { state->Deliver(); }, Qt::QueuedConnection);
  std::unique_lock<std::mutex> lock(state->Lock);
  state->Changed.wait(lock, [&] { return call.Done; });
  state->Sync = nullptr;
  lock.unlock();
  if (call.Error) std::rethrow_exception(call.Error);
}

void TThread::Sleep(int Ms) {
  std::unique_lock<std::mutex> lock(FState->Lock);
  FState->Changed.wait_for(lock, std::chrono::milliseconds(Ms),
                           [this] { return FState->Terminated; });
}
