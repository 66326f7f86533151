// The one way the programs replace a file (the settings, cached messages,
// saved attachments, Pentrop's updated files), and the clean-up of what an
// interrupted replacement leaves behind.
//
// A replacement writes a temporary file of a unique name beside the target,
// checks every write, flushes the file, gives it its mode, renames it over
// the target and flushes the folder, so that at every moment the target is
// either the old file or the new one, also after a crash or a power cut.
// Any failure, and a replacement given up (the object goes before Commit),
// removes the temporary file.
//
// Temporary names: "." + the target's name (cut to TemporaryNameLength
// bytes) + "." + six letters or digits + ".nvtmp". While a replacement runs
// it holds an exclusive lock (flock) on its temporary file, which is how the
// clean-up tells a live replacement from a leftover.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/SysUtils.h"

// A replacement that failed. Stage says what could not be done, ErrorCode
// is the system's error number; the message is the system's text for it.
class EAtomicFileError : public Exception {
 public:
  enum TStage {
    stCreate,  // the temporary file could not be made
    stWrite,   // writing or flushing it failed
    stPlace    // it could not be given its mode or be renamed over the target
  };
  EAtomicFileError(TStage AStage, int AErrorCode);
  TStage Stage;
  int ErrorCode;
};

// The longest piece of the target's name that a temporary name carries,
// which keeps it within the file system's limit of 255 bytes.
inline constexpr std::size_t TemporaryNameLength = 200;

class TAtomicFile {
 public:
  // Target: the path of the file to replace; it need not exist. A link as
  // the target is replaced by the file (callers that write through links
  // resolve them first).
  explicit TAtomicFile(std::string Target);
  // Removes the temporary file unless Commit() succeeded.
  ~TAtomicFile();
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;

  // The mode a new target gets, less the process's umask.
  mode_t NewMode = 0600;
  // The mode bits of a replaced target that the new file keeps (the rest
  // are cleared). Its owner is kept too where the system allows it.
  mode_t KeptMode = 07777;

  // Creates the temporary file. Raises EAtomicFileError (stCreate).
  void Open();
  // Appends Bytes. Raises EAtomicFileError (stWrite) after removing the
  // temporary file; a write that takes nothing counts as a full disk.
  void Write(std::string_view Bytes);
  // Flushes the file, sets its mode and renames it over the target, then
  // flushes the folder. Raises EAtomicFileError (stWrite or stPlace) after
  // removing the temporary file; the target then stays as it was.
  void Commit();
  // Removes the temporary file now. Never raises.
  void Discard() noexcept;

  const std::string& Target() const { return FTarget; }
  // The temporary file's path while one is open; empty otherwise.
  const std::string& TemporaryName() const { return FTemporary; }

 private:
  [[noreturn]] void Fail(EAtomicFileError::TStage Stage, int Error);

  std::string FTarget;
  std::string FTemporary;
  int FFile = -1;
};

// Replaces Target with Bytes in one TAtomicFile run.
void WriteFileAtomically(const std::string& Target, std::string_view Bytes, mode_t NewMode = 0600,
                         mode_t KeptMode = 07777);

// Whether Name is a temporary name as TAtomicFile makes them; with a
// TargetName, one made for a target of that name.
bool IsTemporaryName(std::string_view Name, std::string_view TargetName = {});

// What Name holds before "." + six letters or digits + Suffix, the random
// tail that mkstemp-made names end with (those of TAtomicFile, and those
// earlier writers of the same files left); nullopt when Name does not end so.
std::optional<std::string_view> NameBeforeRandomTail(std::string_view Name,
                                                     std::string_view Suffix = {});

// What RemoveStaleTemporaries looks for.
struct TTemporarySweep {
  // Only the temporaries made for targets of this name; empty: any.
  std::string TargetName;
  // The subfolders too, to this depth (0: the folder alone); links to
  // folders are not followed.
  int Depth = 0;
  // Names of another form that count as temporaries here too: what earlier
  // writers of the same files left (never locked by anyone now running).
  std::function<bool(std::string_view Name)> AlsoTemporary;
};

// Removes from Folder the temporary files that replacements which did not
// end left behind: regular files of this user with a temporary name that
// no replacement holds locked. A file that is still empty and was made in
// the last minute is left alone (a replacement that has not locked it yet).
// Returns how many were removed; never raises, and what cannot be removed
// stays.
std::size_t RemoveStaleTemporaries(const std::string& Folder, const TTemporarySweep& Sweep = {});
