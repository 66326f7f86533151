// What the Qt tests on a private X server (XServer) share: starting the
// server for the test program, and a connection of the test's own to it for
// what the X tools do not show (atoms, window properties, the work area,
// where a window really is).
//
//   int main(int argc, char** argv) {
//     XServer server;
//     if (!StartXServerForQt(server)) return 1;
//     QApplication app(argc, argv);
//     ...
//   }
//   int main(int argc, char** argv) {   // the test class needs only the server
//     return RunQtTestOnXServer<MyX11Test>(argc, argv, TheServer);
//   }
//   XDesktop d(server.display());
//   QCOMPARE(d.workArea(), QRect(0, 24, 1024, 744));
#pragma once

#include <xcb/xcb.h>

#include <QApplication>
#include <QRect>
#include <QTest>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/XServer.h"

// Starts server and points the Qt application that the caller creates next
// at it (DISPLAY, the xcb platform). When the server cannot start, writes
// why to stderr and returns false: the test program then fails, since a
// test that needs a desktop never skips.
bool StartXServerForQt(XServer& server, const XServer::Options& options = {});

// The main of a Qt test class that needs nothing but the server: gives the
// program a runtime folder of its own, starts the server (as above), points
// `current` at it and runs the test in a QApplication. Returns main's exit
// code.
template <typename Test>
int RunQtTestOnXServer(int argc, char** argv, XServer*& current) {
  const PrivateRuntimeDir runtime;
  XServer server;
  if (!StartXServerForQt(server)) return 1;
  current = &server;
  QApplication app(argc, argv);
  Test test;
  return QTest::qExec(&test, argc, argv);
}

class XDesktop {
 public:
  // Connects to the X server of display (":3"). Raises std::runtime_error
  // when it cannot.
  explicit XDesktop(const std::string& display);
  ~XDesktop();
  XDesktop(const XDesktop&) = delete;
  XDesktop& operator=(const XDesktop&) = delete;

  xcb_connection_t* connection() const { return FConnection; }
  xcb_window_t root() const { return FRoot; }

  // The atom of name, made when the server has none yet.
  xcb_atom_t atom(const char* name) const;
  // A property of 32-bit values (CARDINAL, WINDOW, ATOM) of window, read as
  // type; empty when the window has none of that type.
  std::vector<std::uint32_t> property(xcb_window_t window, const char* name,
                                      xcb_atom_t type = XCB_ATOM_CARDINAL) const;
  // The root window's _NET_WORKAREA (its first desktop); empty when unset.
  QRect workArea() const;
  // The window the window manager names active; 0 for none.
  xcb_window_t activeWindow() const;
  // Where window is on the screen, as the server has it; empty when gone.
  QRect geometry(xcb_window_t window) const;

 private:
  xcb_connection_t* FConnection = nullptr;
  xcb_window_t FRoot = 0;
};
