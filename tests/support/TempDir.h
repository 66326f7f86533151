// A private temporary folder for one test, removed with its contents when the
// object goes.
#pragma once

#include <string>
#include <vector>

class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return FPath; }
  // path() + "/" + name
  std::string file(const std::string& name) const;

private:
  std::string FPath;
};

// A temporary folder that is XDG_RUNTIME_DIR (mode 0700) for the rest of the
// test program: its single-instance lock and messages stay private to it, and
// the program needs no runtime folder from its caller. The main of every test
// program makes one.
class PrivateRuntimeDir : public TempDir {
public:
  PrivateRuntimeDir();
};

// Whole-file helpers for fixtures.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
// The names in a folder (without "." and ".."), sorted; empty when it cannot
// be read.
std::vector<std::string> FolderEntries(const std::string& path);
// Makes a Unix socket's file at path (nobody listens on it). Raises
// std::runtime_error when it cannot.
void MakeSocketFile(const std::string& path);
