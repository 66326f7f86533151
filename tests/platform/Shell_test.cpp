/*
 * Checks that the desktop refuses an unplayable sound by returning false, and that a DesktopGuard
 * swaps the object behind Desktop() for a recorder while it lives. The recorder answers file
 * dialogs from prepared paths and notes the requests it gets.
 */
#include "platform/Shell.h"

#include <gtest/gtest.h>

#include "tests/support/RecordingDesktop.h"
#include "tests/support/TempDir.h"

TEST(Shell, SoundThatCannotPlayIsSilentlyRefused) {
  TempDir dir;
  EXPECT_FALSE(Desktop().PlaySound(""));
  EXPECT_FALSE(Desktop().PlaySound(dir.file("missing.wav")));
  EXPECT_FALSE(Desktop().PlaySound(dir.path()));  // a folder is no sound
}

TEST(Shell, RecorderTakesEveryRequestUntilRestored) {
  TDesktop* real = &Desktop();
  {
    DesktopGuard desktop;
    EXPECT_NE(&Desktop(), real);
    desktop->Paths.push_back("/tmp/chosen.wav");
    EXPECT_EQ(Desktop().GetOpenFileName(nullptr, "Sound", "/tmp", "Sounds (*.wav)"),
              "/tmp/chosen.wav");
    // The open dialog has used up the one prepared path, so this answer is empty.
    EXPECT_EQ(Desktop().GetSaveFileName(nullptr, "Save", "a.txt", ""), "");
    std::int64_t pid = 0;
    EXPECT_TRUE(Desktop().StartProgram("/opt/pentrop", {"/opt/norvane"}, &pid));
    EXPECT_EQ(pid, 4242);
    QColor color(Qt::red);
    EXPECT_FALSE(Desktop().ChooseColor(nullptr, color));
    // Open, save, program start and colour: refused requests are noted too.
    ASSERT_EQ(desktop->Requests.size(), 4u);
    EXPECT_EQ(desktop->Of("program")[0].Args, std::vector<std::string>{"/opt/norvane"});
  }
  EXPECT_EQ(&Desktop(), real);
}
