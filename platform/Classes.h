// Threads with a synchronised call into the window thread (Qt's main thread).
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <thread>

// A worker thread. It is created suspended and runs Execute() once Start() is
// called. Terminate() only asks: Execute() polls Terminated() and returns by
// itself.
//
// A class derived from TThread must stop the thread in its own destructor
// (Terminate(); WaitFor();) before it frees anything Execute() uses; the base
// destructor does the same again, for threads that were never started or
// have already returned.
class TThread {
 public:
  // Limits of one hand-off of SynchronizeEach().
  static constexpr std::size_t kMaxBatchCalls = 1024;
  static constexpr int kMaxBatchMs = 4;

  TThread();
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Runs Execute() in a new thread. Only the first call has an effect.
  void Start();
  // Sets the terminate request and wakes a Sleep() of the thread.
  void Terminate();
  // Ends the thread's current Sleep() early, or its next one when it is not
  // sleeping: there is work for it now.
  void Wake();
  bool Terminated() const;
  // True once Start() has been called.
  bool Started() const;
  // Waits until Execute() has returned; returns at once when the thread was
  // never started. Called in the window thread, it runs the thread's
  // synchronised calls while it waits, so that a thread that waits in
  // Synchronize() can still reach its end.
  void WaitFor();
  // The exception that escaped Execute(), if any (the thread then ended).
  std::exception_ptr FatalException() const;

 protected:
  virtual void Execute() = 0;
  // Runs Method in the window thread and waits for it. An exception raised
  // by Method is raised again here. The call is delivered by the window
  // thread's event loop, also a nested one (modal dialog, menu, message box)
  // and processEvents(); WaitFor() delivers it as well. Called in the window
  // thread itself, Method runs at once.
  void Synchronize(const std::function<void()>& Method);
  // Runs Call(0), Call(1), ..., Call(Count - 1) in the window thread, in that
  // order, each as Synchronize() would run it, while this thread waits for
  // all of them: the calls go over in one hand-off (one wake-up of each
  // thread) instead of one each. A call returns false when it must not run
  // (for example after a cancel); the run ends there. An exception raised by
  // a call ends the run at that call and is raised again here, as from
  // Synchronize(). Returns the number of calls that returned true.
  //
  // A hand-off carries at most kMaxBatchCalls calls and keeps the window
  // thread at most about kMaxBatchMs milliseconds; the rest follows in the
  // next hand-off, so the window thread handles its other events (input,
  // painting, timers) in between. No other event of the window thread runs
  // between two calls of one hand-off (only inside a call that runs an event
  // loop of its own, such as a message box).
  std::size_t SynchronizeEach(std::size_t Count, const std::function<bool(std::size_t)>& Call);
  // Sleeps Ms milliseconds, or less when Terminate() or Wake() is called
  // meanwhile.
  void Sleep(int Ms);

 private:
  // Shared with the queued deliveries, which may outlive the thread object.
  struct State;
  void Run();

  std::shared_ptr<State> FState;
  std::thread FThread;
};

// True when called in the window thread (the thread of the Qt application
// object; without one, the thread that first asked).
bool IsWindowThread();

// Queues Task to run in the window thread, from whatever event loop runs
// there (nested ones too), after the tasks queued before it. Callable from
// any thread; returns false (and queues nothing) without an application
// object. Task must not raise.
bool RunInWindowThread(std::function<void()> Task);

// Runs Job on a thread of its own while the window thread goes on turning
// its event loop for everything but user input (painting, timers, queued
// calls), so that long work leaves the windows alive; OnTurn, when given,
// runs in the window thread every few milliseconds meanwhile (a progress
// bar) and must not raise. Returns once Job has ended and raises again what
// Job raised. Job must not touch what the window thread may use meanwhile.
// Called outside the window thread, or without an application object, it
// runs Job there and then.
void RunBesideWindowLoop(const std::function<void()>& Job,
                         const std::function<void()>& OnTurn = {});
