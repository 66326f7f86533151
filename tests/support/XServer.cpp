/*
 * Runs Xvfb and, on request, openbox as child processes, and runs X command line tools against
 * them. start() retries startOnce(), which learns the display number from a pipe and stores it in
 * FDisplay before the window manager or a tool can use it. The window queries and screenshots go
 * through run(), which collects a tool's output, and their answers are parsed from that text. The
 * two stored pids decide what stop() has to end, and -1 means there is no such process.
 */
#include "tests/support/XServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/TempDir.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Starting takes well under a second here; a loaded CI machine gets time.
constexpr int kStartTimeoutMs = 30000;
constexpr int kStopTimeoutMs = 10000;

// The environment of this process with DISPLAY replaced (or removed when
// display is empty).
std::vector<std::string> EnvironmentFor(const std::string& display) {
  std::vector<std::string> env;
  // The comparison includes the equals sign, so a variable whose name merely begins with DISPLAY
  // is kept.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
  if (!display.empty()) env.push_back("DISPLAY=" + display);
  return env;
}

// The result points into the strings, so they must outlive it and stay unchanged. The closing null
// pointer is what execvpe() needs to find the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (auto& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

// Starts argv[0] (looked up on PATH) with its output going to outFd and
// errFd. Everything the child needs is prepared before fork(): the child of
// a threaded process may only make system calls.
pid_t Spawn(std::vector<std::string> argv, std::vector<std::string> env, int outFd, int errFd,
            bool dieWithParent) {
  std::vector<char*> args = Pointers(argv);
  std::vector<char*> envp = Pointers(env);
  const pid_t pid = fork();
  // The parent leaves here, with the child's pid or with -1 when fork() failed. Everything below
  // runs in the child.
  if (pid != 0) return pid;
  // The signal setting stays in force across execvpe(), so the program started here also ends when
  // the thread that forked it does.
  if (dieWithParent) prctl(PR_SET_PDEATHSIG, SIGTERM);
  // dup2() copies do not inherit O_CLOEXEC, so streams 1 and 2 stay open in the new program while
  // the original descriptors close. A negative descriptor leaves the inherited stream in place.
  if (outFd >= 0) dup2(outFd, 1);
  if (errFd >= 0) dup2(errFd, 2);
  const int null = open("/dev/null", O_RDONLY);
  dup2(null, 0);
  execvpe(args[0], args.data(), envp.data());
  // Reached only when the program could not be executed. _exit() skips the exit handlers and the
  // buffered output copied from the parent.
  _exit(127);
}

// Ends a child: SIGTERM, then SIGKILL when it does not go in time.
void Terminate(pid_t& pid) {
  // kill() with 0 or -1 would signal a whole group of processes. The check also makes a repeated
  // stop() harmless.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::milliseconds(kStopTimeoutMs);
  // waitpid() with WNOHANG returns 0 while the child still runs and collects it once it has ended,
  // so no zombie is left.
  while (waitpid(pid, nullptr, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Resets the caller's variable, which is how running() turns false after stop().
  pid = -1;
}

bool Exited(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == pid;
}

// Window ids as xdotool (decimal) and xprop (0x hex) print them.
std::vector<XServer::Window> WindowIds(const std::string& text) {
  std::vector<XServer::Window> ids;
  std::string token;
  std::istringstream in(text);
  while (in >> token) {
    if (!token.empty() && token.back() == ',') token.pop_back();
    char* end = nullptr;
    // Base 0 accepts both notations: "0x1400003, 0x1600007" gives 20971523 and 23068679. Words
    // that are not numbers as a whole, and the id 0, are passed over.
    const unsigned long id = std::strtoul(token.c_str(), &end, 0);
    if (end && *end == '\0' && !token.empty() && id != 0) ids.push_back(id);
  }
  return ids;
}

}  // namespace

XServer::XServer() = default;

XServer::~XServer() {
  stop();
}

void XServer::start(const Options& options) {
  // A server that is already running is kept as it is, and options has no effect.
  if (running()) return;
  // Servers started side by side by parallel tests sometimes race for one
  // display number, and the loser is left without a usable display; a fresh
  // start picks another.
  constexpr int kAttempts = 3;
  for (int attempt = 1;; ++attempt) {
    try {
      startOnce(options);
      return;
    } catch (const std::runtime_error&) {
      // Clears the pids and the display, so that the next attempt starts from nothing and a final
      // failure leaves running() false.
      stop();
      if (attempt == kAttempts) throw;
    }
  }
}

void XServer::startOnce(const Options& options) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0)
    throw std::runtime_error(std::string("XServer: pipe: ") + std::strerror(errno));
  // Each attempt truncates the log, so an error shows the output of its own attempt. When the file
  // cannot be opened, Spawn() gets -1 and the server keeps the inherited stderr.
  const int log =
      open(FDir.file("xvfb.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const std::string screen =
      std::to_string(options.width) + "x" + std::to_string(options.height) + "x24";
  // The display number comes on the pipe, which is the server's standard
  // output, once it accepts connections.
  FServerPid = Spawn({"Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"},
                     EnvironmentFor(""), pipeFds[1], log, true);
  // With the parent's copy of the write end closed, read() meets the end of the pipe when Xvfb
  // exits early, instead of waiting for the deadline.
  close(pipeFds[1]);
  if (log >= 0) close(log);
  if (FServerPid < 0) {
    close(pipeFds[0]);
    throw std::runtime_error(std::string("XServer: fork: ") + std::strerror(errno));
  }
  std::string number;
  const auto deadline = Clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  pollfd readable{pipeFds[0], POLLIN, 0};
  char c = 0;
  // Collects the digits up to the newline: "7\n" leaves "7", which becomes display ":7". A timeout
  // or the end of the pipe also ends the loop.
  while (Clock::now() < deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (poll(&readable, 1, static_cast<int>(left)) != 1 || read(pipeFds[0], &c, 1) != 1 ||
        c == '\n')
      break;
    number += c;
  }
  close(pipeFds[0]);
  if (number.empty()) {
    const std::string why = logs();
    Terminate(FServerPid);
    throw std::runtime_error("XServer: Xvfb did not start (is the package xvfb installed?)\n" +
                             why);
  }
  // Must be set before the window manager starts, since openbox and the xprop calls that watch it
  // take DISPLAY from here.
  FDisplay = ":" + number;
  if (options.windowManager) startWindowManager();
}

void XServer::startWindowManager() {
  const int log =
      open(FDir.file("openbox.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  FManagerPid = Spawn({"openbox", "--sm-disable"}, EnvironmentFor(FDisplay), log, log, true);
  if (log >= 0) close(log);
  // openbox names itself on the root window (the EWMH check window) before
  // it has set up the screen; the work area comes last.
  const auto deadline = Clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  while (Clock::now() < deadline) {
    // Stops waiting as soon as openbox has ended, for example because it is not installed, rather
    // than after the full 30 seconds.
    if (FManagerPid < 0 || Exited(FManagerPid)) break;
    // xprop prints the "#" and the type in brackets only for a property that is set, so both texts
    // together show that both properties exist.
    const std::string root = xprop({"-root", "_NET_SUPPORTING_WM_CHECK", "_NET_WORKAREA"}).out;
    if (root.find("window id #") != std::string::npos &&
        root.find("_NET_WORKAREA(CARDINAL)") != std::string::npos)
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::string why = logs();
  stop();
  throw std::runtime_error(
      "XServer: openbox did not manage the screen (is the package openbox installed?)\n" + why);
}

void XServer::stop() {
  // The manager is a client of the server, so it ends first, while its display still exists.
  Terminate(FManagerPid);
  Terminate(FServerPid);
  FDisplay.clear();
}

std::string XServer::logs() const {
  std::string text;
  for (const char* name : {"xvfb.log", "openbox.log"}) {
    // A log that cannot be read is left out, because this text goes into an error message and must
    // not raise an error of its own.
    try {
      const std::string log = ReadFileBytes(FDir.file(name));
      if (!log.empty()) text += std::string(name) + ":\n" + log;
    } catch (const std::exception&) {
    }
  }
  return text;
}

XServer::Output XServer::run(const std::vector<std::string>& argv, int timeoutMs) const {
  // exitCode starts at -1, so each early return below reports a failure.
  Output result;
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return result;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return result;
  }
  pid_t pid = Spawn(argv, EnvironmentFor(FDisplay), out[1], err[1], false);
  // The write ends must be closed here too, or the pipes would never report their end while this
  // process holds them.
  close(out[1]);
  close(err[1]);
  if (pid < 0) {
    close(out[0]);
    close(err[0]);
    return result;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // Both pipes are drained in one loop. Reading one to its end first could block the tool on the
  // other once that pipe is full.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int remaining = 2;
  bool late = false;
  while (remaining > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || poll(fds, 2, static_cast<int>(left)) <= 0) {
      late = true;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A closed pipe is marked with fd -1, which poll() ignores. A hangup still leads to read(),
      // since data may be left in the pipe.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --remaining;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  if (late) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  // A tool that was ended by a signal or ran out of time keeps the -1.
  if (!late && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

XServer::Output XServer::xdotool(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv);
}

XServer::Output XServer::xprop(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"xprop"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv);
}

std::vector<XServer::Window> XServer::windowsOf(pid_t pid, const std::string& nameRegex) const {
  // --all: every condition must hold (xdotool's default is any of them).
  std::vector<std::string> args{"search", "--all", "--onlyvisible", "--pid", std::to_string(pid)};
  if (!nameRegex.empty()) {
    args.push_back("--name");
    args.push_back(nameRegex);
  }
  // xdotool's exit code is 1 when nothing matched: no error here.
  return WindowIds(xdotool(args).out);
}

XServer::Window XServer::waitForWindow(pid_t pid, const std::string& nameRegex,
                                       int timeoutMs) const {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // Looks at least once, even with a timeout of 0. When several windows match, the first one
  // listed is returned.
  do {
    const auto found = windowsOf(pid, nameRegex);
    if (!found.empty()) return found.front();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (Clock::now() < deadline);
  return 0;
}

std::string XServer::windowName(Window window) const {
  Output o = xdotool({"getwindowname", std::to_string(window)});
  if (o.exitCode != 0) return {};
  if (!o.out.empty() && o.out.back() == '\n') o.out.pop_back();
  return o.out;
}

std::vector<XServer::Window> XServer::stacking() const {
  const Output o = xprop({"-root", "_NET_CLIENT_LIST_STACKING"});
  // The ids follow the "#", as in "window id # 0x1400003, 0x1600007". Without it the property is
  // not set and the list is empty.
  const auto hash = o.out.find('#');
  return hash == std::string::npos ? std::vector<Window>() : WindowIds(o.out.substr(hash + 1));
}

bool XServer::screenshot(const std::string& file) const {
  // Gives import 30 seconds instead of the default 10 of run().
  return run({"import", "-window", "root", file}, 30000).exitCode == 0;
}
