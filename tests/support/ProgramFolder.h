// A temporary program folder for tests that run a program as a process: a
// copy of the program file (so that its AppPath is this folder), an empty
// Skins folder, and a private runtime folder (XDG_RUNTIME_DIR, where the
// single-instance lock lives), so that runs of other tests never meet this
// one. Removed with its contents when the object goes.
#pragma once

#include <QProcess>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

class ProgramFolder {
 public:
  // How long a start or an end may take: the sanitizer build starts slowly.
  static constexpr int kPatienceMs = 60000;

  // Copies the program file at `program` into the folder as "norvane".
  explicit ProgramFolder(const std::string& program);

  std::string Path() const { return FDir.path(); }
  std::string File(const std::string& name) const { return FDir.file(name); }

  // Starts the copy with the given arguments; the environment is this
  // process's with XDG_RUNTIME_DIR set to the private runtime folder and the
  // given variables set on top. Its output goes to this process's. The caller
  // owns the process (which is killed should it still run when it goes).
  std::unique_ptr<QProcess> Start(const std::vector<std::string>& arguments = {},
                                  const std::map<std::string, std::string>& environment = {});

  // The names of the Skins folder's entries, without "." and "..", in the
  // order the system lists them.
  std::vector<std::string> SkinsInSystemOrder() const;
  // The settings file's bytes; empty when there is none.
  std::string SettingsText() const;

 private:
  TempDir FDir;
  TempDir FRuntime;
};

// Ends a running program as the session would (SIGTERM) and returns its exit
// code; records a failure unless it ends normally within kPatienceMs.
int StopProgram(QProcess& process);
// Waits for a program to end by itself and returns its exit code; records a
// failure unless it ends normally within kPatienceMs.
int FinishProgram(QProcess& process);
