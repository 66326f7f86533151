// The shipped program on a real desktop (Xvfb with openbox, started here):
// started as a user starts it, its boxes answered with the keyboard, and what
// happened read from outside: the windows it shows, how the window manager
// stacks them, its exit code and its settings file.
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
#include "tests/support/XServer.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPatienceMs = ProgramFolder::kPatienceMs;

class Desktop : public ::testing::Test {
 protected:
  void SetUp() override { x.start(); }

  std::unique_ptr<QProcess> Start(ProgramFolder& program) {
    return program.Start({}, {{"DISPLAY", x.display()}, {"QT_QPA_PLATFORM", "xcb"}});
  }

  // Presses Return in the window, as a person at the keyboard would.
  void PressReturnIn(XServer::Window window) {
    EXPECT_EQ(x.xdotool({"windowactivate", "--sync", std::to_string(window)}).exitCode, 0);
    EXPECT_EQ(x.xdotool({"key", "Return"}).exitCode, 0);
  }

  XServer x;
};

// A second start only tells the running program (Startup_test sees the
// message arrive) and ends: no second bar, no box.
TEST_F(Desktop, TheBarComesUpAloneAndASecondStartEndsWithoutAWindow) {
  ProgramFolder program(NV_NORVANE);
  CopyShippedSkin(program.Path(), "Default", "Default");
  auto norvane = Start(program);
  const pid_t pid = static_cast<pid_t>(norvane->processId());

  const XServer::Window bar = x.waitForWindow(pid, "^Norvane$", kPatienceMs);
  ASSERT_NE(bar, 0u);
  EXPECT_EQ(x.windowsOf(pid), std::vector<XServer::Window>{bar}) << "a box besides the bar";
  EXPECT_TRUE(fs::is_directory(program.File("cache")));

  auto second = Start(program);
  EXPECT_EQ(FinishProgram(*second), 0);
  EXPECT_EQ(x.windowsOf(pid), std::vector<XServer::Window>{bar});

  EXPECT_EQ(StopProgram(*norvane), 0);
  EXPECT_EQ(TIniFile(program.File("norvane.ini")).ReadString("Options", "Skin", "?"), "Default");
}

struct StoppingBoxCase {
  const char* name;
  bool withSkin;
  const char* settings;  // nullptr: no settings file
  int exitCode;
};

class BoxThatStopsTheStart : public Desktop,
                             public ::testing::WithParamInterface<StoppingBoxCase> {};

// The box comes alone (no bar behind it), waits for the user, and the program
// ends once it is answered; settings it could not read stay as they were.
TEST_P(BoxThatStopsTheStart, WaitsForTheUserThenEnds) {
  const auto& c = GetParam();
  ProgramFolder program(NV_NORVANE);
  if (c.withSkin) CopyShippedSkin(program.Path(), "Default", "Default");
  if (c.settings) WriteFileBytes(program.File("norvane.ini"), c.settings);
  auto norvane = Start(program);
  const pid_t pid = static_cast<pid_t>(norvane->processId());

  const XServer::Window box = x.waitForWindow(pid, "^Error$", kPatienceMs);
  ASSERT_NE(box, 0u);
  EXPECT_EQ(x.windowsOf(pid), std::vector<XServer::Window>{box});
  EXPECT_EQ(norvane->state(), QProcess::Running);

  PressReturnIn(box);
  EXPECT_EQ(FinishProgram(*norvane), c.exitCode);
  if (c.settings) {
    EXPECT_EQ(program.SettingsText(), c.settings);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Startup, BoxThatStopsTheStart,
    ::testing::Values(StoppingBoxCase{"NoSkins", false, nullptr, 0},
                      // "abc" is no stored password: its length is no multiple of 4.
                      StoppingBoxCase{"UnreadableSettings", true,
                                      "[Options]\r\nSkin=Default\r\n"
                                      "[Account=Second]\r\nPOPPass=abc\r\n",
                                      1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
