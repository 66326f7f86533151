// A guard that keeps an auto-hidden bar from sliding out of view while it
// changes, for the bar's own source files (bar/FMain*.cpp); no other unit
// includes this header.
#pragma once

#include <cstdint>

#include "bar/FMain.h"

// Holds the AppBar's Stick while a command or handler changes what the bar
// shows, also when it ends by an exception.
class StickGuard {
 public:
  explicit StickGuard(TfrmMain& Bar) : FBar(Bar) { FBar.Stick = true; }
  ~StickGuard() { FBar.Stick = false; }
  StickGuard(const StickGuard&) = delete;
  StickGuard& operator=(const StickGuard&) = delete;

 private:
  TfrmMain& FBar;
};

