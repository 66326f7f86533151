// The shipped program on a real desktop (Xvfb with openbox, started here):
// started as a user starts it, its boxes answered with the keyboard, and what
// happened read from outside: the windows it shows, how the window manager
// stacks them, its exit code and its settings file.
#include <gtest/gtest.h>
#include <QProcess>
#include <QtTest/QTest>

#include <xcb/xcb.h>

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

// A plain window of another program, which the window manager stacks on top
// when it appears.
class OtherWindow {
 public:
  explicit OtherWindow(const std::string& display) {
    connection_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection_)) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    id_ = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, id_, screen->root, 0, 0,
                      screen->width_in_pixels, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    xcb_map_window(connection_, id_);
    xcb_flush(connection_);
  }
  ~OtherWindow() { xcb_disconnect(connection_); }
  OtherWindow(const OtherWindow&) = delete;
  OtherWindow& operator=(const OtherWindow&) = delete;

  XServer::Window id() const { return id_; }

 private:
  xcb_connection_t* connection_ = nullptr;
  XServer::Window id_ = 0;
};

class Desktop : public ::testing::Test {
 protected:
  void SetUp() override { x.start(); }

  std::unique_ptr<QProcess> Start(ProgramFolder& program) {
    return program.Start({}, {{"DISPLAY", x.display()}, {"QT_QPA_PLATFORM", "xcb"}});
  }

  bool OnTop(XServer::Window window) {
    return QTest::qWaitFor(
        [&] {
          const auto stack = x.stacking();
          return !stack.empty() && stack.back() == window;
        },
        kPatienceMs);
  }

  // Presses Return in the window, as a person at the keyboard would.
  void PressReturnIn(XServer::Window window) {
    EXPECT_EQ(x.xdotool({"windowactivate", "--sync", std::to_string(window)}).exitCode, 0);
    EXPECT_EQ(x.xdotool({"key", "Return"}).exitCode, 0);
  }

  XServer x;
};

TEST_F(Desktop, TheBarComesUpAndASecondStartBringsItToTheFront) {
  ProgramFolder program(NV_NORVANE);
  CopyShippedSkin(program.Path(), "Default", "Default");
  auto norvane = Start(program);
  const pid_t pid = static_cast<pid_t>(norvane->processId());

  const XServer::Window bar = x.waitForWindow(pid, "^Norvane$", kPatienceMs);
  ASSERT_NE(bar, 0u);
  EXPECT_EQ(x.windowsOf(pid), std::vector<XServer::Window>{bar}) << "a box besides the bar";
  EXPECT_TRUE(fs::is_directory(program.File("cache")));

  OtherWindow other(x.display());
  ASSERT_TRUE(OnTop(other.id()));
  auto second = Start(program);
  EXPECT_EQ(FinishProgram(*second), 0);
  EXPECT_TRUE(OnTop(bar));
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
