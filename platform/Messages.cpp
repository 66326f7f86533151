/*
 * Maps window handles to handlers in one mutex-guarded registry. PostMessage checks the handle and
 * queues a closure for the window thread; Dispatch looks the handle up again when the closure
 * runs, so a window freed in between gets nothing. Handlers and the exception hook run with the
 * mutex released, which lets them post messages and allocate or free windows.
 */
#include "platform/Messages.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/Classes.h"
#include "platform/Log.h"

namespace {

struct Registry {
  std::mutex Lock;
  std::unordered_map<HWND, std::shared_ptr<TWndMethod>> Windows;
  HWND Last = 0;
  std::function<void(std::exception_ptr)> OnException;
};

Registry& Windows() {
  static Registry registry;
  return registry;
}

void Dispatch(HWND Wnd, TMessage Message) {
  Registry& reg = Windows();
  std::shared_ptr<TWndMethod> method;
  std::function<void(std::exception_ptr)> onException;
  {
    std::lock_guard<std::mutex> guard(reg.Lock);
    auto it = reg.Windows.find(Wnd);
    if (it == reg.Windows.end()) return;
    method = it->second;
    // Copied under the lock, so replacing the hook during a dispatch cannot destroy the one in
    // use.
    onException = reg.OnException;
  }
  try {
    (*method)(Message);
  } catch (...) {
    if (onException) {
      onException(std::current_exception());
    } else {
      LogLine("window message " + std::to_string(Message.Msg) + ": " +
              DescribeException(std::current_exception()));
    }
  }
}

}  // namespace

HWND AllocateHWnd(TWndMethod Method) {
  Registry& reg = Windows();
  std::lock_guard<std::mutex> guard(reg.Lock);
  // Counting starts from 0 and increments first, so the first handle is 1.
  HWND wnd = ++reg.Last;
  reg.Windows.emplace(wnd, std::make_shared<TWndMethod>(std::move(Method)));
  return wnd;
}

void DeallocateHWnd(HWND Wnd) {
  Registry& reg = Windows();
  // Declared before the guard and so destroyed after the unlock: destructors of what the handler
  // captured may call back into the registry without deadlock.
  std::shared_ptr<TWndMethod> gone;
  std::lock_guard<std::mutex> guard(reg.Lock);
  auto it = reg.Windows.find(Wnd);
  if (it == reg.Windows.end()) return;
  // The handler may be running right now (a window freeing itself from its
  // own handler); the dispatch holds its own reference.
  gone = std::move(it->second);
  reg.Windows.erase(it);
}

bool IsWindow(HWND Wnd) {
  Registry& reg = Windows();
  std::lock_guard<std::mutex> guard(reg.Lock);
  return reg.Windows.count(Wnd) != 0;
}

bool PostMessage(HWND Wnd, std::uint32_t Msg, WPARAM WParam, LPARAM LParam) {
  if (!IsWindow(Wnd)) return false;
  TMessage message{Msg, WParam, LParam};
  return RunInWindowThread([Wnd, message] { Dispatch(Wnd, message); });
}

void SetMessageExceptionHandler(std::function<void(std::exception_ptr)> Handler) {
  Registry& reg = Windows();
  std::lock_guard<std::mutex> guard(reg.Lock);
  reg.OnException = std::move(Handler);
}
