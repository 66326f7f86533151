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

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/IniFiles.h"
#include "tests/support/BarFixture.h"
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
  std::unique_ptr<QProcess> Start(const std::string& log,
                                  std::map<std::string, std::string> environment = {}) {
    environment["QT_QPA_PLATFORM"] = "offscreen";
    return ProgramFolder::Start({File(log)}, environment);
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

// What lies where a bitmap should be, and what the box must say about it.
struct SkinFaultCase {
  const char* name;
  void (*arrange)(const std::string& bitmap);
  const char* named;
};

class SkinFault : public ::testing::TestWithParam<SkinFaultCase> {};

// A pipe would hold the start (and the single-instance lock) for ever.
TEST_P(SkinFault, StopsTheStartWithItsReason) {
  TracedProgram program;
  CopyShippedSkin(program.Path(), "Default", "Default");
  fs::remove(program.File("Skins/Default/button.bmp"));
  GetParam().arrange(program.File("Skins/Default/button.bmp"));

  auto norvane = program.Start("log");
  EXPECT_EQ(Finish(*norvane), 1);
  const auto log = program.Log("log");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("box Error: Norvane could not load its skin \"Default\"", 0), 0u)
      << log[0];
  EXPECT_NE(log[0].find(GetParam().named), std::string::npos) << log[0];
}

INSTANTIATE_TEST_SUITE_P(
    Bitmaps, SkinFault,
    ::testing::Values(SkinFaultCase{"Missing", [](const std::string&) {}, "button.bmp"},
                      SkinFaultCase{"Pipe",
                                    [](const std::string& bitmap) {
                                      ASSERT_EQ(mkfifo(bitmap.c_str(), 0600), 0);
                                    },
                                    "button.bmp\": it is not a regular file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Startup, ASkinFolderWithoutSkinIniGoesOnWithTheEmptySkin) {
  TracedProgram program;
  MakeSkin(program.Path(), "Bare", nullptr);
  auto norvane = program.Start("log");
  ASSERT_TRUE(program.WaitFor("log", "running"));
  EXPECT_EQ(Stop(*norvane), 0);
  EXPECT_EQ(program.Log("log"),
            (std::vector<std::string>{"box Error: The specified skin does not exist!", "running"}));
}

// --- Nothing lost, nothing left behind -----------------------------------------

// An account on a port that takes the connection and never answers, with
// Marks read marks.
std::string SettingsWithMarks(int Port, int Marks, std::vector<std::string>& Ids) {
  std::string text = "[Options]\r\nSkin=Default\r\n[Account=Home]\r\nPOPHost=127.0.0.1\r\n";
  text += "POPPort=" + std::to_string(Port) + "\r\nPOPUser=bob\r\n";
  Ids.clear();
  for (int i = 0; i < Marks; ++i) {
    char id[33];
    std::snprintf(id, sizeof id, "%032x", i * 2654435761u + 17);
    Ids.push_back(id);
    text += "X" + std::to_string(i) + "=" + id + "\r\n";
  }
  return text;
}

std::vector<std::string> MarksIn(const std::string& File) {
  const TIniFile ini(File);
  std::vector<std::string> marks;
  for (const auto& [key, value] : ini.ReadSectionValues("Account=Home"))
    if (key[0] == 'X') marks.push_back(value);
  return marks;
}

std::vector<std::string> TemporariesIn(const std::string& Folder) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(Folder)) {
    const std::string name = e.path().filename().string();
    if (IsTemporaryName(name) || name.rfind(".norvane.ini.", 0) == 0) found.push_back(name);
  }
  return found;
}

// A kill, a crash or a power cut at any moment of a run keeps every read
// mark: the file holds them from the start to the end, and a later start
// removes whatever an interrupted save left.
TEST(Startup, AKillAtAnyMomentKeepsEveryReadMark) {
  TracedProgram program;
  CopyShippedSkin(program.Path(), "Default", "Default");
  SilentPort server;
  std::vector<std::string> ids;
  WriteFileBytes(program.File("norvane.ini"), SettingsWithMarks(server.port(), 600, ids));
  struct Moment {
    const char* name;
    int afterStartMs;  // -1: once the window loop runs
  };
  for (const Moment& m : {Moment{"at once", 0}, Moment{"starting", 30}, Moment{"loading", 150},
                          Moment{"checking", -1}}) {
    SCOPED_TRACE(m.name);
    auto norvane = program.Start("log");
    if (m.afterStartMs >= 0) {
      QTest::qWait(m.afterStartMs);
    } else {
      ASSERT_TRUE(program.WaitFor("log", "running"));
      ASSERT_TRUE(QTest::qWaitFor([&] { return server.Connected(); }, ProgramFolder::kPatienceMs));
    }
    norvane->kill();
    ASSERT_TRUE(norvane->waitForFinished(ProgramFolder::kPatienceMs));
    EXPECT_EQ(MarksIn(program.File("norvane.ini")), ids);
  }
  auto norvane = program.Start("last");
  ASSERT_TRUE(program.WaitFor("last", "running"));
  EXPECT_EQ(Stop(*norvane), 0);
  EXPECT_EQ(MarksIn(program.File("norvane.ini")), ids);
  EXPECT_TRUE(TemporariesIn(program.Path()).empty());
}

// Numbers near the ends of 32 bits and a section name longer than the
// account dialog allows, as a hand-edited file may hold them: the program
// runs (the sanitizer build stops at any overflow), saves numbers it can
// use, and writes the account's marks back into the account's own section.
TEST(Startup, HandEditedExtremesRunAndKeepTheAccountsSection) {
  TracedProgram program;
  CopyShippedSkin(program.Path(), "Default", "Default");
  SilentPort server;
  const std::string name = std::string(300, 'n');
  WriteFileBytes(program.File("norvane.ini"),
                 "[Options]\r\nSkin=Default\r\nInterval=2147483647\r\nIntervalCheck=1\r\n"
                 "ButtonWidth=2147483647\r\nScrollDelay=-2147483648\r\nScroll=1\r\n"
                 "MaxSize=-1\r\nMaxLines=2147483647\r\n"
                 "[Bar]\r\nEdge=5\r\nLeft=2147483600\r\nTop=2147483600\r\nWidth=2147483647\r\n"
                 "[Account=" + name + "]\r\nPOPHost=127.0.0.1\r\nPOPPort=" +
                     std::to_string(server.port() + 65536) + "\r\nX0=" + std::string(32, 'a') +
                     "\r\nX1=" + std::string(32, 'b') + "\r\n");
  auto norvane = program.Start("log");
  ASSERT_TRUE(program.WaitFor("log", "running"));
  EXPECT_EQ(Stop(*norvane), 0);
  EXPECT_EQ(program.Log("log"), std::vector<std::string>{"running"});

  const TIniFile ini(program.File("norvane.ini"));
  std::vector<std::string> accounts;
  for (const auto& section : ini.ReadSections())
    if (section.rfind("Account=", 0) == 0) accounts.push_back(section);
  EXPECT_EQ(accounts, std::vector<std::string>{"Account=" + name});
  EXPECT_EQ(ini.ReadString("Account=" + name, "X0", ""), std::string(32, 'a'));
  EXPECT_EQ(ini.ReadString("Account=" + name, "X1", ""), std::string(32, 'b'));
  for (const char* key : {"Left", "Top", "Width"}) {
    const int32_t value = ini.ReadInteger("Bar", key, 0);
    EXPECT_GE(value, -32768) << key;
    EXPECT_LE(value, 32767) << key;
  }
  EXPECT_EQ(ini.ReadInteger("Options", "Interval", 0), 35791);
  EXPECT_EQ(ini.ReadInteger("Options", "ScrollDelay", -1), 0);
}

// What saves of the settings, the message cache and attachments leave when a
// kill interrupts them goes at the next start; a save still running in
// another process keeps its file.
TEST(Startup, LeftoversOfInterruptedWritesAreRemovedAtTheNextStart) {
  TracedProgram program;
  CopyShippedSkin(program.Path(), "Default", "Default");
  WriteFileBytes(program.File("norvane.ini"), "[Options]\r\nSkin=Default\r\n");
  TempDir home;
  fs::create_directories(home.file("Downloads"));
  fs::create_directories(program.File("cache"));
  const std::string id = std::string(32, 'c');
  const std::vector<std::string> leftovers = {
      program.File(".norvane.ini.Ab12Cd.nvtmp"),
      program.File(".norvane.ini.Ab12Cd"),  // as earlier versions named them
      program.File("cache/." + id + ".dat.Ab12Cd.nvtmp"),
      program.File("cache/." + id + ".dat.Ab12Cd"),
      home.file("Downloads/.report.pdf.Ab12Cd.nvtmp")};
  for (const auto& path : leftovers) WriteFileBytes(path, "half written");
  // Not temporaries of ours: an earlier form of name in a folder that other
  // programs write to too.
  const std::vector<std::string> kept = {program.File("cache/notes.txt"),
                                         home.file("Downloads/.report.pdf.Ab12Cd"),
                                         home.file("Downloads/report.pdf")};
  for (const auto& path : kept) WriteFileBytes(path, "\x01kept\r\n");
  TAtomicFile running(home.file("Downloads/other.pdf"));
  running.Open();
  running.Write("in progress");

  auto norvane = program.Start("log", {{"HOME", home.path()},
                                       {"XDG_CONFIG_HOME", home.file(".config")}});
  ASSERT_TRUE(program.WaitFor("log", "running"));
  EXPECT_EQ(Stop(*norvane), 0);
  for (const auto& path : leftovers) EXPECT_FALSE(fs::exists(path)) << path;
  for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::exists(running.TemporaryName()));
  running.Commit();
  EXPECT_EQ(ReadFileBytes(home.file("Downloads/other.pdf")), "in progress");
}

}  // namespace
