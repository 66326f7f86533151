// Puts a new file in place of an installed one in a single step.
//
// The new content goes through a TAtomicFile (platform/AtomicFile.h): a
// temporary file of a unique name in the target's own folder, hashed as it
// is written. Commit() checks the digest and puts the file in place, so that
// at every moment the target is either the old file or the new one. A
// replacement that is not committed (a failed download, a wrong digest, a
// cancel) removes its temporary file when it goes.
#pragma once

#include <string>

#include "platform/AtomicFile.h"
#include "updater/UpdateSignature.h"

class TFileReplacement {
 public:
  // Target: the path of the file to replace (it need not exist).
  // Executable: the mode a new file gets when Target does not exist yet is
  // that of a program (rwx less the umask) rather than of a data file; a
  // replaced file keeps its mode.
  TFileReplacement(std::string Target, bool Executable);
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
  const std::string& TemporaryName() const { return FFile.TemporaryName(); }

 private:
  void Fail(const EAtomicFileError& Failure);
  // Whether Open() succeeded and nothing ended the replacement since; else
  // sets the error when none is set yet.
  bool CheckOpen();

  TAtomicFile FFile;
  TSha256 FHash;
  std::string FError;
};

// Removes what replacements interrupted by a kill or a crash left in Folder
// and its subfolders: temporaries no running replacement holds
// (RemoveStaleTemporaries), also those of the form earlier versions used,
// "<name>." + six letters or digits + ".tmp". Returns how many went.
std::size_t RemoveStaleReplacements(const std::string& Folder);
