// The program as a process: a temporary program folder holding a copy of the
// program (so AppPath is that folder), its Skins and settings file, and a
// private runtime folder, so that runs of other tests never meet this one.
// The program is the traced variant (tests/bar/TracedNorvane.cpp): its boxes
// are answered with their default button and, with the loop and the
// new-instance messages, written to a trace. StartupX11_test runs the shipped
// program on a real desktop.
#include <gtest/gtest.h>
#include <QProcess>
#include <QtTest/QTest>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/IniFiles.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/SkinFolder.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// The traced program in a program folder of its own; each trace is a file of
// that folder.
class TracedProgram : public ProgramFolder {
 public:
  TracedProgram() : ProgramFolder(NV_TRACED_NORVANE) {}

  // Starts the program; its trace goes to the file of that name.
  std::unique_ptr<QProcess> Start(const std::string& log) {
    return ProgramFolder::Start({File(log)}, {{"QT_QPA_PLATFORM", "offscreen"}});
  }

  std::vector<std::string> Log(const std::string& log) const {
    std::vector<std::string> lines;
    if (!fs::exists(File(log))) return lines;
    std::string text = ReadFileBytes(File(log)), line;
    for (char c : text) {
      if (c != '\n') {
        line += c;
        continue;
      }
      lines.push_back(line);
      line.clear();
    }
    return lines;
  }

  bool LogHas(const std::string& log, const std::string& wanted) const {
    for (const auto& line : Log(log))
      if (line == wanted) return true;
    return false;
  }

  bool WaitFor(const std::string& log, const std::string& wanted) const {
    return QTest::qWaitFor([&] { return LogHas(log, wanted); }, kPatienceMs);
  }
};

int Stop(QProcess& process) {
  return StopProgram(process);
}

int Finish(QProcess& process) {
  return FinishProgram(process);
}

struct SkinChoiceCase {
  const char* name;
  std::vector<std::string> folders;
  const char* settings;  // nullptr: no settings file
  const char* expected;  // nullptr: the first skin the system lists
};

class SkinChoice : public ::testing::TestWithParam<SkinChoiceCase> {};

TEST_P(SkinChoice, RunsTheLoopAndSavesTheChosenSkin) {
  const auto& c = GetParam();
  TracedProgram program;
  for (const auto& folder : c.folders) CopyShippedSkin(program.Path(), "Default", folder);
  if (c.settings) WriteFileBytes(program.File("norvane.ini"), c.settings);
  const std::string expected = c.expected ? c.expected : program.SkinsInSystemOrder().front();

  auto norvane = program.Start("log");
  ASSERT_TRUE(program.WaitFor("log", "running"));
  EXPECT_TRUE(fs::is_directory(program.File("cache")));
  EXPECT_EQ(Stop(*norvane), 0);

  EXPECT_EQ(program.Log("log"), std::vector<std::string>{"running"});
  const TIniFile ini(program.File("norvane.ini"));
  EXPECT_EQ(ini.ReadString("Options", "Skin", "?"), expected);
  if (!c.settings) {
    EXPECT_EQ(ini.ReadString("Options", "Interval", "?"), "5");
    EXPECT_EQ(ini.ReadString("Options", "ButtonWidth", "?"), "100");
    EXPECT_EQ(ini.ReadString("Bar", "Edge", "?"), "5");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SkinChoice,
    ::testing::Values(
        SkinChoiceCase{"FirstRunWithoutSettings", {"Graphite", "Blue"}, nullptr, nullptr},
        SkinChoiceCase{
            "StoredNameDiffersInCase", {"Default"}, "[Options]\r\nSkin=default\r\n", "Default"},
        SkinChoiceCase{
            "StoredSkinGone", {"Blue", "Default"}, "[Options]\r\nSkin=Gone\r\n", nullptr},
        SkinChoiceCase{
            "StoredSkinKept", {"Default", "Blue"}, "[Options]\r\nSkin=Blue\r\n", "Blue"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Startup, WithoutSkinsShowsItsBoxAndEnds) {
  for (bool withFolder : {true, false}) {
    SCOPED_TRACE(withFolder ? "empty Skins folder" : "no Skins folder");
    TracedProgram program;
    if (!withFolder) fs::remove(program.File("Skins"));
    auto norvane = program.Start("log");
    EXPECT_EQ(Finish(*norvane), 0);
    EXPECT_EQ(
        program.Log("log"),
        std::vector<std::string>{"box Error: No skins were found, please re-install Norvane!"});
  }
}

TEST(Startup, ASecondStartTellsTheRunningOneAndEnds) {
  TracedProgram program;
  CopyShippedSkin(program.Path(), "Default", "Default");
  auto first = program.Start("first");
  ASSERT_TRUE(program.WaitFor("first", "running"));

  auto second = program.Start("second");
  EXPECT_EQ(Finish(*second), 0);
  EXPECT_TRUE(program.Log("second").empty());
  EXPECT_TRUE(program.WaitFor("first", "NorvaneNewInstance"));

  EXPECT_EQ(Stop(*first), 0);
}

TEST(Startup, AnInstanceThatCrashedDoesNotBlockTheNext) {
  TracedProgram program;
  CopyShippedSkin(program.Path(), "Default", "Default");
  auto crashed = program.Start("crashed");
  ASSERT_TRUE(program.WaitFor("crashed", "running"));
  crashed->kill();
  ASSERT_TRUE(crashed->waitForFinished(ProgramFolder::kPatienceMs));

  auto next = program.Start("next");
  EXPECT_TRUE(program.WaitFor("next", "running"));
  EXPECT_EQ(Stop(*next), 0);
}

TEST(Startup, UnreadableSettingsAreNamedAndLeftAsTheyAre) {
  TracedProgram program;
  CopyShippedSkin(program.Path(), "Default", "Default");
  // "abc" is no stored password: its length is no multiple of 4.
  const std::string settings =
      "[Options]\r\nSkin=Default\r\nInterval=7\r\n"
      "[Account=First]\r\nPOPHost=pop.example.org\r\nX0=0123456789abcdef0123456789abcdef\r\n"
      "[Account=Second]\r\nPOPPass=abc\r\n";
  WriteFileBytes(program.File("norvane.ini"), settings);

  auto norvane = program.Start("log");
  EXPECT_EQ(Finish(*norvane), 1);
  const auto log = program.Log("log");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("box Error: Norvane could not read its settings file", 0), 0u) << log[0];
  EXPECT_EQ(program.SettingsText(), settings);
}

TEST(Startup, ASkinThatFailsToLoadStopsTheStartWithItsReason) {
  TracedProgram program;
  CopyShippedSkin(program.Path(), "Default", "Default");
  fs::remove(program.File("Skins/Default/button.bmp"));

  auto norvane = program.Start("log");
  EXPECT_EQ(Finish(*norvane), 1);
  const auto log = program.Log("log");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("box Error: Norvane could not load its skin \"Default\"", 0), 0u)
      << log[0];
  EXPECT_NE(log[0].find("button.bmp"), std::string::npos) << log[0];
}

TEST(Startup, ASkinFolderWithoutSkinIniGoesOnWithTheEmptySkin) {
  TracedProgram program;
  MakeSkin(program.Path(), "Bare", nullptr);
  auto norvane = program.Start("log");
  ASSERT_TRUE(program.WaitFor("log", "running"));
  EXPECT_EQ(Stop(*norvane), 0);
  EXPECT_EQ(program.Log("log"),
            (std::vector<std::string>{"box Error: The specified skin does not exist!", "running"}));
}

}  // namespace
