// The tasks window: its form, the animation, the progress message and the
// keys and buttons that close it.
#include "windows/FTasks.h"

#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

#include "bar/FMain.h"
#include "bar/USkin.h"
#include "mail/UOptions.h"
#include "mail/UPOP3.h"
#include "platform/Application.h"

namespace {

// The tasks window as the bar creates it, with the bar behind it.
class Tasks : public ::testing::Test {
 protected:
  // The order matters. The skin and the options are in place before the main form is made, and
  // creating frmMain must also bring up frmTasks, because nothing here creates that window
  // directly. The fatal assert keeps a test body from running with a null window.
  void SetUp() override {
    SkinData = &FSkin;
    AppOptions = TOptions();
    FApp = std::make_unique<TApplication>();
    FApp->CreateForm(frmMain);
    ASSERT_NE(frmTasks, nullptr);
  }
  // The worker stops before the forms go, the forms go before their application object, and
  // SkinData is cleared so that the global does not point into a fixture that is about to be
  // destroyed.
  void TearDown() override {
    frmMain->StopWorker();
    FApp->DestroyForms();
    FApp.reset();
    SkinData = nullptr;
  }

  // SkinData points at this member, so it has to outlive the forms; TearDown destroys them while
  // it still exists.
  TSkinData FSkin;
  std::unique_ptr<TApplication> FApp;
};

TEST_F(Tasks, FormHasEveryControlAndCaption) {
  TfrmTasks& f = *frmTasks;
  EXPECT_EQ(f.Caption(), "Norvane - Current Tasks");
  EXPECT_EQ(f.size(), QSize(394, 340));
  // Equal limits mean the user cannot resize the window.
  EXPECT_EQ(f.minimumSize(), f.maximumSize());
  EXPECT_FALSE(f.isVisible());
  EXPECT_EQ(f.pnlTop->geometry(), QRect(0, 0, 394, 49));
  EXPECT_EQ(f.pnlTop->palette().color(QPalette::Window), QColor(Qt::white));
  EXPECT_EQ(f.lblTasks->text(), "Please wait while Norvane performs the following tasks:");
  EXPECT_TRUE(f.lblTasks->wordWrap());
  EXPECT_EQ(f.aniMail->size(), QSize(104, 34));
  // QRect::right() is left + width - 1, so a control that ends 8 pixels before the edge of the 394
  // pixel window reports 385.
  EXPECT_EQ(f.aniMail->geometry().right(), 394 - 8 - 1);
  EXPECT_EQ(f.shpTopLine->geometry(), QRect(0, 49, 394, 1));
  ASSERT_EQ(f.pcTasks->count(), 2);
  EXPECT_EQ(f.pcTasks->tabText(0), "Tasks");
  EXPECT_EQ(f.pcTasks->tabText(1), "Errors");
  EXPECT_EQ(f.pcTasks->widget(0), f.tsTasks);
  EXPECT_EQ(f.pcTasks->widget(1), f.tsErrors);
  EXPECT_EQ(f.pcTasks->currentIndex(), 0);
  EXPECT_EQ(f.lvTasks->headerItem()->text(0), "Task");
  EXPECT_EQ(f.lvTasks->columnCount(), 1);
  EXPECT_EQ(f.lvErrors->columnCount(), 2);
  EXPECT_EQ(f.lvErrors->headerItem()->text(0), "Error description");
  EXPECT_EQ(f.lvErrors->headerItem()->text(1), "Time");
  EXPECT_EQ(f.lvErrors->header()->sectionSize(1), 100);
  for (QTreeWidget* list : {f.lvTasks, f.lvErrors}) {
    EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_FALSE(list->header()->sectionsClickable());
    EXPECT_FALSE(list->rootIsDecorated());
  }
  EXPECT_EQ(f.lblStatus->textFormat(), Qt::PlainText);
  EXPECT_EQ(f.pbProgress->minimum(), 0);
  EXPECT_EQ(f.pbProgress->maximum(), 100);
  EXPECT_EQ(f.pbProgress->value(), 0);
  EXPECT_EQ(f.cmdClose->text(), "&Close");
  EXPECT_TRUE(f.cmdClose->isDefault());
  EXPECT_EQ(f.cmdClear->text(), "Clear &errors");
  // Fatal, since the next two lines index the list.
  ASSERT_EQ(f.ilsTasks.size(), 2u);
  EXPECT_FALSE(f.ilsTasks[0].isNull());
  EXPECT_FALSE(f.ilsTasks[1].isNull());
}

TEST_F(Tasks, AnimationPlaysItsFramesInALoop) {
  TAnimate& ani = *frmTasks->aniMail;
  EXPECT_EQ(ani.ResName, "TASKS");
  EXPECT_EQ(ani.FrameCount(), 46);
  EXPECT_TRUE(ani.Active());
  frmTasks->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frmTasks));
  // The last frames, then round again.
  ani.Play(43, 45, 0);
  // QTRY_COMPARE runs the event loop while it waits, which lets the animation advance. Seeing 45
  // and then 43 shows that play returns to the start of the given range, not to frame 0.
  QTRY_COMPARE(ani.CurrentFrame(), 45);
  QTRY_COMPARE(ani.CurrentFrame(), 43);
  EXPECT_TRUE(ani.Active());
  // A count ends the play on the last frame.
  ani.Play(44, 45, 1);
  // A count of 1 plays 44 to 45 once. Active() then turns false without a call to stop, and the
  // picture stays on 45 instead of going back to 44.
  QTRY_VERIFY(!ani.Active());
  EXPECT_EQ(ani.CurrentFrame(), 45);
  // An unknown resource has no frames.
  ani.Close();
  ani.ResName = "OTHER";
  ani.Open();
  EXPECT_FALSE(ani.Opened());
}

TEST_F(Tasks, ProgressMessageTable) {
  struct Row {
    WPARAM received;
    LPARAM size;
    int maximum;
    int value;
  };
  // The rows run in this order on one window, and the order counts: the row with size -1 expects
  // the 20000 of 20000 that the row before it left. A size of 0 gives a maximum of 1 because a
  // QProgressBar with minimum and maximum both 0 shows a busy bar. In the last row 3000000000 does
  // not fit an int, so the value has to be capped at the size, 2147483647, before it reaches the
  // bar.
  const Row rows[] = {
      {5000, 20000, 20000, 5000},  // a quarter
      {0, 100, 100, 0},
      {30000, 20000, 20000, 20000},  // never past the end
      {7, -1, 20000, 20000},         // unreadable size: unchanged
      {0, 0, 1, 0},                  // an empty message is no busy bar
      {3000000000u, 2147483647, 2147483647, 2147483647},
  };
  for (const Row& row : rows) {
    // PostMessage only queues the message, so the next line has to wait for the window to handle
    // it.
    ASSERT_TRUE(PostMessage(frmTasks->Handle, WM_TASKPROGRESS, row.received, row.size));
    QTRY_COMPARE(frmTasks->pbProgress->maximum(), row.maximum);
    EXPECT_EQ(frmTasks->pbProgress->value(), row.value) << row.received << "/" << row.size;
  }
}

TEST_F(Tasks, EscAndEnterCloseAndEmptyTheErrorList) {
  // Qt tells the main Return key from the keypad's Enter, so both are tried. Each pass adds two
  // errors again, and the count of 2 below would fail if the close before it had left anything
  // behind.
  for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
    frmMain->AddError("Could not connect to the mail server! (<b>Work</b>)");
    frmMain->AddError("Server error: Message could not be retrieved! (Home)");
    ASSERT_EQ(frmTasks->lvErrors->topLevelItemCount(), 2);
    // The tags have to arrive in the item as typed, not be stripped or interpreted.
    EXPECT_EQ(frmTasks->lvErrors->topLevelItem(0)->text(0),
              "Could not connect to the mail server! (<b>Work</b>)");
    frmTasks->show();
    frmTasks->pcTasks->setCurrentIndex(1);
    // The key goes to the list on the second tab, which shows that closing does not depend on the
    // button having the focus.
    frmTasks->lvErrors->setFocus();
    QTest::keyClick(frmTasks->lvErrors, key);
    EXPECT_FALSE(frmTasks->isVisible()) << key;
    // The visible list and the bar's own FErrors have to be emptied together, so both are checked.
    EXPECT_EQ(frmTasks->lvErrors->topLevelItemCount(), 0);
    EXPECT_TRUE(frmMain->FErrors.empty());
  }
}

TEST_F(Tasks, ClearEmptiesTheListAndTheCloseBoxOnlyHides) {
  frmMain->AddError("first");
  frmTasks->show();
  frmTasks->cmdClear->click();
  EXPECT_TRUE(frmTasks->isVisible());
  EXPECT_EQ(frmTasks->lvErrors->topLevelItemCount(), 0);
  EXPECT_TRUE(frmMain->FErrors.empty());
  frmMain->AddError("second");
  // Closing the window this way hides it but keeps the error in the list and in FErrors. The Close
  // button, clicked further down, clears both as well.
  frmTasks->close();
  EXPECT_FALSE(frmTasks->isVisible());
  EXPECT_EQ(frmTasks->lvErrors->topLevelItemCount(), 1);
  EXPECT_EQ(frmMain->FErrors.size(), 1u);
  // The window is still there to show again.
  frmTasks->show();
  EXPECT_TRUE(frmTasks->isVisible());
  frmTasks->cmdClose->click();
  EXPECT_FALSE(frmTasks->isVisible());
  EXPECT_TRUE(frmMain->FErrors.empty());
}

}  // namespace
