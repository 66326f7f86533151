// Window handles and posted window messages.
//
// A window registers a handler under a handle; any thread may post a message
// to that handle, and the handler receives it later in the window thread (Qt's
// main thread), from whatever event loop runs there, nested loops included.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>

// 0 is never a window.
using HWND = std::uintptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;

constexpr std::uint32_t WM_NULL = 0x0000;
constexpr std::uint32_t WM_USER = 0x0400;

struct TMessage {
  std::uint32_t Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
};

using TWndMethod = std::function<void(TMessage& Message)>;

// Registers Method under a new handle. Handles are never reused, so a message
// posted to a window that is gone cannot reach a later one. Call in the window
// thread.
HWND AllocateHWnd(TWndMethod Method);
// Unregisters the handle; messages still on their way to it are dropped.
void DeallocateHWnd(HWND Wnd);
// True while the handle is registered.
bool IsWindow(HWND Wnd);
// Queues the message for Wnd and returns at once, from any thread. Returns
// false (and queues nothing) when Wnd is not registered or no application
// object exists.
bool PostMessage(HWND Wnd, std::uint32_t Msg, WPARAM WParam, LPARAM LParam);

// Receives an exception that a window's handler let escape; without one its
// type and message are written to the log (LogLine). Escaping into Qt's event
// loop is never allowed.
void SetMessageExceptionHandler(std::function<void(std::exception_ptr)> Handler);
