// Owns an open file descriptor and closes it when it goes.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

class TFileDescriptor {
 public:
  explicit TFileDescriptor(int Fd = -1) : FFd(Fd) {}
  ~TFileDescriptor() {
    if (FFd >= 0) ::close(FFd);
  }
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;

  // The descriptor; -1 when there is none.
  int get() const { return FFd; }
  // Closes now; the error of close() (0 when none), which on some file
  // systems is the first word of a failed write.
  int Close() {
    const int fd = std::exchange(FFd, -1);
    return fd >= 0 && ::close(fd) != 0 ? errno : 0;
  }

 private:
  int FFd;
};
