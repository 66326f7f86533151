// What one update run works with: the build's settings, the program folder
// and what the command line asked for. The program fills one from its build
// settings and its command line (Pentrop.h); tests fill their own, pointing
// at a server of theirs. Nothing here is read from the environment.
#pragma once

#include <cstdint>
#include <string>

namespace pentrop {

// The build's settings, fixed when the program is built.
extern const char* const SProductName;  // the product's display name
extern const char* const SProductExe;   // the main program, in the program folder
extern const char* const SUpdateHost;   // the update server
extern const char* const SUpdatePath;   // the version list on that server
// The Ed25519 public key that signs the version list, as 64 hexadecimal
// digits; empty when the build was given none (every list is then refused).
extern const char* const SUpdatePublicKey;
// The most bytes a download of a list entry without a size may bring.
extern const std::int64_t SUpdateMaxFileBytes;

struct TUpdateSettings {
  std::string ProductName = SProductName;
  std::string ProductExe = SProductExe;
  std::string Host = SUpdateHost;
  int Port = 80;
  std::string ListPath = SUpdatePath;
  std::string PublicKey = SUpdatePublicKey;
  // Bounds the download of an entry that gives no size; one that gives its
  // size is bounded by it.
  std::int64_t MaxFileBytes = SUpdateMaxFileBytes;

  // The folder whose files are updated, Pentrop's own; empty: the folder of
  // the running program.
  std::string Folder;
  // The program to start when the run ends (the first argument); empty:
  // none.
  std::string RestartProgram;
  // The process that started Pentrop and must have ended before a file is
  // replaced or the program is started again; 0: none to wait for.
  std::int64_t WaitPid = 0;
  int WaitPidMs = 20000;

  long ConnectTimeoutMs = 30000;
  long LowSpeedLimit = 1;  // bytes per second ...
  long LowSpeedTime = 60;  // ... for this many seconds, or the request fails
  int MaxRedirects = 5;
  // The pause between the end of the run and the restart.
  int FinishDelayMs = 1000;
};

// The settings of this start of the program: the build's, with what the
// command line asked for (set by the start-up before the window is made).
TUpdateSettings& StartSettings();

// The folder of the running program's file, without a trailing "/".
std::string ProgramFolder();

}  // namespace pentrop
