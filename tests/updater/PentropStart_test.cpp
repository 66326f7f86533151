// Pentrop as a process: what its earlier runs left when a kill or a crash
// interrupted them while they placed files goes when it starts again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QTest>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/AtomicFile.h"
#include "tests/support/Processes.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/TempDir.h"
#include "updater/FileReplacement.h"

namespace fs = std::filesystem;

namespace {

// Files whose name the file replacement gives its temporaries, in Folder and
// below.
std::vector<std::string> Temporaries(const std::string& Folder) {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(Folder))
    if (IsTemporaryName(e.path().filename().string())) found.push_back(e.path().string());
  return found;
}

// A process that is placing Target when it is killed.
void KillWhilePlacing(const std::string& Target) {
  EXPECT_TRUE(KillAfter([&] {
    // Outlives the work: the child is killed with the file open.
    auto* file = new TFileReplacement(Target, false);
    const std::string piece(1 << 20, 'd');
    if (!file->Open() || !file->Write(piece.data(), piece.size())) _exit(1);
  }));
}

TEST(PentropStart, RemovesWhatKilledRunsLeftAndNothingElse) {
  ProgramFolder program(NV_PENTROP);
  fs::create_directories(program.File("Skins/Default"));
  WriteFileBytes(program.File("Skins/Default/button.bmp"), "old bitmap");
  KillWhilePlacing(program.File("Skins/Default/button.bmp"));
  KillWhilePlacing(program.File("norvane"));
  ASSERT_EQ(Temporaries(program.Path()).size(), 2u);
  // As earlier versions named them.
  const std::vector<std::string> earlier = {program.File("norvane.Ab12Cd.tmp"),
                                            program.File("Skins/Default/button.bmp.Zz99Yy.tmp")};
  for (const auto& path : earlier) WriteFileBytes(path, "half a download");
  const std::vector<std::string> kept = {program.File("notes.tmp"),
                                         program.File("Skins/Default/button.bmp")};
  WriteFileBytes(kept[0], "the user's");
  // A replacement still running (another Pentrop, say) keeps its file.
  TFileReplacement running(program.File("help.html"), false);
  ASSERT_TRUE(running.Open());

  // Nothing of the run reaches out: the list's request goes to a proxy
  // that is not there.
  auto pentrop = program.Start({}, {{"QT_QPA_PLATFORM", "offscreen"},
                                    {"http_proxy", "http://127.0.0.1:9"},
                                    {"no_proxy", ""}});
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        const auto left = Temporaries(program.Path());
        return left.size() == 1 && left[0] == running.TemporaryName();
      },
      ProgramFolder::kPatienceMs));
  pentrop->kill();
  pentrop->waitForFinished(ProgramFolder::kPatienceMs);
  for (const auto& path : earlier) EXPECT_FALSE(fs::exists(path)) << path;
  for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_EQ(ReadFileBytes(program.File("Skins/Default/button.bmp")), "old bitmap");
}

}  // namespace
