/*
 * Makes and removes a test's temporary folder, and reads, writes and lists files for fixtures.
 * TempDir owns its folder from construction to destruction, and PrivateRuntimeDir builds on it by
 * pointing the environment at that folder. The helpers that read or create files raise
 * std::runtime_error on failure, while FolderEntries gives an empty list.
 */
#include "tests/support/TempDir.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

TempDir::TempDir() {
  // mkdtemp writes the chosen name over the six X's in this buffer, so it must be a modifiable
  // string.
  std::string pattern = (std::filesystem::temp_directory_path() / "nvtest-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  FPath = pattern;
}

TempDir::~TempDir() {
  // A failed removal is reported through ec instead of being thrown out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(FPath, ec);
}

PrivateRuntimeDir::PrivateRuntimeDir() {
  ::chmod(path().c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", path().c_str(), 1);
}

std::string TempDir::file(const std::string& name) const { return FPath + "/" + name; }

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void MakeSocketFile(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const bool bound =
      fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  // Closing the descriptor leaves the file that bind made in the folder.
  if (fd >= 0) ::close(fd);
  if (!bound) throw std::runtime_error("cannot make a socket at " + path);
}

std::vector<std::string> FolderEntries(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(path.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
        names.push_back(e->d_name);
    ::closedir(d);
  }
  // readdir gives no fixed order.
  std::sort(names.begin(), names.end());
  return names;
}
