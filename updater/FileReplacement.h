// Puts a new file in place of an installed one in a single step.
//
// The new content goes into a temporary file of a unique name in the target's
// own folder ("<name>.XXXXXX.tmp"), hashed as it is written. Commit() checks
// the digest, flushes the file to disk, gives it the mode of the file it
// replaces and renames it over that file, so that at every moment the target
// is either the old file or the new one. A replacement that is not
// committed (a failed download, a wrong digest, a cancel) removes its
// temporary file when it goes.
#pragma once

#include <string>

#include "updater/UpdateSignature.h"

class TFileReplacement {
 public:
  // Target: the path of the file to replace (it need not exist).
  // Executable: the mode a new file gets when Target does not exist yet is
  // that of a program (rwx less the umask) rather than of a data file.
  TFileReplacement(std::string Target, bool Executable);
  ~TFileReplacement();
  TFileReplacement(const TFileReplacement&) = delete;
  TFileReplacement& operator=(const TFileReplacement&) = delete;

  // Creates the temporary file. False, with Error() set, when it cannot be.
  bool Open();
  // Appends a piece. False, with Error() set, when it cannot be written.
  bool Write(const char* Data, std::size_t Size);
  // Checks that the content written has the SHA-256 Digest (32 bytes) and
  // puts it in place. False, with Error() set, when the digest differs or
  // the file cannot be placed; the target then stays as it was.
  bool Commit(const std::string& Digest);

  const std::string& Error() const { return FError; }
  const std::string& TemporaryName() const { return FTemporary; }

 private:
  void Discard();
  void Fail(const std::string& what, int error);

  std::string FTarget;
  bool FExecutable;
  std::string FTemporary;
  int FFile = -1;
  TSha256 FHash;
  std::string FError;
};
