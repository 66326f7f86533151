// What tests of kills, crashes and full disks need of the process: a child
// killed in the middle of its work, the memory the process has used, and a
// limit on the size of the files it writes.
#pragma once

#include <sys/resource.h>
#include <signal.h>

#include <functional>

// Runs Work in a child process and kills that child (SIGKILL) once Work has
// returned, while the child still holds whatever Work opened; then reaps
// it. True when Work returned.
bool KillAfter(const std::function<void()>& Work);

// The process's peak resident memory so far, in KiB.
long long PeakMemoryKiB();

// While it lives, files this process writes may grow to Bytes at the most;
// a write past that fails with EFBIG instead of raising SIGXFSZ.
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t Bytes);
  ~TFileSizeLimit();
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

 private:
  struct sigaction FOldAction {};
  rlimit FOldLimit{};
};
