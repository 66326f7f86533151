// The bar's two popup menus, their commands, the hot key, the keys and the
// application's events.
#include "bar/FMain.h"

#include <QMenu>

#include "platform/Dialogs.h"

// Stand-in: the two menus with their items, drawn by Qt, without commands.
void TfrmMain::CreateMenus() {
  mnuMain = new QMenu(this);
  mnuMain->setObjectName(QStringLiteral("mnuMain"));
  mnuMainMsgList = mnuMain->addAction(QStringLiteral("&Message List"));
  mnuMain->addSeparator();
  mnuMainCheckNowMenu = mnuMain->addMenu(QStringLiteral("Check email &now..."));
  mnuMainCheckNow = mnuMainCheckNowMenu->menuAction();
  mnuMainCheckAll = mnuMainCheckNowMenu->addAction(QStringLiteral("&All accounts"));
  mnuMainCheckSep1 = mnuMainCheckNowMenu->addSeparator();
  mnuMainOptions = mnuMain->addAction(QStringLiteral("&Options"));
  mnuMain->addSeparator();
  mnuMainUpdate = mnuMain->addAction(QStringLiteral("Check for &update..."));
  mnuMainAbout = mnuMain->addAction(QStringLiteral("&About..."));
  mnuMainHelp = mnuMain->addAction(QStringLiteral("&Help"));
  mnuMainExit = mnuMain->addAction(QStringLiteral("E&xit"));
  mnuButton = new QMenu(this);
  mnuButton->setObjectName(QStringLiteral("mnuButton"));
  Markasread1 = mnuButton->addAction(QStringLiteral("&Mark as read"));
  Markallread1 = mnuButton->addAction(QStringLiteral("Mar&k all read"));
  Delete1 = mnuButton->addAction(QStringLiteral("&Delete"));
}

// Stand-in: the items keep Qt's size.
void TfrmMain::MenuMeasureItem(QObject*, QPainter*, int&, int&) {}

// Stand-in: the items keep Qt's look.
void TfrmMain::MenuDrawItem(QObject*, QPainter*, const QRect&, unsigned) {}

// Stand-in: no account items yet.
void TfrmMain::BuildAccountMenus() {}

// Stand-in: Esc slides an auto-hidden bar away.
void TfrmMain::FormKeyDown(QObject*, int& Key, TShiftState) {
  if (Key != VK_ESCAPE) return;
  Stick = false;
  AppBarHide();
}

// Stand-in: the hot key is not registered yet.
void TfrmMain::HandleHotKey(TMessage&) {}

// Stand-in: a second start of the program shows the bar.
void TfrmMain::appEventsMessage(TAppMessage&, bool& Handled) {
  Handled = false;
}

// Stand-in: the box the application shows by default.
void TfrmMain::appEventsException(QObject*, const std::exception& E) {
  MessageBox(this, E.what(), "Norvane", MB_OK | MB_ICONERROR);
}

// Stand-in: the message list does not exist yet.
void TfrmMain::mnuMainMsgListClick(QObject*) {}
// Stand-in: the options dialog does not exist yet.
void TfrmMain::mnuMainOptionsClick(QObject*) {}
// Stand-in: no update yet.
void TfrmMain::mnuMainUpdateClick(QObject*) {}
// Stand-in: the about box does not exist yet.
void TfrmMain::mnuMainAboutClick(QObject*) {}
// Stand-in: no help yet.
void TfrmMain::mnuMainHelpClick(QObject*) {}
// Stand-in: closes the bar, which ends the program.
void TfrmMain::mnuMainExitClick(QObject*) {
  close();
}
// Stand-in: read marks are not kept yet.
void TfrmMain::Markasread1Click(QObject*) {}
// Stand-in: read marks are not kept yet.
void TfrmMain::Markallread1Click(QObject*) {}
// Stand-in: deletions are not queued yet.
void TfrmMain::Delete1Click(QObject*) {}

// Stand-in: no hot key yet.
void TfrmMain::RegisterBarHotKey() {}
// Stand-in: no hot key yet.
void TfrmMain::ReleaseBarHotKey() {}
