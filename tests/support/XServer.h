// A private X server for tests that need a real desktop: Xvfb on a display
// number it picks itself (-displayfd), with openbox as its window manager
// unless told otherwise, and the X tools (xdotool, xprop, ImageMagick's
// import) run against it. Several instances may run at once.
//
//   XServer x;
//   x.start();                                  // raises when it cannot run
//   ... start the program under test with DISPLAY=x.display() ...
//   XServer::Window box = x.waitForWindow(pid, "^Error$", 30000);
//   x.xdotool({"windowactivate", "--sync", std::to_string(box)});
//   x.xdotool({"key", "Return"});
//   x.screenshot("/tmp/screen.png");
//   x.stop();                                   // also done by the destructor
//
// Needs the packages xvfb and openbox, and for the tools xdotool, x11-utils
// and imagemagick; start() raises, never skips, without them. The server and
// its window manager are children of the thread that calls start(), stopped
// by their pids, and end with that thread should it end first.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/TempDir.h"

class XServer {
 public:
  // An X window id.
  using Window = unsigned long;

  struct Options {
    int width = 1024;
    int height = 768;
    // openbox, an EWMH window manager that honours docks and struts; false
    // for a test that brings its own window manager.
    bool windowManager = true;
  };

  // Starts nothing.
  XServer();
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // Starts Xvfb and waits until it accepts connections, then the window
  // manager and waits until it manages the screen. Raises std::runtime_error
  // with the server's and the manager's output when either cannot be started.
  void start(const Options& options);
  void start() { start(Options()); }
  // Stops the window manager, then the server, and waits for both to end.
  void stop();
  bool running() const { return FServerPid > 0; }

  // The DISPLAY value of the server (":3"); empty before start().
  const std::string& display() const { return FDisplay; }

  // What a tool run against the server gave: its exit code (-1 when it could
  // not be started, was killed or ran out of time) and its output.
  struct Output {
    int exitCode = -1;
    std::string out;
    std::string err;
  };
  // Runs a program (found on PATH) with DISPLAY set to this server and waits
  // for it at most timeoutMs, after which it is killed.
  Output run(const std::vector<std::string>& argv, int timeoutMs = 10000) const;
  Output xdotool(const std::vector<std::string>& args) const;
  Output xprop(const std::vector<std::string>& args) const;

  // The visible top-level windows of a process (by _NET_WM_PID) whose title
  // matches nameRegex (an extended regular expression; empty: any title), in
  // no particular order.
  std::vector<Window> windowsOf(pid_t pid, const std::string& nameRegex = "") const;
  // Waits at most timeoutMs until the process shows such a window and
  // returns it; 0 when none came.
  Window waitForWindow(pid_t pid, const std::string& nameRegex, int timeoutMs) const;
  // A window's title; empty when it has none or is gone.
  std::string windowName(Window window) const;
  // The managed windows from the bottom to the top of the stack, as the
  // window manager reports them (_NET_CLIENT_LIST_STACKING).
  std::vector<Window> stacking() const;

  // Writes a picture of the whole screen to file (its extension picks the
  // format: .png); returns whether it was written.
  bool screenshot(const std::string& file) const;

 private:
  void startOnce(const Options& options);
  void startWindowManager();
  std::string logs() const;

  TempDir FDir;
  std::string FDisplay;
  pid_t FServerPid = -1;
  pid_t FManagerPid = -1;
};
