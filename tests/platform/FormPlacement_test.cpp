// Window placement in the settings file: the keys and texts written, what a
// read applies (and what it refuses), and that the rest of the file stays.
#include "platform/FormPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "platform/IniFiles.h"
#include "tests/support/TempDir.h"

namespace {

QSize ScreenSize() {
  return QGuiApplication::primaryScreen()->geometry().size();
}

int ScreenPixels() {
  // Rounded to a whole number, since the file stores it as an integer.
  return static_cast<int>(std::lround(QGuiApplication::primaryScreen()->logicalDotsPerInch()));
}

class Placement : public ::testing::Test {
 protected:
  // Each test gets a folder of its own, and the settings file does not exist until something
  // writes it.
  void SetUp() override {
    FFile = FDir.file("norvane.ini");
    FKeeper.IniFileName = FFile;
    FKeeper.IniSection = "MsgList";
  }

  std::string Value(const std::string& Key) const {
    // Opens the file anew, so the value comes from what was written and not from the keeper. The
    // default tells a missing key from an empty one.
    return TIniFile(FFile).ReadString("MsgList", Key, "<none>");
  }
  void Write(const std::string& Key, const std::string& Value) {
    TIniFile(FFile).WriteString("MsgList", Key, Value);
  }
  // A section as a saved window of this screen leaves it.
  void WriteSaved(const std::string& NormPos, int ShowCmd = SW_SHOWNORMAL) {
    TIniFile ini(FFile);
    ini.BeginUpdate();
    // Version 0 is the keeper's own default, and the pixels per inch below are this screen's. Both
    // must fit before a restore applies the rectangle, so tests spoil one of them to see it
    // refused.
    ini.WriteInteger("MsgList", "FormVersion", 0);
    ini.WriteInteger("MsgList", "Flags", 0);
    ini.WriteInteger("MsgList", "ShowCmd", ShowCmd);
    ini.WriteInteger("MsgList", "PixelsPerInch", ScreenPixels());
    ini.WriteString("MsgList", "NormPos", NormPos);
    ini.EndUpdate();
  }

  TempDir FDir;
  std::string FFile;
  TFormPlacement FKeeper;
  QWidget FWindow;
};

TEST_F(Placement, SavesEveryKeyAsDecimalTextBesideTheOtherSections) {
  const std::string before =
      "[Options]\nInterval=5\n\n[Account=Work & Home]\nX0=0123456789abcdef0123456789abcdef\n";
  // Written as raw bytes so that the comparison below can show the old text unchanged byte for
  // byte, with the new section after it.
  WriteFileBytes(FFile, before);
  FWindow.setGeometry(100, 120, 300, 200);
  FKeeper.SaveFormPlacement(&FWindow, false);

  const std::string sized = "(" + std::to_string(ScreenSize().width()) + "x" +
                            std::to_string(ScreenSize().height()) + ")";
  EXPECT_EQ(Value("FormVersion"), "0");
  EXPECT_EQ(Value("Flags"), "0");
  EXPECT_EQ(Value("ShowCmd"), "1");
  EXPECT_EQ(Value("PixelsPerInch"), std::to_string(ScreenPixels()));
  EXPECT_EQ(Value("MinMaxPos"), "-1,-1,-1,-1");
  // The text holds edges, not a size: left 100, top 120, right 100 + 300 = 400, bottom 120 + 200 =
  // 320.
  EXPECT_EQ(Value("NormPos"), "100,120,400,320");
  // Positions are stored twice, under the plain key and under one that carries the screen size,
  // such as NormPos(1280x1024).
  EXPECT_EQ(Value("MinMaxPos" + sized), "-1,-1,-1,-1");
  EXPECT_EQ(Value("NormPos" + sized), "100,120,400,320");
  EXPECT_EQ(Value("Visible"), "0");
  // The settings record's sections, read marks included, are left as they were.
  const std::string after = ReadFileBytes(FFile);
  EXPECT_EQ(after.substr(0, before.size()), before);
  TIniFile ini(FFile);
  EXPECT_EQ(ini.ReadSections(),
            (std::vector<std::string>{"Options", "Account=Work & Home", "MsgList"}));
}

TEST_F(Placement, RoundTripsTheNormalRectangleAndTheState) {
  FWindow.setGeometry(140, 90, 420, 260);
  FWindow.setWindowState(Qt::WindowMaximized);
  FKeeper.SaveFormPlacement(&FWindow, false);
  EXPECT_EQ(Value("ShowCmd"), "3");

  // A second window with another geometry, so that the values checked can only have come from the
  // file.
  QWidget next;
  next.setGeometry(0, 0, 50, 50);
  FKeeper.RestoreFormPlacement(&next);
  EXPECT_TRUE(next.windowState() & Qt::WindowMaximized);
  EXPECT_EQ(next.normalGeometry(), QRect(140, 90, 420, 260));
}

TEST_F(Placement, ShowCommandsMapToWindowStates) {
  struct Row {
    int ShowCmd;
    int Flags;
    Qt::WindowStates State;
  };
  // WPF_RESTORETOMAXIMIZED adds the maximised state behind a minimised one. Hidden and unknown
  // commands, such as 42, give a normal window.
  const Row rows[] = {
      {SW_SHOWNORMAL, 0, Qt::WindowNoState},
      {SW_RESTORE, 0, Qt::WindowNoState},
      {SW_SHOW, 0, Qt::WindowNoState},
      {SW_HIDE, 0, Qt::WindowNoState},
      {SW_SHOWMINIMIZED, 0, Qt::WindowMinimized},
      {SW_MINIMIZE, 0, Qt::WindowMinimized},
      {SW_SHOWMINNOACTIVE, 0, Qt::WindowMinimized},
      {SW_SHOWMINIMIZED, WPF_RESTORETOMAXIMIZED, Qt::WindowMinimized | Qt::WindowMaximized},
      {SW_SHOWMAXIMIZED, 0, Qt::WindowMaximized},
      {42, 0, Qt::WindowNoState},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ShowCmd);
    EXPECT_EQ(WindowStateOfShowCmd(row.ShowCmd, row.Flags), row.State);
  }
  EXPECT_EQ(ShowCmdOfWindowState(Qt::WindowNoState), SW_SHOWNORMAL);
  EXPECT_EQ(ShowCmdOfWindowState(Qt::WindowMaximized), SW_SHOWMAXIMIZED);
  // One show command cannot hold both states: minimised wins, and the maximised part goes into the
  // flags, as the next check shows.
  EXPECT_EQ(ShowCmdOfWindowState(Qt::WindowMinimized | Qt::WindowMaximized), SW_SHOWMINIMIZED);
  EXPECT_EQ(FlagsOfWindowState(Qt::WindowMinimized | Qt::WindowMaximized), WPF_RESTORETOMAXIMIZED);
  EXPECT_EQ(FlagsOfWindowState(Qt::WindowMinimized), 0);
}

TEST_F(Placement, ReadingPrefersTheKeyOfThisScreenSize) {
  WriteSaved("10,20,310,220");
  Write(ScreenSizeKey("NormPos", ScreenSize()), "30,40,230,140");
  // Belongs to a screen of another size, so it must be ignored. The key for this screen gives 230
  // - 30 = 200 by 140 - 40 = 100.
  Write(ScreenSizeKey("NormPos", QSize(1, 1)), "50,50,60,60");
  FKeeper.RestoreFormPlacement(&FWindow);
  EXPECT_EQ(FWindow.geometry(), QRect(30, 40, 200, 100));

  // An unreadable value under this screen's key falls back to the plain key.
  Write(ScreenSizeKey("NormPos", ScreenSize()), "junk");
  FKeeper.RestoreFormPlacement(&FWindow);
  EXPECT_EQ(FWindow.geometry(), QRect(10, 20, 300, 200));
}

TEST_F(Placement, RefusesRectanglesThatAreNoPlacement) {
  // Wrong counts, other separators, text that is not decimal, and rectangles without a positive
  // width and height: 10,10,10,400 is 0 wide, and 10,10,5,5 ends before it starts. The last entry
  // would be a valid 2 by 2 rectangle but for the text after it.
  const char* const bad[] = {"",           "1,2,3",          "1,2,3,4,5",   "a,b,c,d",
                             "10,10,5,5",  "10,10,10,400",   "1;2;3;4",     "99999999,0,1,1",
                             "0x10,0,1,1", "-5000000,0,0,0", "1,2,3,4 junk"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    WriteSaved(text);
    // Set again for each text, so a rectangle wrongly applied in one round cannot hide in the
    // next.
    FWindow.setGeometry(7, 8, 90, 80);
    FKeeper.RestoreFormPlacement(&FWindow);
    EXPECT_EQ(FWindow.geometry(), QRect(7, 8, 90, 80));
  }
  // Blanks around the numbers are fine.
  WriteSaved(" 10 , 20 ,110, 120 ");
  FKeeper.RestoreFormPlacement(&FWindow);
  EXPECT_EQ(FWindow.geometry(), QRect(10, 20, 100, 100));
}

TEST_F(Placement, AppliesTheRectangleOnlyAtTheSamePixelsPerInch) {
  WriteSaved("10,20,310,220", SW_SHOWMAXIMIZED);
  // With a screen of 96, for example, the file says 120. The saved rectangle is then skipped and
  // the window keeps its own.
  Write("PixelsPerInch", std::to_string(ScreenPixels() + 24));
  FWindow.setGeometry(7, 8, 90, 80);
  FKeeper.RestoreFormPlacement(&FWindow);
  // The state still follows ShowCmd.
  EXPECT_TRUE(FWindow.windowState() & Qt::WindowMaximized);
  // The window is maximised by now, so the untouched rectangle is found in normalGeometry.
  EXPECT_EQ(FWindow.normalGeometry(), QRect(7, 8, 90, 80));
}

TEST_F(Placement, AppliesNothingBelowTheKeepersVersion) {
  WriteSaved("10,20,310,220", SW_SHOWMAXIMIZED);
  // Below the keeper's version 0, so the state is refused as well as the rectangle, unlike with
  // differing pixels per inch.
  Write("FormVersion", "-1");
  FWindow.setGeometry(7, 8, 90, 80);
  FKeeper.RestoreFormPlacement(&FWindow);
  EXPECT_EQ(FWindow.windowState(), Qt::WindowNoState);
  EXPECT_EQ(FWindow.geometry(), QRect(7, 8, 90, 80));
}

TEST_F(Placement, AnEmptySectionOrFileAppliesNothing) {
  FWindow.setGeometry(7, 8, 90, 80);
  FKeeper.RestoreFormPlacement(&FWindow);
  EXPECT_EQ(FWindow.geometry(), QRect(7, 8, 90, 80));
  // Restoring only reads: it must not create the file.
  EXPECT_FALSE(std::filesystem::exists(FFile));
  TFormPlacement none;
  none.SaveFormPlacement(&FWindow, true);  // no file name: nothing written
  EXPECT_FALSE(std::filesystem::exists(FFile));
}

TEST_F(Placement, BringsARectangleOnNoScreenBackOntoThePrimaryScreen) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // The saved rectangle is 300 wide and 200 high, far right of the screen. The size survives; the
  // position becomes the top left corner of the available area.
  WriteSaved(FormatPlacementInts(area.right() + 5000, 10, area.right() + 5300, 210));
  FKeeper.RestoreFormPlacement(&FWindow);
  EXPECT_EQ(FWindow.geometry(), QRect(area.topLeft(), QSize(300, 200)));
}

TEST_F(Placement, CloseSavesInvisibleAndTheEndOfTheRunOnlyAfterAShow) {
  FWindow.setGeometry(100, 120, 300, 200);
  FKeeper.FormDestroy(&FWindow);  // never shown: nothing written
  EXPECT_FALSE(std::filesystem::exists(FFile));

  FKeeper.FormShow(&FWindow);
  EXPECT_TRUE(FKeeper.Shown());
  FKeeper.FormClose(&FWindow);
  EXPECT_EQ(Value("Visible"), "0");
  EXPECT_FALSE(FKeeper.Shown());
  // A value the keeper does not write itself, so finding it again proves that FormDestroy wrote
  // nothing.
  Write("Visible", "7");
  FKeeper.FormDestroy(&FWindow);  // closed since the show: nothing written
  EXPECT_EQ(Value("Visible"), "7");

  FKeeper.FormShow(&FWindow);
  // Still shown at this point, so this save records the window as visible.
  FKeeper.FormDestroy(&FWindow);
  EXPECT_EQ(Value("Visible"), "1");
}

TEST_F(Placement, EveryShowRestoresWhatTheLastCloseSaved) {
  FWindow.setGeometry(100, 120, 300, 200);
  FKeeper.FormShow(&FWindow);
  FWindow.setGeometry(200, 220, 310, 210);
  FKeeper.FormClose(&FWindow);
  // Moved away after the close, so that the next FormShow has something to restore. The first
  // FormShow found no file and changed nothing.
  FWindow.setGeometry(0, 0, 10, 10);
  FKeeper.FormShow(&FWindow);
  EXPECT_EQ(FWindow.geometry(), QRect(200, 220, 310, 210));
}

TEST_F(Placement, ARefusedWriteRaisesOnCloseButNotAtTheEnd) {
  std::filesystem::create_directories(FFile);  // a folder where the file should be
  FKeeper.FormShow(&FWindow);
  EXPECT_THROW(FKeeper.FormClose(&FWindow), EIniFileError);
  // Shown again so that FormDestroy has a save to attempt; without a show it would write nothing
  // and the check would prove nothing.
  FKeeper.FormShow(&FWindow);
  EXPECT_NO_THROW(FKeeper.FormDestroy(&FWindow));
}

TEST_F(Placement, FormatsAndParsesTheFourIntegers) {
  EXPECT_EQ(FormatPlacementInts(-1, 0, 1920, -32000), "-1,0,1920,-32000");
  EXPECT_EQ(ParseMinMaxPos("-1,-2,3,4"),
            std::make_optional(std::pair{QPoint(-1, -2), QPoint(3, 4)}));
  // Edges become a size: 11 - 1 = 10 wide and 22 - 2 = 20 high.
  EXPECT_EQ(ParseNormPos("1,2,11,22"), std::make_optional(QRect(1, 2, 10, 20)));
  EXPECT_EQ(ParseNormPos("1,2,11"), std::nullopt);
  EXPECT_EQ(ScreenSizeKey("NormPos", QSize(1280, 1024)), "NormPos(1280x1024)");
}

}  // namespace
