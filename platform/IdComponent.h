// Base of the network components: progress counting reported through OnWork.
#pragma once

#include <cstdint>
#include <functional>

enum TWorkMode { wmRead, wmWrite };

class TIdComponent;

// Sender, the direction, and the bytes counted since the outermost BeginWork
// of that direction.
using TWorkEvent =
    std::function<void(TIdComponent* Sender, TWorkMode AWorkMode, int64_t AWorkCount)>;

class TIdComponent {
 public:
  TIdComponent() = default;
  virtual ~TIdComponent() = default;
  TIdComponent(const TIdComponent&) = delete;
  TIdComponent& operator=(const TIdComponent&) = delete;

  TWorkEvent OnWork;

  // Units of work nest; the position restarts at 0 when the outermost one
  // begins.
  void BeginWork(TWorkMode AWorkMode) {
    Work& w = FWork[AWorkMode];
    if (++w.Level == 1) w.Position = 0;
  }
  void EndWork(TWorkMode AWorkMode) {
    Work& w = FWork[AWorkMode];
    if (w.Level > 0) --w.Level;
  }
  // Counts ACount bytes of work; outside any unit of work it does nothing.
  void DoWork(TWorkMode AWorkMode, int64_t ACount) {
    Work& w = FWork[AWorkMode];
    if (w.Level <= 0) return;
    w.Position += ACount;
    if (OnWork) OnWork(this, AWorkMode, w.Position);
  }

 private:
  struct Work {
    int Level = 0;
    int64_t Position = 0;
  };
  Work FWork[2];
};
