#include "bar/FMain.h"

#include <gtest/gtest.h>

#include "bar/USkin.h"
#include "mail/UGlobal.h"
#include "platform/Application.h"
#include "tests/support/SkinFolder.h"
#include "tests/support/TempDir.h"

TEST(TfrmMain, IsAFramelessMainFormAsHighAsTheSkin) {
  TempDir program;
  AppPath = program.path();
  CopyShippedSkin(program.path(), "Default", "Default");
  TSkinData skin;
  skin.LoadSkin("Default");
  SkinData = &skin;

  TApplication app;
  app.CreateForm(frmMain);
  EXPECT_EQ(app.MainForm(), frmMain);
  EXPECT_EQ(frmMain->objectName(), "frmMain");
  EXPECT_EQ(frmMain->Caption(), "Norvane");
  EXPECT_TRUE(frmMain->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(frmMain->ClientHeight(), skin.BarHeight);
  EXPECT_GE(frmMain->ClientWidth(), 400);
  app.DestroyForms();
  frmMain = nullptr;
  SkinData = nullptr;
  AppPath.clear();
}
