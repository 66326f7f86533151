// System-wide hot keys: a key combination that reaches the program whichever
// window has the keyboard, delivered as WM_HOTKEY posted to a window handle
// (platform/Messages.h).
//
// On X11 the combination is grabbed on the root window, once for every state
// of Caps Lock and Num Lock (as the server's modifier map places them), and
// grabbed afresh when the keyboard mapping changes. Where the platform offers
// no such thing (Qt's offscreen platform, Wayland) registering fails and
// nothing else happens. Call in the window thread, with the QGuiApplication
// in existence.
#pragma once

#include <cstdint>

#include "platform/Messages.h"

// The hot-key message: WParam is the hot key's id, LParam the modifiers in
// its low word and the virtual key in its high word.
constexpr std::uint32_t WM_HOTKEY = 0x0312;

// Modifier flags of a hot key, combined with "or".
enum : unsigned { MOD_ALT = 0x1, MOD_CONTROL = 0x2, MOD_SHIFT = 0x4, MOD_WIN = 0x8 };

// Registers Modifiers + VirtualKey (a letter 'A'..'Z' or a digit '0'..'9' by
// its upper-case character code) as hot key Id of Wnd. Returns false, and
// registers nothing, when the platform has no hot keys, the key has no key
// code on this keyboard, Wnd already has a hot key Id, or another program
// holds the combination (in any state of the lock keys).
bool RegisterHotKey(HWND Wnd, int Id, unsigned Modifiers, unsigned VirtualKey);

// Releases hot key Id of Wnd; false when there was none.
bool UnregisterHotKey(HWND Wnd, int Id);
