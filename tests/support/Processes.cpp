/*
 * Forks a child to be killed, reads the peak memory from /proc, and caps file sizes through the
 * process's resource limit.
 */
#include "tests/support/Processes.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

bool KillAfter(const std::function<void()>& Work) {
  int ready[2];
  if (::pipe(ready) != 0) return false;
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::close(ready[0]);
    Work();
    [[maybe_unused]] const ssize_t told = ::write(ready[1], "!", 1);
    // The child never returns into the test program; it keeps its files open until the SIGKILL.
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char c;
  // Reads 0 bytes if the child died before its "!", since the parent's own write end is closed by
  // now.
  const bool returned = ::read(ready[0], &c, 1) == 1;
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  return returned;
}

long long PeakMemoryKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
  return 0;
}

TFileSizeLimit::TFileSizeLimit(rlim_t Bytes) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &FOldAction);
  ::getrlimit(RLIMIT_FSIZE, &FOldLimit);
  rlimit small = FOldLimit;
  // Only the soft limit drops, so the destructor may raise it again without privileges.
  small.rlim_cur = Bytes;
  ::setrlimit(RLIMIT_FSIZE, &small);
}

TFileSizeLimit::~TFileSizeLimit() {
  ::setrlimit(RLIMIT_FSIZE, &FOldLimit);
  ::sigaction(SIGXFSZ, &FOldAction, nullptr);
}
