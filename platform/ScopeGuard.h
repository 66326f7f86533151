// Runs a piece of clean-up when the scope it guards ends, however it ends.
#pragma once

#include <utility>

// Used where a clean-up must also run when an exception passes through:
//   TScopeGuard restore([&] { parsed->OnProgress = nullptr; });
// Dismiss() keeps the clean-up from running (the work succeeded and the state
// is meant to stay). The clean-up must not throw.
template <typename F>
class TScopeGuard {
 public:
  explicit TScopeGuard(F Action) : FAction(std::move(Action)) {}
  TScopeGuard(const TScopeGuard&) = delete;
  TScopeGuard& operator=(const TScopeGuard&) = delete;
  ~TScopeGuard() {
    if (FArmed) FAction();
  }

  void Dismiss() noexcept { FArmed = false; }

 private:
  F FAction;
  bool FArmed = true;
};
