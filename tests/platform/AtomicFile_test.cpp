/*
 * Exercises the replacement of a file through a temporary one in the same folder, on a real file
 * system. A replacement runs through Open, Write and Commit on a TAtomicFile, or in one call of
 * WriteFileAtomically; the target keeps its old bytes until Commit, and Discard or the destructor
 * drops the temporary. RemoveStaleTemporaries then clears what dead writers left, choosing files
 * by the name pattern IsTemporaryName knows and sparing those whose writer still holds the lock.
 * The tests check folder listings as well as contents, so a forgotten temporary shows up.
 */
#include "platform/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "tests/support/Processes.h"
#include "tests/support/TempDir.h"

namespace {

// Keeps the permission bits together with set-user-ID, set-group-ID and sticky, and drops the file
// type. It follows links. When stat fails the expectation is recorded and the zeroed struct gives
// 0.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Runs f with the umask set to Mask.
template <class F>
void WithUmask(mode_t Mask, F&& f) {
  // The umask belongs to the whole process, so the former value is put back for the tests that run
  // later.
  const mode_t old = umask(Mask);
  f();
  umask(old);
}

// --- Replacing -------------------------------------------------------------

TEST(AtomicFile, WritesANewFileAndReplacesAnOldOneLeavingOnlyTheTarget) {
  TempDir dir;
  const std::string path = dir.file("a.dat");
  WriteFileAtomically(path, "first");
  EXPECT_EQ(ReadFileBytes(path), "first");
  TAtomicFile file(path);
  file.Open();
  // Taken while the replacement is open, because the name is empty after Commit.
  const std::string temporary = file.TemporaryName();
  // rfind from position 0 is a prefix test: the temporary sits beside its target, under the
  // target's name with a dot in front.
  EXPECT_EQ(temporary.rfind(dir.path() + "/.a.dat.", 0), 0u) << temporary;
  EXPECT_TRUE(IsTemporaryName(temporary.substr(dir.path().size() + 1), "a.dat")) << temporary;
  file.Write("sec");
  // An empty write in the middle must neither fail nor end the file: "sec", "" and "ond" add up to
  // "second".
  file.Write("");
  file.Write("ond");
  EXPECT_EQ(ReadFileBytes(path), "first") << "the target changes only at the commit";
  file.Commit();
  EXPECT_EQ(ReadFileBytes(path), "second");
  EXPECT_TRUE(file.TemporaryName().empty());
  EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"a.dat"}));
}

// One row of the mode rules. A new file gets newMode less the umask; a replaced file passes on its
// old mode, cut down to the bits in keptMode, and the umask plays no part.
struct ModeCase {
  const char* name;
  mode_t existing;  // 0: no file yet
  mode_t newMode;
  mode_t keptMode;
  mode_t umaskValue;
  mode_t expected;
};

class AtomicFileMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(AtomicFileMode, NewFilesGetTheirModeAndReplacedOnesKeepTheirs) {
  const auto& c = GetParam();
  TempDir dir;
  const std::string path = dir.file("f");
  if (c.existing) {
    WriteFileBytes(path, "old");
    // chmod is not subject to the umask, so the old file has exactly the row's mode.
    ASSERT_EQ(chmod(path.c_str(), c.existing), 0);
  }
  WithUmask(c.umaskValue, [&] { WriteFileAtomically(path, "new", c.newMode, c.keptMode); });
  EXPECT_EQ(ReadFileBytes(path), "new");
  EXPECT_EQ(ModeOf(path), c.expected);
}

// Worked rows: 0777 under umask 027 gives 0750 for a new file. An old 0755 under umask 077 stays
// 0755, where applying the umask would give 0700. An old 0755 with kept bits 0666 loses its
// execute bits and becomes 0644.
INSTANTIATE_TEST_SUITE_P(
    Modes, AtomicFileMode,
    ::testing::Values(ModeCase{"PrivateByDefault", 0, 0600, 07777, 022, 0600},
                      ModeCase{"DataFileLessTheUmask", 0, 0666, 07777, 022, 0644},
                      ModeCase{"ProgramLessTheUmask", 0, 0777, 07777, 027, 0750},
                      ModeCase{"ReplacedKeepsItsMode", 0640, 0600, 07777, 022, 0640},
                      ModeCase{"ReplacedProgramStaysAProgram", 0755, 0666, 07777, 077, 0755},
                      ModeCase{"ReplacedKeepsOnlyTheKeptBits", 0755, 0666, 0666, 022, 0644}),
    [](const auto& info) { return std::string(info.param.name); });

// Each failure leaves the old file whole and no temporary file behind.
struct FailureCase {
  const char* name;
  // Makes the replacement of dir/"t" fail; returns the stage expected.
  EAtomicFileError::TStage (*arrange)(const TempDir& dir);
  // The errno value the exception must carry in ErrorCode.
  int error;
};

class AtomicFileFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(AtomicFileFailure, LeavesTheTargetAsItWasAndNoTemporary) {
  const auto& c = GetParam();
  TempDir dir;
  const EAtomicFileError::TStage stage = c.arrange(dir);
  // Listed after arrange, so the row's own set-up counts as the state to be preserved.
  const std::vector<std::string> before = FolderEntries(dir.path());
  const TFileSizeLimit limit(1000);
  try {
    TAtomicFile file(dir.file("t"));
    file.Open();
    // 5000 bytes go past the limit of 1000 and fail in the write; 10 bytes fit, so the other row
    // gets as far as placing the file.
    file.Write(std::string(stage == EAtomicFileError::stWrite ? 5000 : 10, 'x'));
    file.Commit();
    ADD_FAILURE() << "the replacement succeeded";
  } catch (const EAtomicFileError& e) {
    EXPECT_EQ(e.Stage, stage);
    EXPECT_EQ(e.ErrorCode, c.error);
    EXPECT_FALSE(std::string(e.what()).empty());
  }
  // Leaving the try block has destroyed the TAtomicFile by now, so its temporary must be gone too.
  EXPECT_EQ(FolderEntries(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, AtomicFileFailure,
    ::testing::Values(
        FailureCase{"FileTooLarge",
                    [](const TempDir& dir) {
                      WriteFileBytes(dir.file("t"), "old");
                      return EAtomicFileError::stWrite;
                    },
                    EFBIG},
        FailureCase{"TargetIsAFolderWithFiles",
                    [](const TempDir& dir) {
                      // A regular file cannot be renamed over a folder, so this row writes its
                      // temporary normally and fails at the last stage.
                      EXPECT_EQ(mkdir(dir.file("t").c_str(), 0700), 0);
                      WriteFileBytes(dir.file("t/inside"), "kept");
                      return EAtomicFileError::stPlace;
                    },
                    EISDIR}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AtomicFile, TheFolderMustExistAndBeWritable) {
  TempDir dir;
  try {
    WriteFileAtomically(dir.file("missing/t"), "x");
    ADD_FAILURE() << "written into a missing folder";
  } catch (const EAtomicFileError& e) {
    // The temporary is made in the target's own folder, so a missing folder is noticed at
    // creation, before a byte is written.
    EXPECT_EQ(e.Stage, EAtomicFileError::stCreate);
    EXPECT_EQ(e.ErrorCode, ENOENT);
  }
  // Root passes permission checks, so the read-only folder would not stop it.
  if (geteuid() != 0) {
    ASSERT_EQ(chmod(dir.path().c_str(), 0500), 0);
    EXPECT_THROW(WriteFileAtomically(dir.file("t"), "x"), EAtomicFileError);
    // Entries of a folder cannot be removed without write permission on it, so it is given back
    // before the clean-up.
    ASSERT_EQ(chmod(dir.path().c_str(), 0700), 0);
  }
}

TEST(AtomicFile, AReplacementGivenUpRemovesItsTemporary) {
  TempDir dir;
  WriteFileBytes(dir.file("t"), "old");
  {
    TAtomicFile file(dir.file("t"));
    file.Open();
    file.Write("half");
    // The target and the temporary, side by side until the scope ends without a Commit.
    EXPECT_EQ(FolderEntries(dir.path()).size(), 2u);
  }
  EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"t"}));
  TAtomicFile file(dir.file("t"));
  file.Open();
  file.Discard();
  // A second Discard must do nothing, and so must the destructor that follows it.
  file.Discard();
  EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"t"}));
  EXPECT_EQ(ReadFileBytes(dir.file("t")), "old");
}

TEST(AtomicFile, ALinkAsTheTargetIsReplacedByTheFile) {
  TempDir dir;
  WriteFileBytes(dir.file("real"), "real");
  ASSERT_EQ(symlink("real", dir.file("link").c_str()), 0);
  WriteFileAtomically(dir.file("link"), "new");
  struct stat st {};
  // lstat looks at the link itself; stat would follow it to "real" and report a regular file even
  // if the link were still there.
  ASSERT_EQ(lstat(dir.file("link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadFileBytes(dir.file("real")), "real");
}

TEST(AtomicFile, LongNamesGetTemporaryNamesTheFileSystemTakes) {
  TempDir dir;
  // With the leading dot, the dot after the name, six random characters and ".nvtmp", an uncut
  // temporary name would have 250 + 14 = 264 characters, over the 255 checked below. The target's
  // part is therefore shortened at its end.
  const std::string name(250, 'n');
  const std::string path = dir.file(name);
  TAtomicFile file(path);
  file.Open();
  const std::string temporary = file.TemporaryName().substr(dir.path().size() + 1);
  EXPECT_LE(temporary.size(), 255u);
  EXPECT_TRUE(IsTemporaryName(temporary, name)) << temporary;
  // Only the part a temporary name carries tells targets apart.
  EXPECT_TRUE(IsTemporaryName(temporary, std::string(249, 'n') + "m"));
  // A difference in the first character lies in the part that is carried, so this target is told
  // apart.
  EXPECT_FALSE(IsTemporaryName(temporary, "m" + std::string(249, 'n')));
  file.Write("x");
  file.Commit();
  EXPECT_EQ(ReadFileBytes(path), "x");
}

TEST(AtomicFile, TheTemporaryIsLockedWhileTheReplacementRuns) {
  TempDir dir;
  TAtomicFile file(dir.file("t"));
  file.Open();
  // Opened before Discard, while the name still exists; the descriptor goes on referring to the
  // file after its removal. A flock lock belongs to the open file description, so this second one
  // competes with the writer's even within one process.
  const int fd = open(file.TemporaryName().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);
  file.Discard();
  // Getting the lock now shows that Discard let go of it.
  EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  close(fd);
}

TEST(AtomicFile, TemporaryNames) {
  struct Case {
    const char* name;
    const char* target;  // "" any
    bool expected;
  };
  // The accepted form is a dot, the target's name, a dot, six letters or digits, and ".nvtmp" at
  // the very end. The rows break one part at a time: five or seven characters, a hyphen, no
  // leading dot, another ending, or no target name at all. Case counts in the target's name.
  const Case cases[] = {
      {".a.ini.AbC123.nvtmp", "", true},
      {".a.ini.AbC123.nvtmp", "a.ini", true},
      {".a.ini.AbC123.nvtmp", "b.ini", false},
      {".a.ini.AbC123.nvtmp", "A.INI", false},
      {".AbC123.nvtmp", "", false},
      {".a.ini.AbC12.nvtmp", "", false},
      {".a.ini.AbC1234.nvtmp", "a.ini", false},
      {".a.ini.AbC-12.nvtmp", "", false},
      {".a.iniXAbC123.nvtmp", "", false},
      {"a.ini.AbC123.nvtmp", "", false},
      {".a.ini.AbC123.tmp", "", false},
      {".a.ini.AbC123", "", false},
      {".a.ini.AbC123.nvtmp.x", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsTemporaryName(c.name, c.target), c.expected) << c.name << " for " << c.target;
}

// --- The clean-up ------------------------------------------------------------

// What a clean-up leaves alone whatever its name (folders, links, pipes, a
// file still empty, a file of another user, a locked file) is tried with the
// settings file's clean-up, which runs through the same code
// (IniFiles_test). Here: the names, and the lock a replacement holds.
TEST(RemoveStaleTemporaries, RemovesLeftoversOnlyAndNeverWhatAReplacementHolds) {
  TempDir dir;
  const std::vector<std::string> leftovers = {".a.ini.AbC123.nvtmp", ".b.dat.000000.nvtmp",
                                              ".a.ini.zzzzzz.nvtmp"};
  for (const auto& name : leftovers) WriteFileBytes(dir.file(name), "half");
  // Near misses: a random part one character short, a name without the ending, and ordinary files.
  const std::vector<std::string> kept = {".a.ini.AbC12.nvtmp", ".a.ini.AbC123", "a.ini",
                                         "other.txt"};
  for (const auto& name : kept) WriteFileBytes(dir.file(name), "x");
  // Shares its target with two of the leftovers, so its temporary matches by name and the lock
  // alone saves it.
  TAtomicFile running(dir.file("a.ini"));
  running.Open();
  running.Write("in progress");

  EXPECT_EQ(RemoveStaleTemporaries(dir.path()), leftovers.size());
  std::vector<std::string> left = kept;
  // Read before Commit, which empties the name; the sort then puts it where the listing has it.
  left.push_back(running.TemporaryName().substr(dir.path().size() + 1));
  std::sort(left.begin(), left.end());
  EXPECT_EQ(FolderEntries(dir.path()), left);
  running.Commit();
  EXPECT_EQ(ReadFileBytes(dir.file("a.ini")), "in progress");
}

TEST(RemoveStaleTemporaries, ByTargetNameDepthAndEarlierForms) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(dir.file("sub/deeper").c_str(), 0700), 0);
  ASSERT_EQ(symlink(dir.file("sub").c_str(), dir.file("linked").c_str()), 0);
  for (const char* name : {".a.ini.AbC123.nvtmp", ".b.ini.AbC123.nvtmp", "a.ini.OLD123.tmp",
                           "sub/.c.AbC123.nvtmp", "sub/deeper/.d.AbC123.nvtmp"})
    WriteFileBytes(dir.file(name), "half");

  // Depth keeps its default here, which stays in the folder itself: one match, with .b.ini and the
  // files under sub left.
  TTemporarySweep onlyA;
  onlyA.TargetName = "a.ini";
  EXPECT_EQ(RemoveStaleTemporaries(dir.path(), onlyA), 1u);
  EXPECT_EQ(access(dir.file(".b.ini.AbC123.nvtmp").c_str(), F_OK), 0);

  TTemporarySweep earlier;
  // Adds a further name form to the usual one, so this sweep takes both a.ini.OLD123.tmp and
  // .b.ini.AbC123.nvtmp.
  earlier.AlsoTemporary = [](std::string_view name) { return name == "a.ini.OLD123.tmp"; };
  EXPECT_EQ(RemoveStaleTemporaries(dir.path(), earlier), 2u);
  EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"linked", "sub"}));

  TTemporarySweep oneDown;
  // One level down reaches sub/.c but not sub/deeper/.d, which lies two levels down.
  oneDown.Depth = 1;
  EXPECT_EQ(RemoveStaleTemporaries(dir.path(), oneDown), 1u);
  EXPECT_EQ(FolderEntries(dir.file("sub")), (std::vector<std::string>{"deeper"}));
  EXPECT_EQ(FolderEntries(dir.file("sub/deeper")), (std::vector<std::string>{".d.AbC123.nvtmp"}));
  TTemporarySweep deep;
  // A depth greater than the tree has is allowed.
  deep.Depth = 5;
  EXPECT_EQ(RemoveStaleTemporaries(dir.path(), deep), 1u);
  EXPECT_TRUE(FolderEntries(dir.file("sub/deeper")).empty());
  // A missing folder counts as nothing to remove and raises no error.
  EXPECT_EQ(RemoveStaleTemporaries(dir.file("missing"), deep), 0u);
}

// A process killed in the middle of a replacement leaves its temporary file;
// the next clean-up removes it, and the target is the old file.
TEST(RemoveStaleTemporaries, RemovesWhatAKilledWriterLeft) {
  TempDir dir;
  const std::string path = dir.file("t");
  WriteFileBytes(path, "old");
  ASSERT_TRUE(KillAfter([&] {
    // Outlives the work: the child is killed with the file open.
    auto* file = new TAtomicFile(path);
    file->Open();
    file->Write(std::string(100000, 'n'));
    // While it runs, the clean-up leaves it alone.
    if (RemoveStaleTemporaries(dir.path()) != 0) _exit(1);
  }));
  // The target and the orphaned temporary: a killed process runs no destructors.
  ASSERT_EQ(FolderEntries(dir.path()).size(), 2u);
  // The system drops a process's locks when it dies, so the same file the sweep spared in the
  // child can now be removed.
  EXPECT_EQ(RemoveStaleTemporaries(dir.path()), 1u);
  EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"t"}));
  EXPECT_EQ(ReadFileBytes(path), "old");
}

}  // namespace
