// The window pattern: a form class builds its named controls, binds their
// events to handlers, and the application object creates, runs and destroys
// the forms.
#include "platform/Forms.h"
#include "platform/Application.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QHelpEvent>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>
#include <QtTest/QTest>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Shared by all TfrmProbe objects, so the lines of two forms stand in the order in which they
// happened.
std::vector<std::string> Log;

class TfrmProbe;
TfrmProbe* frmProbe = nullptr;
TfrmProbe* frmOther = nullptr;

class TfrmProbe : public TForm {
 public:
  TfrmProbe() : TForm("frmProbe") {
    tmrTick = Control<TTimer>("tmrTick");
    // Stays off until a test enables it, so Ticks remains 0 in the tests that don't.
    tmrTick->SetEnabled(false);
    tmrTick->SetInterval(5);
    cmdOK = Control<QPushButton>("cmdOK");
    cmdOK->setText("OK");

    // The handlers are stored now and run later, when the form is created, destroyed or sent
    // input. The lambdas capture this, so they must not be called after the form is gone.
    OnCreate = [this](QObject* Sender) { FormCreate(Sender); };
    OnDestroy = [this](QObject* Sender) { FormDestroy(Sender); };
    OnMouseDown = [this](QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y) {
      FormMouseDown(Sender, Button, Shift, X, Y);
    };
    OnKeyDown = [this](QObject* Sender, int& Key, TShiftState Shift) {
      FormKeyDown(Sender, Key, Shift);
    };
    tmrTick->OnTimer = [this](QObject* Sender) { tmrTickTimer(Sender); };
    Bind(cmdOK, &QPushButton::clicked, &TfrmProbe::cmdOKClick);
    resize(200, 40);
  }

  TTimer* tmrTick;
  QPushButton* cmdOK;
  int Ticks = 0;
  std::string Mouse;
  int LastKey = 0;

 private:
  // If the reference were set after OnCreate ran, the first form would log "create other", because
  // frmProbe would not point to it yet.
  void FormCreate(QObject*) {
    // Reached through the global reference while the form is being created.
    Log.push_back(std::string("create ") + (this == frmProbe ? "frmProbe" : "other"));
  }
  // Reads the object name at the moment of destruction, so a test can rename a form to recognise
  // its line.
  void FormDestroy(QObject*) { Log.push_back("destroy " + objectName().toStdString()); }
  void FormMouseDown(QObject*, TMouseButton Button, TShiftState, int X, int Y) {
    // A button other than the right one is recorded as left. A right click at (7, 9) gives "right
    // 7,9".
    Mouse = (Button == TMouseButton::mbRight ? "right " : "left ") + std::to_string(X) + "," +
            std::to_string(Y);
  }
  void FormKeyDown(QObject*, int& Key, TShiftState) { LastKey = Key; }
  void tmrTickTimer(QObject*) {
    // The third tick switches the timer off, so Ticks stays at 3 and a wait for exactly 3 cannot
    // miss it.
    if (++Ticks == 3) tmrTick->SetEnabled(false);
  }
  void cmdOKClick(QObject*) { throw std::runtime_error("Button failed"); }
};

class FormPattern : public ::testing::Test {
 protected:
  // Log outlives the fixture, which gtest builds anew for each test together with its
  // TApplication.
  void SetUp() override { Log.clear(); }
  TApplication app;
};

}  // namespace

TEST_F(FormPattern, CreateFormSetsTheReferenceBeforeFormCreateAndTheFirstIsMain) {
  app.CreateForm(frmProbe);
  app.CreateForm(frmOther);
  EXPECT_EQ(Log, (std::vector<std::string>{"create frmProbe", "create other"}));
  EXPECT_EQ(app.MainForm(), frmProbe);
  EXPECT_EQ(frmProbe->findChild<QPushButton*>("cmdOK"), frmProbe->cmdOK);
  EXPECT_EQ(frmProbe->findChild<TTimer*>("tmrTick"), frmProbe->tmrTick);
}

TEST_F(FormPattern, FormsAreDestroyedLastCreatedFirst) {
  app.CreateForm(frmProbe);
  app.CreateForm(frmOther);
  // Both forms get the name "frmProbe" from the constructor; without the new name their two lines
  // would be equal.
  frmOther->setObjectName("frmOther");
  // Drops the two "create" lines, leaving just the order of destruction to compare.
  Log.clear();
  app.DestroyForms();
  EXPECT_EQ(Log, (std::vector<std::string>{"destroy frmOther", "destroy frmProbe"}));
  EXPECT_EQ(app.MainForm(), nullptr);
}

TEST_F(FormPattern, EventsReachTheirHandlers) {
  app.CreateForm(frmProbe);
  frmProbe->show();
  QTest::mouseClick(frmProbe, Qt::RightButton, {}, QPoint(7, 9));
  EXPECT_EQ(frmProbe->Mouse, "right 7,9");
  QTest::keyClick(frmProbe, Qt::Key_Escape);
  EXPECT_EQ(frmProbe->LastKey, VK_ESCAPE);
  frmProbe->tmrTick->SetEnabled(true);
  // Waiting this way processes events, which the timer needs in order to fire. Three ticks of 5 ms
  // take about 15 ms; the ten seconds are just a limit.
  EXPECT_TRUE(QTest::qWaitFor([] { return frmProbe->Ticks == 3; }, 10000));
  EXPECT_FALSE(frmProbe->tmrTick->Enabled());
}

TEST_F(FormPattern, AnExceptionFromAHandlerGoesToTheApplicationAndTheProgramGoesOn) {
  app.CreateForm(frmProbe);
  std::string seen;
  app.OnException = [&](QObject* Sender, const std::exception& E) {
    // The sender named here is the button that was clicked, not the form that owns the handler.
    seen = Sender->objectName().toStdString() + ": " + E.what();
  };
  frmProbe->cmdOK->click();
  EXPECT_EQ(seen, "cmdOK: Button failed");
}

TEST_F(FormPattern, RunShowsTheMainFormAndClosingItEndsTheLoop) {
  app.CreateForm(frmProbe);
  bool shownInLoop = false;
  // Queued before Run, which blocks until the form closes. The zero timer fires once events are
  // processed, and its close() is what lets Run return.
  QTimer::singleShot(0, [&] {
    shownInLoop = frmProbe->isVisible();
    frmProbe->close();
  });
  app.Run();
  EXPECT_TRUE(shownInLoop);
  EXPECT_TRUE(app.Terminated());
}

TEST_F(FormPattern, TerminateBeforeRunSkipsTheLoop) {
  app.CreateForm(frmProbe);
  app.Terminate();
  app.Run();
  EXPECT_FALSE(frmProbe->isVisible());
  // A modal loop afterwards (a box at shut-down) still waits for its answer.
  QTimer::singleShot(0, [] { frmProbe->SetModalResult(mrYes); });
  EXPECT_EQ(frmProbe->ShowModal(), mrYes);
}

struct ModalCase {
  const char* name;
  // Runs from inside the modal loop and has to end it, or ShowModal would not return.
  std::function<void(TfrmProbe&)> answer;
  int expected;
};

class ModalForm : public ::testing::TestWithParam<ModalCase> {};

TEST_P(ModalForm, RunsUntilAResultIsSetOrTheFormCloses) {
  TApplication app;
  auto dialog = NewForm<TfrmProbe>();
  bool wasModal = false;
  QTimer::singleShot(0, [&] {
    // Has to be looked at while the loop runs, since the dialog is hidden again once ShowModal
    // returns.
    wasModal = QApplication::activeModalWidget() == dialog.get();
    GetParam().answer(*dialog);
  });
  EXPECT_EQ(dialog->ShowModal(), GetParam().expected);
  EXPECT_TRUE(wasModal);
  EXPECT_FALSE(dialog->isVisible());
  // This form was not made by CreateForm, so closing it ends its own loop and leaves the
  // application running.
  EXPECT_FALSE(app.Terminated());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ModalForm,
    ::testing::Values(ModalCase{"Ok", [](TfrmProbe& f) { f.SetModalResult(mrOk); }, mrOk},
                      ModalCase{"Closed", [](TfrmProbe& f) { f.close(); }, mrCancel},
                      ModalCase{"ResultThenClosed",
                                [](TfrmProbe& f) {
                                  // The result set first wins: the close() after it would give
                                  // mrCancel on its own, as in the "Closed" case.
                                  f.SetModalResult(mrNo);
                                  f.close();
                                },
                                mrNo}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ApplicationHints, AHintStaysForTheHintHidePause) {
  TApplication app;
  // Far below Qt's own ten seconds, so the tip going proves the pause is used.
  app.HintHidePause = 300;
  QWidget widget;
  widget.setToolTip("Account: Home");
  widget.setAttribute(Qt::WA_AlwaysShowToolTips);
  widget.show();
  widget.activateWindow();
  // Activation would end the tip at once: let it come first.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&widget));
  QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), widget.mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(&widget, &help);
  ASSERT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), "Account: Home");
  EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));
}

TEST(ScreenText, EveryByteSurvivesTheRoundTrip) {
  std::string bytes;
  // Starts at 1, so the zero byte is left out and 255 different bytes make the trip.
  for (int i = 1; i < 256; ++i) bytes += static_cast<char>(i);
  EXPECT_EQ(FromScreenText(ScreenText(bytes)), bytes);
}

TEST(ScreenCursor, AnInstalledCursorReplacesTheSystemOne) {
  TApplication app;
  EXPECT_EQ(ScreenCursor(crHandPoint).shape(), Qt::PointingHandCursor);
  SetScreenCursor(crHandPoint, QCursor(Qt::CrossCursor));
  EXPECT_EQ(ScreenCursor(crHandPoint).shape(), Qt::CrossCursor);
  // Also leaves no cross cursor installed for tests that run later in the same process.
  ResetScreenCursors();
  EXPECT_EQ(ScreenCursor(crHandPoint).shape(), Qt::PointingHandCursor);
}
