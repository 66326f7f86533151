// Bringing a top-level window in front of the user.
#pragma once

class QWidget;

// Restores `window` (its top-level window) when minimised, raises it and asks
// for it to become the active window; on X11 the request also goes to the
// window manager as if it came from a pager, which window managers grant even
// when another program has the user's attention. A window that is already
// active is otherwise left alone. Waits a short while for the activation to
// arrive (events other than user input run meanwhile) and returns whether
// the window is active afterwards. False for a null window.
bool BringWindowToForeground(QWidget* window);

// What a command that opens a window does with it (a row opened in the
// reader, the tasks window from the error sign): shows `window` (its
// top-level window), restored when minimised, raises it and asks for it to
// become the active window, with the same request to the window manager as
// above. Returns at once; the activation arrives with the window loop.
void ShowInFront(QWidget* window);

// The engine's name for the same call (declared also in mail/UGlobal.h, which
// cannot include this header): BringWindowToForeground(window).
bool ForceForegroundWindow(QWidget* window);
