/*
 * Checks how the updater reads its command line into TUpdateSettings, which defaults those
 * settings start with, and how the program asks for the updater to be launched. Each command line
 * case fills fresh settings, so nothing carries over. The launch goes to a recording desktop,
 * where the test inspects the request that was made.
 */
#include "updater/Pentrop.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/StartUpdater.h"
#include "tests/support/RecordingDesktop.h"
#include "tests/support/TempDir.h"

namespace {

using pentrop::ReadCommandLine;
using pentrop::TUpdateSettings;

TEST(PentropCommandLineTest, TheProgramToStartAndTheProcessToWaitFor) {
  struct Case {
    std::vector<std::string> Args;
    std::string Program;
    std::int64_t Pid;
  };
  // A wait id that is absent or not a positive number gives 0. An unknown option does not turn
  // what follows it into the program: "/n" stands although "/second" comes later.
  const std::vector<Case> cases = {
      {{}, "", 0},
      {{"/opt/norvane/norvane"}, "/opt/norvane/norvane", 0},
      {{"/opt/norvane/norvane", "--wait-pid", "4711"}, "/opt/norvane/norvane", 4711},
      {{"--wait-pid", "4711", "/a b/norvane"}, "/a b/norvane", 4711},
      {{"/n", "--wait-pid", "x"}, "/n", 0},
      {{"/n", "--wait-pid", "-3"}, "/n", 0},
      {{"/n", "--wait-pid"}, "/n", 0},
      {{"/n", "--later-option", "/second"}, "/n", 0},
  };
  for (const auto& c : cases) {
    TUpdateSettings s;
    ReadCommandLine(c.Args, s);
    EXPECT_EQ(s.RestartProgram, c.Program);
    EXPECT_EQ(s.WaitPid, c.Pid);
  }
}

TEST(PentropCommandLineTest, TheBuildsSettingsAreTheDefaults) {
  TUpdateSettings s;
  EXPECT_EQ(s.ListPath, "/update/norvane.xml");
  EXPECT_EQ(s.ProductExe, "norvane");
  EXPECT_EQ(s.Port, 80);
  EXPECT_EQ(s.WaitPidMs, 20000);
  EXPECT_EQ(s.MaxRedirects, 5);
  EXPECT_EQ(s.FinishDelayMs, 1000);
}

TEST(StartUpdaterTest, StartsPentropBesideTheProgramWithItsPathAndId) {
  TempDir dir;
  DesktopGuard desktop;
  // With no pentrop in the folder, the call fails before the desktop is asked for anything.
  EXPECT_FALSE(StartUpdater(dir.path(), dir.file("norvane")));
  EXPECT_TRUE(desktop->Requests.empty());

  WriteFileBytes(dir.file("pentrop"), "#!/bin/sh\n");
  ::chmod(dir.file("pentrop").c_str(), 0755);
  EXPECT_TRUE(StartUpdater(dir.path(), dir.file("norvane")));
  const auto started = desktop->Of("program");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].Target, dir.file("pentrop"));
  EXPECT_EQ(started[0].Args, (std::vector<std::string>{dir.file("norvane"), "--wait-pid",
                                                       std::to_string(::getpid())}));
  // A launch that the desktop reports as failed must come back as false, although the file is
  // there.
  desktop->Succeeds = false;
  EXPECT_FALSE(StartUpdater(dir.path() + "/", dir.file("norvane")));
}

}  // namespace
