/*
 * Writes new content through an atomic file while hashing it, and puts it in place only when the
 * hash matches. Open() comes first, then Write() for each piece in order, then Commit(); the last
 * two refuse to work unless CheckOpen() finds a temporary file. Errors thrown by the atomic file
 * are caught in each method, turned into text by Fail() and returned as false.
 */
#include "updater/FileReplacement.h"

#include <string_view>
#include <utility>

namespace {

// "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives ".".
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// "<name>." + six letters or digits + ".tmp", as mkstemps made them.
bool IsEarlierTemporaryName(std::string_view name) {
  // An empty stem means the name is nothing but the random tail, which is not taken as a
  // temporary.
  const auto stem = NameBeforeRandomTail(name, ".tmp");
  return stem && !stem->empty();
}

// Listed files may lie in subfolders (a skin's bitmaps); deeper than this
// no list goes.
constexpr int kSweepDepth = 8;

}  // namespace

std::size_t RemoveStaleReplacements(const std::string& Folder) {
  TTemporarySweep sweep;
  sweep.Depth = kSweepDepth;
  sweep.AlsoTemporary = IsEarlierTemporaryName;
  return RemoveStaleTemporaries(Folder, sweep);
}

TFileReplacement::TFileReplacement(std::string Target, bool Executable)
    : FFile(std::move(Target)) {
  // These are the modes before the umask: with 022, 0777 becomes 0755 and 0666 becomes 0644.
  FFile.NewMode = Executable ? 0777 : 0666;
}

// Overwrites any earlier error, whereas CheckOpen() only fills an empty one.
void TFileReplacement::Fail(const EAtomicFileError& Failure) {
  switch (Failure.Stage) {
    case EAtomicFileError::stCreate:
      FError = "it could not be created in " + FolderOf(FFile.Target());
      break;
    case EAtomicFileError::stWrite:
      FError = "it could not be written";
      break;
    case EAtomicFileError::stPlace:
      FError = "it could not be put in place";
      break;
  }
  FError += ": " + Failure.Message();
}

bool TFileReplacement::Open() {
  try {
    FFile.Open();
  } catch (const EAtomicFileError& e) {
    Fail(e);
    return false;
  }
  return true;
}

bool TFileReplacement::CheckOpen() {
  // The atomic file names a temporary file from Open() until it is placed
  // or given up.
  if (!FFile.TemporaryName().empty()) return true;
  if (FError.empty()) FError = "it was not opened";
  return false;
}

bool TFileReplacement::Write(const char* Data, std::size_t Size) {
  if (!CheckOpen()) return false;
  FHash.Update(Data, Size);
  try {
    FFile.Write(std::string_view(Data, Size));
  } catch (const EAtomicFileError& e) {
    Fail(e);
    return false;
  }
  return true;
}

bool TFileReplacement::Commit(const std::string& Digest) {
  if (!CheckOpen()) return false;
  // Compared before anything is placed, so a mismatch never reaches the target. Both sides are raw
  // digest bytes, not hex text.
  if (FHash.Digest() != Digest) {
    FError = "what was downloaded does not match its digest";
    FFile.Discard();
    return false;
  }
  try {
    FFile.Commit();
  } catch (const EAtomicFileError& e) {
    Fail(e);
    return false;
  }
  return true;
}
