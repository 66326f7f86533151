// The options dialog under the offscreen platform: the controls and their
// conversions, OK, Apply and Cancel, the skin preview, the sound choice, the
// accounts page through the settings file, and what OK and Apply do to a
// running bar (timers, auto-hide, skin and height, a skin that fails).
#include "windows/FOptions.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <climits>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bar/FMain.h"
#include "bar/UPaint.h"
#include "bar/USkin.h"
#include "mail/UGlobal.h"
#include "mail/UOptions.h"
#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "tests/support/RecordingDesktop.h"
#include "tests/support/SkinFolder.h"
#include "tests/support/TempDir.h"
#include "windows/FAccount.h"

namespace fs = std::filesystem;

namespace {

// Run allows three times this, 30 seconds, before it gives up on a dialog that is still open.
constexpr int kWaitMs = 10000;

// A skin whose five bitmaps are the shipped Default's stretched to height.
void MakeSkinOfHeight(const std::string& programFolder, const std::string& name, int height) {
  // The copy comes first because the loop reads each bitmap from the new folder and writes the
  // stretched one back over it. Files other than the five bitmaps keep their shipped content.
  CopyShippedSkin(programFolder, "Default", name);
  for (const char* bitmap :
       {"background.bmp", "arrows.bmp", "menubutton.bmp", "button.bmp", "error.bmp"}) {
    const QString path = QString::fromStdString(programFolder + "/Skins/" + name + "/" + bitmap);
    // scaled ignores the aspect ratio by default, so the width stays and only the height changes;
    // the states lying side by side in a strip keep their columns. An unreadable bitmap gives a
    // null image, whose save fails in the next line.
    const QImage stretched = QImage(path).scaled(QImage(path).width(), height);
    // The assertion leaves only this helper. SetUp runs on after it, but googletest then skips the
    // body of the test.
    ASSERT_TRUE(stretched.save(path, "BMP"));
  }
}

// A program folder with skins, the settings file and its defaults, the
// shipped Default skin loaded, a recorder for the desktop and an answerer
// for message boxes. The bar is created only by the tests that need it.
class OptionsTest : public ::testing::Test {
 protected:
  // The order matters: the paths are set before LoadOptions reads the settings, and the options
  // and the copied Default folder must be there before LoadSkin is asked for AppOptions.Skin. The
  // settings, accounts and skin names are globals shared by the tests, so each test starts by
  // setting them afresh.
  void SetUp() override {
    AppPath = program.path();
    SettingsFile = program.file("norvane.ini");
    Accounts.clear();
    LoadOptions();
    CopyShippedSkin(program.path(), "Default", "Default");
    CopyShippedSkin(program.path(), "Daylight", "Daylight");
    MakeSkinOfHeight(program.path(), "Tall", 40);
    // The order fixes the rows that the tests select by number: 0 is Daylight, 1 is Default and 2
    // is Tall.
    SkinNames = {"Daylight", "Default", "Tall"};
    ASSERT_TRUE(skin.LoadSkin(AppOptions.Skin));
    // SkinData only points at the fixture's member. It has to stay set while a dialog or the bar
    // lives, and TearDown clears it once both are gone.
    SkinData = &skin;
    app = std::make_unique<TApplication>();
    // Each box is recorded before it is answered, so a test can count boxes and read their texts
    // even when it queued no answer. Queued answers are used first in, first out; with none left,
    // the box's default button is taken.
    previousAnswerer = SetMessageBoxAnswerer([this](const TMessageBoxRequest& r) {
      boxes.push_back(r);
      if (answers.empty()) return DefaultButton(r.Flags);
      const int answer = answers.front();
      answers.pop_front();
      return answer;
    });
  }

  // Takes things down from the top: the dialog, then the bar, then the application, and only after
  // them the globals they use. The worker is stopped before the forms are destroyed, so it does
  // not outlive the bar it works for.
  void TearDown() override {
    dlg.reset();
    if (frmMain) {
      frmMain->StopWorker();
      app->DestroyForms();
      // The next test's TearDown looks at this pointer to learn whether a bar was created, so it
      // must not keep the address of the destroyed form.
      frmMain = nullptr;
      UPaintFinalization();
    }
    app.reset();
    // The installed answerer captures this fixture, so it has to be replaced before the fixture is
    // destroyed.
    SetMessageBoxAnswerer(previousAnswerer);
    SkinData = nullptr;
    SkinNames.clear();
    AppOptions = TOptions();
    Accounts.clear();
    SettingsFile.clear();
    AppPath.clear();
  }

  // The bar, docked at the top, as the program creates it.
  void CreateBar() {
    // LoadOptions has already run in SetUp, so this value overrides the one it left. The tests
    // below see it as TAppBarEdge::abeTop.
    AppOptions.Edge = 1;
    // Paired with UPaintFinalization in TearDown, which runs only when frmMain was created.
    UPaintInitialization();
    app->CreateForm(frmMain);
    frmMain->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frmMain));
  }

  // Separate from Run for tests that want the dialog to exist before its loop starts. It replaces
  // an earlier dialog, if there is one.
  void Open() { dlg = NewForm<TfrmOptions>(); }

  // Opens the dialog and runs it modally; steps run inside its loop.
  int Run(std::function<void()> steps) {
    // A dialog left from an earlier Run is shown again as it is. Tests that need a new one, for
    // instance after changing AppOptions, call dlg.reset() before they call Run again.
    if (!dlg) Open();
    // The zero timer cannot fire before an event loop runs, so steps starts inside ShowModal with
    // the dialog on show. steps has to close the dialog itself; otherwise ShowModal returns only
    // through the timer below.
    QTimer::singleShot(0, std::move(steps));
    // A step that fails half-way must not leave the test waiting.
    QTimer safety;
    // The timer is a local object: when the dialog closes in time, Run returns, the timer is
    // destroyed and it never fires.
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [this] {
      ADD_FAILURE() << "the dialog was still open";
      // An open account dialog runs a modal loop nested in that of the options dialog. The outer
      // ShowModal cannot return before the inner one has, so the account dialogs are closed as
      // well as the options dialog.
      for (TfrmAccount* a : dlg->findChildren<TfrmAccount*>()) a->SetModalResult(mrCancel);
      dlg->SetModalResult(mrCancel);
    });
    safety.start(3 * kWaitMs);
    return dlg->ShowModal();
  }

  // Answers the next account dialog the options dialog opens.
  void OnAccountDialog(std::function<void(TfrmAccount&)> answer) {
    // Opening the account dialog blocks the clicking code in a nested modal loop, so the answer
    // must be arranged before the click and is given by a timer that runs in that loop. The timer
    // belongs to dlg, so this is called from within the steps of Run, where dlg exists.
    auto* poll = new QTimer(dlg.get());
    QObject::connect(poll, &QTimer::timeout, poll, [this, poll, answer] {
      for (TfrmAccount* a : dlg->findChildren<TfrmAccount*>()) {
        // An account dialog may exist as a child before it is shown. The poll waits until it is
        // visible, so that the answer meets a dialog that is ready for clicks.
        if (!a->isVisible()) continue;
        // Stopped before the answer runs: the answer may open a message box or handle events, and
        // another tick would then answer the same dialog twice.
        poll->stop();
        // The code is running inside this timer's own signal, and the connection holds the lambda
        // with its copy of answer. Deleting the timer at once would destroy both while they are in
        // use.
        poll->deleteLater();
        answer(*a);
        // The answer usually closes the dialog, so neither it nor the list of children is touched
        // again.
        return;
      }
    });
    poll->start(1);
  }

  // Reads the file afresh on each call, so a test can keep one result and compare it byte for byte
  // with a later one.
  std::string Settings() const { return ReadFileBytes(SettingsFile); }

  // Declared first and therefore destroyed last: the folder outlasts the members that work with
  // files in it.
  TempDir program;
  TSkinData skin;
  std::unique_ptr<TApplication> app;
  // Stands in for the desktop: it records file dialogs and sounds as requests. A path pushed to
  // Paths is the choice in the next file dialog, and with Paths empty the dialog counts as
  // cancelled.
  DesktopGuard desktop;
  std::vector<TMessageBoxRequest> boxes;
  // Filled by a test just before the clicks that raise the boxes, one entry for each box in order.
  std::deque<int> answers;
  std::unique_ptr<TfrmOptions> dlg;

 private:
  TMessageBoxAnswerer previousAnswerer;
};

// Name, host and colour are what the accounts page shows in a row, so only these vary. AccountName
// also names the section in the settings file: "Work" becomes [Account=Work].
TAccount Sample(const std::string& name, const std::string& host, TColor color) {
  TAccount a;
  a.AccountName = name;
  a.Name = "Ann";
  a.Email = "ann@example.org";
  a.NoSpam = "ann2@example.org";
  a.POPHost = host;
  a.POPPort = 110;
  a.POPUser = "ann";
  a.POPPass = "pw";
  a.SMTPHost = "smtp.example.org";
  a.SMTPPort = 25;
  a.Color = static_cast<int32_t>(color);
  a.Active = true;
  return a;
}

// The account images are 16 by 16 with a black frame, so pixel (8, 8) lies well inside the fill.
// For an account without a colour of its own it is transparent.
QColor ImageFill(const QImage& image) {
  return image.pixelColor(8, 8);
}

// ---------------------------------------------------------------------------
// Conversions

TEST(OptionsConversions, ScrollSpeedPositionsAndTheirTimes) {
  // The times fall by 950 ms a position, as 10000 - 950 * position: position 1 gives 9050 and
  // position 10 gives 500. Each of the ten must survive the way there and back, or pressing OK
  // repeatedly would make the speed drift.
  const std::int32_t times[] = {9050, 8100, 7150, 6200, 5250, 4300, 3350, 2400, 1450, 500};
  for (int position = 1; position <= 10; ++position) {
    EXPECT_EQ(ScrollSpeedOfPosition(position), times[position - 1]);
    EXPECT_EQ(ScrollSpeedPosition(times[position - 1]), position);
  }
  // Times between two positions go to the lower one, not to the nearest: 1451 is 1 ms from
  // position 9, but (10000 - 1451) / 950 is 8.99 and gives 8. The default 1000 gives 9.47 and so
  // 9. Times beyond the ends are held at 1 and 10, including INT_MIN, for which a 32-bit
  // subtraction would overflow.
  struct {
    std::int32_t stored;
    int position;
  } shown[] = {{1000, 9},  {1449, 9}, {1451, 8}, {10000, 1},    {9999, 1},
               {50000, 1}, {0, 10},   {-7, 10},  {INT_MIN, 10}, {INT_MAX, 1}};
  for (const auto& c : shown) EXPECT_EQ(ScrollSpeedPosition(c.stored), c.position) << c.stored;
}

TEST(OptionsConversions, KilobytesStayWithinTheByteCount) {
  // Whole kilobytes are cut off, not rounded: 20000 / 1024 is 19.5 and gives 19, which goes back
  // as 19 * 1024 = 19456. Less than one kilobyte gives 0, and it is the field's minimum that turns
  // this into 1.
  EXPECT_EQ(KilobytesOfMaxSize(20000), 19);
  EXPECT_EQ(MaxSizeOfKilobytes(19), 19456);
  EXPECT_EQ(KilobytesOfMaxSize(1023), 0);
  EXPECT_EQ(KilobytesOfMaxSize(INT_MAX), MaxSizeKilobytes);
  EXPECT_EQ(MaxSizeOfKilobytes(MaxSizeKilobytes), 2147482624);
  // MaxSizeKilobytes is 2097151, the largest count whose bytes fit an int. One more would be
  // 2147483648 bytes, just past INT_MAX. The products are formed in 64 bits, so the check itself
  // cannot overflow.
  EXPECT_LE(static_cast<std::int64_t>(MaxSizeKilobytes) * 1024, INT_MAX);
  EXPECT_GT(static_cast<std::int64_t>(MaxSizeKilobytes + 1) * 1024, INT_MAX);
}

// ---------------------------------------------------------------------------
// The window and its controls

TEST_F(OptionsTest, IsATopLevelWindowWithItsOwnTaskbarEntry) {
  // The bar has to be there for this test to mean anything: without it the dialog would have no
  // window of the program to become a transient of.
  CreateBar();
  Open();
  Run([&] {
    EXPECT_EQ(dlg->Caption(), "Norvane Options");
    EXPECT_EQ(dlg->parentWidget(), nullptr);
    EXPECT_EQ(dlg->windowType(), Qt::Window);
    // The native window exists only once the dialog has been shown, so this is checked inside the
    // modal loop, and before the handle is used in the next line.
    ASSERT_NE(dlg->windowHandle(), nullptr);
    EXPECT_EQ(dlg->windowHandle()->transientParent(), nullptr);
    EXPECT_TRUE(dlg->isModal());
    // Centred on the desktop.
    const QRect screen = dlg->screen()->availableGeometry();
    const QRect frame = dlg->frameGeometry();
    // QRect::center works in whole pixels, so an even and an odd width can differ by one although
    // the window is centred.
    EXPECT_LE(std::abs(frame.center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(frame.center().y() - screen.center().y()), 1);
    dlg->cmdCancel->click();
  });
}

TEST_F(OptionsTest, ShowsTheFourPagesAndTheSettings) {
  // The numbers differ from the defaults (5 minutes, 5000 ms, 1000 ms, 100 pixels, 20000 bytes,
  // 200 lines), so a control that ignored its setting and kept a default would be noticed.
  AppOptions.IntervalCheck = true;
  AppOptions.Interval = 12;
  AppOptions.SoundFile = "/snd/neu\xC3\xA9.wav";
  // Not a whole second on purpose: the field shows 7, since 7999 / 1000 is cut off.
  AppOptions.ScrollDelay = 7999;
  AppOptions.ScrollSpeed = 2400;
  AppOptions.AutoHide = true;
  AppOptions.ButtonWidth = 120;
  AppOptions.MaxWarning = true;
  // One byte more than 50 kilobytes, which must still show as 50.
  AppOptions.MaxSize = 50 * 1024 + 1;
  AppOptions.MaxLines = 77;
  AppOptions.MaxAsk = false;
  AppOptions.DeleteConfirm = false;
  AppOptions.ViewHTMLImages = true;
  Open();
  Run([&] {
    ASSERT_EQ(dlg->pcOptions->count(), 4);
    const char* pages[] = {"General", "Skins", "Accounts", "Warnings"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(dlg->pcOptions->tabText(i), pages[i]);
    EXPECT_EQ(dlg->pcOptions->currentWidget(), dlg->tsGeneral);

    EXPECT_TRUE(dlg->chkInterval->isChecked());
    EXPECT_EQ(dlg->seMinutes->value(), 12);
    EXPECT_FALSE(dlg->chkSound->isChecked());
    EXPECT_EQ(dlg->txtSound->text(), QString::fromUtf8("/snd/neu\xC3\xA9.wav"));
    EXPECT_TRUE(dlg->txtSound->isReadOnly());
    EXPECT_TRUE(dlg->chkScroll->isChecked());
    EXPECT_EQ(dlg->seScroll->value(), 7);
    EXPECT_EQ(dlg->tbScrollSpeed->value(), 8);
    EXPECT_EQ(dlg->tbScrollSpeed->minimum(), 1);
    EXPECT_EQ(dlg->tbScrollSpeed->maximum(), 10);
    EXPECT_TRUE(dlg->chkAutoHide->isChecked());
    EXPECT_EQ(dlg->seButtonWidth->value(), 120);
    EXPECT_EQ(dlg->lstSkins->count(), 3);
    EXPECT_EQ(dlg->lstSkins->currentItem()->text(), "Default");
    EXPECT_TRUE(dlg->lstSkins->currentItem()->isSelected());
    EXPECT_FALSE(dlg->chkDelete->isChecked());
    EXPECT_TRUE(dlg->chkMaxWarning->isChecked());
    EXPECT_EQ(dlg->seMaxSize->value(), 50);
    EXPECT_EQ(dlg->seMaxLines->value(), 77);
    EXPECT_FALSE(dlg->chkMaxAsk->isChecked());
    EXPECT_TRUE(dlg->chkHTML->isChecked());

    // The ranges of the fields.
    const struct {
      QSpinBox* field;
      int minimum, maximum;
    } ranges[] = {{dlg->seMinutes, 1, 60},
                  {dlg->seScroll, 1, 60},
                  {dlg->seButtonWidth, 50, 300},
                  {dlg->seMaxSize, 1, MaxSizeKilobytes},
                  {dlg->seMaxLines, 1, INT_MAX}};
    // The rows share these two checks, so the object name in the message tells which field failed.
    for (const auto& r : ranges) {
      EXPECT_EQ(r.field->minimum(), r.minimum) << r.field->objectName().toStdString();
      EXPECT_EQ(r.field->maximum(), r.maximum) << r.field->objectName().toStdString();
    }

    // Captions as the user reads them.
    EXPECT_EQ(dlg->chkInterval->text(), "&Check for new messages every");
    EXPECT_EQ(dlg->chkSound->text(), "Play &sound when a new message arrives...");
    EXPECT_EQ(dlg->chkScroll->text(), "Scroll &mail after");
    EXPECT_EQ(dlg->chkAutoHide->text(), "&Hide Norvane bar automatically");
    EXPECT_EQ(dlg->chkDelete->text(), "Show confirmation before deleting messages...");
    EXPECT_EQ(dlg->chkMaxWarning->text(), "If &message exceeds");
    EXPECT_EQ(dlg->chkMaxAsk->text(), "&Ask before downloading...");
    EXPECT_EQ(dlg->chkHTML->text(), "&Ignore if message contains incomplete HTML or images");
    EXPECT_EQ(dlg->cmdSound->text(), "...");
    EXPECT_EQ(dlg->cmdOK->text(), "&OK");
    EXPECT_EQ(dlg->cmdApply->text(), "&Apply");
    EXPECT_EQ(dlg->cmdCancel->text(), "&Cancel");
    EXPECT_EQ(dlg->cmdAccAdd->text(), "&Add");
    EXPECT_EQ(dlg->cmdAccEdit->text(), "&Edit");
    EXPECT_EQ(dlg->cmdAccRemove->text(), "&Remove");
    std::vector<std::string> labels;
    // The labels are looked up by their text anywhere in the dialog, so their order and the page
    // they stand on do not matter here.
    for (QLabel* l : dlg->findChildren<QLabel*>()) labels.push_back(l->text().toStdString());
    for (const char* expected : {"minute(s)...", "second(s) of inactivity...",
                                 "Scroll speed:", "Minimum button width:", "Preview:", "kb...",
                                 "Download only the first", "lines..."})
      EXPECT_NE(std::find(labels.begin(), labels.end(), expected), labels.end()) << expected;
    ASSERT_EQ(dlg->lvAccounts->columnCount(), 2);
    EXPECT_EQ(dlg->lvAccounts->headerItem()->text(0), "Name");
    EXPECT_EQ(dlg->lvAccounts->headerItem()->text(1), "Host");

    // The play mark is drawn, not a letter of a symbol font.
    EXPECT_TRUE(dlg->cmdPreview->text().isEmpty());
    EXPECT_FALSE(dlg->cmdPreview->icon().isNull());
    dlg->cmdCancel->click();
  });
  // Cancel at once stores nothing.
  EXPECT_FALSE(fs::exists(SettingsFile));
}

TEST_F(OptionsTest, OKAtOnceWithTheDefaultsRoundsScrollSpeedAndSize) {
  // The expected results below are worked out from these two defaults, so the test stops here if
  // they are ever changed.
  ASSERT_EQ(AppOptions.ScrollSpeed, 1000);
  ASSERT_EQ(AppOptions.MaxSize, 20000);
  EXPECT_EQ(Run([&] { dlg->cmdOK->click(); }), mrOk);
  // Nothing was touched, yet the values pass through their controls: 1000 ms shows as position 9,
  // which stands for 1450 ms, and 20000 bytes show as 19 kb, which are 19456 bytes.
  EXPECT_EQ(AppOptions.ScrollSpeed, 1450);
  EXPECT_EQ(AppOptions.MaxSize, 19456);
  // Everything else comes back as it was.
  EXPECT_EQ(AppOptions.Interval, 5);
  EXPECT_FALSE(AppOptions.IntervalCheck);
  EXPECT_EQ(AppOptions.ScrollDelay, 5000);
  EXPECT_EQ(AppOptions.ButtonWidth, 100);
  EXPECT_EQ(AppOptions.MaxLines, 200);
  EXPECT_TRUE(AppOptions.Scroll && AppOptions.MaxAsk && AppOptions.DeleteConfirm &&
              AppOptions.ViewHTMLImages);
  EXPECT_FALSE(AppOptions.PlaySound || AppOptions.MaxWarning || AppOptions.AutoHide);
  EXPECT_EQ(AppOptions.Skin, "Default");
  // And was saved.
  AppOptions = TOptions();
  // AppOptions was set back to the defaults just before, so the 1450 and 19456 found now can only
  // come from the settings file.
  LoadOptions();
  EXPECT_EQ(AppOptions.ScrollSpeed, 1450);
  EXPECT_EQ(AppOptions.MaxSize, 19456);
}

// set changes the options before the dialog is created, and check looks at them after OK. The name
// becomes part of the googletest name, so it may hold only letters, digits and underscores.
struct StoredCase {
  const char* name;
  std::function<void(TOptions&)> set;
  std::function<void(const TOptions&)> check;
};

class OptionsStored : public OptionsTest, public ::testing::WithParamInterface<StoredCase> {};

// A stored value outside a field's range is shown within it and stored so.
TEST_P(OptionsStored, OKStoresWhatTheFieldShows) {
  // Comes before Run, because Run creates the dialog and the dialog takes its values from
  // AppOptions.
  GetParam().set(AppOptions);
  EXPECT_EQ(Run([&] { dlg->cmdOK->click(); }), mrOk);
  GetParam().check(AppOptions);
}

// Two effects are covered: a field holding a value within its range, and the loss in converting
// units. ScrollDelay 5999 shows as 5 seconds and is stored as 5000; MaxSize 100 converts to 0 kb,
// is raised to the minimum of 1 and is stored as 1024; ScrollSpeed 60000 goes to position 1 and is
// stored as 9050.
INSTANTIATE_TEST_SUITE_P(
    Ranges, OptionsStored,
    ::testing::Values(StoredCase{"IntervalZero", [](TOptions& o) { o.Interval = 0; },
                                 [](const TOptions& o) { EXPECT_EQ(o.Interval, 1); }},
                      StoredCase{"IntervalLarge", [](TOptions& o) { o.Interval = 1440; },
                                 [](const TOptions& o) { EXPECT_EQ(o.Interval, 60); }},
                      StoredCase{"ScrollDelayTruncates", [](TOptions& o) { o.ScrollDelay = 5999; },
                                 [](const TOptions& o) { EXPECT_EQ(o.ScrollDelay, 5000); }},
                      StoredCase{"ScrollDelayZero", [](TOptions& o) { o.ScrollDelay = 0; },
                                 [](const TOptions& o) { EXPECT_EQ(o.ScrollDelay, 1000); }},
                      StoredCase{"ScrollSpeedTooSlow", [](TOptions& o) { o.ScrollSpeed = 60000; },
                                 [](const TOptions& o) { EXPECT_EQ(o.ScrollSpeed, 9050); }},
                      StoredCase{"ButtonWidthSmall", [](TOptions& o) { o.ButtonWidth = 10; },
                                 [](const TOptions& o) { EXPECT_EQ(o.ButtonWidth, 50); }},
                      StoredCase{"ButtonWidthLarge", [](TOptions& o) { o.ButtonWidth = 1000; },
                                 [](const TOptions& o) { EXPECT_EQ(o.ButtonWidth, 300); }},
                      StoredCase{"MaxSizeBelowOneKilobyte", [](TOptions& o) { o.MaxSize = 100; },
                                 [](const TOptions& o) { EXPECT_EQ(o.MaxSize, 1024); }},
                      StoredCase{"MaxSizeLargest",
                                 [](TOptions& o) {
                                   // INT_MAX bytes convert to 2097151 kb, the top of the field's
                                   // range. Back in bytes this is 2147482624, so the stored value
                                   // shrinks by 1023 and does not overflow.
                                   o.MaxSize = INT_MAX;
                                   o.MaxWarning = true;
                                 },
                                 [](const TOptions& o) { EXPECT_EQ(o.MaxSize, 2147482624); }},
                      StoredCase{"MaxLinesZero", [](TOptions& o) { o.MaxLines = 0; },
                                 [](const TOptions& o) { EXPECT_EQ(o.MaxLines, 1); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OptionsTest, AFieldWhoseTextIsNoNumberStoresItsMinimum) {
  Run([&] {
    for (QSpinBox* field :
         {dlg->seMinutes, dlg->seScroll, dlg->seMaxSize, dlg->seMaxLines, dlg->seButtonWidth}) {
      // The text is removed with keys because setValue can only put a number into the field; an
      // empty text can come about only by editing.
      field->setFocus();
      QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClick(field, Qt::Key_Delete);
      EXPECT_TRUE(field->cleanText().isEmpty());
    }
    dlg->cmdOK->click();
  });
  // The stored values are the field minimums in the units of the settings: 1 minute stays 1, 1
  // second becomes 1000 ms, 1 kb becomes 1024 bytes, 1 line stays 1, and the button width has its
  // own minimum of 50.
  EXPECT_EQ(AppOptions.Interval, 1);
  EXPECT_EQ(AppOptions.ScrollDelay, 1000);
  EXPECT_EQ(AppOptions.MaxSize, 1024);
  EXPECT_EQ(AppOptions.MaxLines, 1);
  EXPECT_EQ(AppOptions.ButtonWidth, 50);
}

TEST_F(OptionsTest, ApplySavesAndStaysOpenAndCancelUndoesNothing) {
  EXPECT_EQ(Run([&] {
              dlg->seMinutes->setValue(17);
              dlg->chkInterval->setChecked(true);
              dlg->cmdApply->click();
              EXPECT_TRUE(dlg->isVisible());
              EXPECT_EQ(AppOptions.Interval, 17);
              // Checked while the dialog is still open, so it is Apply that wrote the file and not
              // the closing of the dialog.
              EXPECT_NE(Settings().find("Interval=17"), std::string::npos);
              dlg->cmdCancel->click();
            }),
            mrCancel);
  EXPECT_EQ(AppOptions.Interval, 17);
  EXPECT_TRUE(AppOptions.IntervalCheck);
  AppOptions = TOptions();
  LoadOptions();
  EXPECT_EQ(AppOptions.Interval, 17);
  EXPECT_TRUE(AppOptions.IntervalCheck);
}

TEST_F(OptionsTest, EnterIsOKAndEscIsCancel) {
  // The key goes to a spin box, not to the button, so it has to travel up to the dialog and reach
  // its default button.
  EXPECT_EQ(Run([&] { QTest::keyClick(dlg->seMinutes, Qt::Key_Return); }), mrOk);
  EXPECT_TRUE(fs::exists(SettingsFile));
  // Without this the file saved by the first half would still be there, and the check that Esc
  // saves nothing could not be made.
  fs::remove(SettingsFile);
  dlg.reset();
  EXPECT_EQ(Run([&] { QTest::keyClick(dlg->lstSkins, Qt::Key_Escape); }), mrCancel);
  EXPECT_FALSE(fs::exists(SettingsFile));
}

// ---------------------------------------------------------------------------
// Sound and size-limit controls

TEST_F(OptionsTest, SoundBoxDrivesItsFieldAndTheFileDialog) {
  Run([&] {
    const QColor window = ColorToQColor(clWindow);
    const QColor face = ColorToQColor(clBtnFace);
    // If the two colours were equal, the checks of white and grey below would pass whatever the
    // dialog did.
    ASSERT_NE(window, face);
    // Off at showing: the box has not changed yet, so the field is grey but
    // usable.
    EXPECT_EQ(dlg->txtSound->palette().color(QPalette::Base), face);
    EXPECT_TRUE(dlg->txtSound->isEnabled());
    EXPECT_TRUE(dlg->cmdSound->isEnabled());

    dlg->chkSound->setChecked(true);
    EXPECT_EQ(dlg->txtSound->palette().color(QPalette::Base), window);
    dlg->chkSound->setChecked(false);
    EXPECT_EQ(dlg->txtSound->palette().color(QPalette::Base), face);
    EXPECT_FALSE(dlg->txtSound->isEnabled());
    EXPECT_FALSE(dlg->cmdSound->isEnabled());
    // Preview stays usable with the box off: the sound can be heard before it is switched on.
    EXPECT_TRUE(dlg->cmdPreview->isEnabled());
    dlg->chkSound->setChecked(true);
    EXPECT_TRUE(dlg->txtSound->isEnabled());
    EXPECT_TRUE(dlg->cmdSound->isEnabled());

    // A chosen file fills the field; a cancelled dialog leaves it.
    desktop->Paths.push_back("/home/ann/sounds/new mail.wav");
    dlg->cmdSound->click();
    EXPECT_EQ(dlg->txtSound->text(), "/home/ann/sounds/new mail.wav");
    // The one queued path was used up by the first click, so this dialog is a cancelled one.
    dlg->cmdSound->click();
    EXPECT_EQ(dlg->txtSound->text(), "/home/ann/sounds/new mail.wav");
    const auto dialogs = desktop->Of("open");
    ASSERT_EQ(dialogs.size(), 2u);
    // For an open request, Args[0] is the path the dialog starts from and Args[1] the file filter.
    // The second dialog therefore starts from the file chosen in the first.
    EXPECT_EQ(dialogs[0].Args[1], "WAV files (*.wav)");
    EXPECT_EQ(dialogs[1].Args[0], "/home/ann/sounds/new mail.wav");

    dlg->cmdPreview->click();
    // The desktop records the sound and its path, so the check needs no sound device.
    const auto sounds = desktop->Of("sound");
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0].Target, "/home/ann/sounds/new mail.wav");
    dlg->cmdOK->click();
  });
  EXPECT_TRUE(AppOptions.PlaySound);
  EXPECT_EQ(AppOptions.SoundFile, "/home/ann/sounds/new mail.wav");
}

// The field shows a path as the system names files; the path itself, stored,
// chosen, played or handed to the dialog, keeps its bytes.
TEST_F(OptionsTest, SoundFieldShowsAPathAsTheSystemNamesFilesAndKeepsItsBytes) {
  // Path is what must be stored and handed on, and Shown is what the field displays. In the second
  // row the byte E9 is not valid UTF-8 and shows as U+FFFD, from which it cannot be recovered. A
  // path read back from the field would be lost, so the dialog must keep the bytes apart.
  struct Row {
    const char* Name;
    std::string Path;
    QString Shown;
  };
  const Row rows[] = {
      {"UTF-8", "/home/j\xC3\xB6rg/Kl\xC3\xA4nge/\xE6\x96\xB0\xE9\x82\xAE\xE4\xBB\xB6.wav",
       QStringLiteral(u"/home/j\u00F6rg/Kl\u00E4nge/\u65B0\u90AE\u4EF6.wav")},
      {"bytes that are no UTF-8", "/snd/new\xE9.wav", QStringLiteral(u"/snd/new\uFFFD.wav")},
      {"plain letters", "/snd/new.wav", QStringLiteral("/snd/new.wav")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    // Each row counts its own requests: one sound and one file dialog.
    desktop->Requests.clear();
    AppOptions.SoundFile = row.Path;
    dlg.reset();
    Run([&] {
      EXPECT_EQ(dlg->txtSound->text(), row.Shown);
      dlg->cmdPreview->click();
      dlg->chkSound->setChecked(true);
      dlg->cmdSound->click();  // cancelled
      dlg->cmdOK->click();
    });
    EXPECT_EQ(AppOptions.SoundFile, row.Path);
    ASSERT_EQ(desktop->Of("sound").size(), 1u);
    EXPECT_EQ(desktop->Of("sound")[0].Target, row.Path);
    ASSERT_EQ(desktop->Of("open").size(), 1u);
    EXPECT_EQ(desktop->Of("open")[0].Args[0], row.Path);
    // Chosen in the dialog, it shows and is stored the same way.
    AppOptions.SoundFile.clear();
    // SoundFile was emptied just before, so the path shown and stored in this second run comes
    // from the file dialog and not from the old setting.
    desktop->Paths.push_back(row.Path);
    dlg.reset();
    Run([&] {
      dlg->cmdSound->click();
      EXPECT_EQ(dlg->txtSound->text(), row.Shown);
      dlg->cmdOK->click();
    });
    EXPECT_EQ(AppOptions.SoundFile, row.Path);
  }
}

TEST_F(OptionsTest, SizeLimitBoxDrivesItsFields) {
  Run([&] {
    const QColor window = ColorToQColor(clWindow);
    const QColor face = ColorToQColor(clBtnFace);
    // Off at showing: enabled and white until the box first changes.
    for (QWidget* w :
         std::initializer_list<QWidget*>{dlg->seMaxSize, dlg->seMaxLines, dlg->chkMaxAsk})
      EXPECT_TRUE(w->isEnabled());
    EXPECT_EQ(dlg->seMaxSize->palette().color(QPalette::Base), window);
    // The box starts unchecked, and a check box signals nothing when it is set to the state it
    // already has. It is switched on first so that switching it off is a real change, which then
    // disables the fields.
    dlg->chkMaxWarning->setChecked(true);
    dlg->chkMaxWarning->setChecked(false);
    for (QWidget* w :
         std::initializer_list<QWidget*>{dlg->seMaxSize, dlg->seMaxLines, dlg->chkMaxAsk})
      EXPECT_FALSE(w->isEnabled());
    EXPECT_EQ(dlg->seMaxSize->palette().color(QPalette::Base), face);
    EXPECT_EQ(dlg->seMaxLines->palette().color(QPalette::Base), face);
    dlg->chkMaxWarning->setChecked(true);
    EXPECT_TRUE(dlg->seMaxLines->isEnabled());
    EXPECT_EQ(dlg->seMaxLines->palette().color(QPalette::Base), window);
    dlg->cmdCancel->click();
  });
}

// ---------------------------------------------------------------------------
// Skin preview

// Strips whose regions have colours of their own: the menu button's first
// state red; the button's first state blue (left border), green (middle),
// yellow (right border); every other state magenta, which the preview must
// never show.
struct PreviewStrips {
  // Each strip holds three states of equal width side by side, and the first state starts at
  // column 0.
  QImage menuButton;
  QImage button;
};

// bl and br are the border widths in pixels. Where the borders meet or overlap the left one wins:
// a button 20 wide with borders of 15 and 15 is blue up to column 14 and yellow from 15 to 19,
// with no green at all.
PreviewStrips Strips(int menuWidth, int buttonWidth, int bl, int br, int height = 20) {
  PreviewStrips s;
  s.menuButton = QImage(3 * menuWidth, height, QImage::Format_RGB32);
  s.menuButton.fill(Qt::magenta);
  for (int x = 0; x < menuWidth; ++x)
    for (int y = 0; y < height; ++y) s.menuButton.setPixelColor(x, y, Qt::red);
  s.button = QImage(3 * buttonWidth, height, QImage::Format_RGB32);
  s.button.fill(Qt::magenta);
  for (int x = 0; x < buttonWidth; ++x) {
    const QColor c = x < bl                  ? QColor(Qt::blue)
                     : x >= buttonWidth - br ? QColor(Qt::yellow)
                                             : QColor(Qt::green);
    for (int y = 0; y < height; ++y) s.button.setPixelColor(x, y, c);
  }
  return s;
}

// Samples row 1, close to the top edge, where the test expects the bare colour of the strip rather
// than the ink of the word.
QColor Column(const QImage& image, int x) {
  return image.pixelColor(x, 1);
}

TEST(SkinPreview, DrawsTheMenuButtonAndTwoStretchedButtons) {
  const PreviewStrips s = Strips(30, 40, 6, 4);
  QImage preview;
  TPreviewBorders borders{6, 4, 2, 2};
  QFont font;
  // Black does not occur in the strips, so a black pixel found below must belong to the text.
  DrawSkinPreview(preview, 331, s.menuButton, s.button, borders, font, Qt::black);
  ASSERT_EQ(preview.size(), QSize(331, 20));
  // mw = 30; slotW = (331 - 30) / 2 = 150; midW = 40 - 6 - 4 = 30.
  for (int x : {0, 29}) EXPECT_EQ(Column(preview, x), QColor(Qt::red)) << x;
  // The buttons start at 30 and at 30 + 150 = 180. Within each, offsets 0 to 5 are the left
  // border, 6 to 145 the stretched middle and 146 to 149 the right border. Both sides of each
  // joint are sampled, so a border that was stretched or moved by one pixel is caught.
  for (int slot : {30, 180}) {
    EXPECT_EQ(Column(preview, slot), QColor(Qt::blue)) << slot;
    EXPECT_EQ(Column(preview, slot + 5), QColor(Qt::blue)) << slot;
    EXPECT_EQ(Column(preview, slot + 6), QColor(Qt::green)) << slot;
    EXPECT_EQ(Column(preview, slot + 145), QColor(Qt::green)) << slot;
    EXPECT_EQ(Column(preview, slot + 146), QColor(Qt::yellow)) << slot;
    EXPECT_EQ(Column(preview, slot + 149), QColor(Qt::yellow)) << slot;
  }
  // The odd pixel at the end gets the last button's middle piece running on.
  EXPECT_EQ(Column(preview, 330), QColor(Qt::green));
  // "Preview" is written in each button, from its left inset on.
  for (int slot : {30, 180}) {
    // One black pixel within the middle piece is enough, as the shape of the letters depends on
    // the font. The second loop makes sure that no text reaches into the left border.
    bool ink = false;
    for (int x = slot + 6; x < slot + 146 && !ink; ++x)
      for (int y = 0; y < 20 && !ink; ++y) ink = preview.pixelColor(x, y) == QColor(Qt::black);
    EXPECT_TRUE(ink) << slot;
    for (int y = 0; y < 20; ++y) EXPECT_NE(preview.pixelColor(slot + 3, y), QColor(Qt::black));
  }
}

struct DegenerateCase {
  // The widths are those of one state, not of the whole strip; width is that of the preview to be
  // drawn.
  const char* name;
  int menuWidth, buttonWidth, width;
  TPreviewBorders borders;
};

class SkinPreviewFits : public ::testing::TestWithParam<DegenerateCase> {};

// Never more than what lies in the first state of a strip, never a failure.
TEST_P(SkinPreviewFits, DrawsWhatFits) {
  const auto& c = GetParam();
  // The strips are painted with borders held within the button, while DrawSkinPreview gets them as
  // they are, negative or too wide. For the button 2 pixels wide, 12 becomes 2 here but stays 12
  // in the call.
  const PreviewStrips s =
      Strips(c.menuWidth, c.buttonWidth, std::clamp(c.borders.Left, 0, c.buttonWidth),
             std::clamp(c.borders.Right, 0, c.buttonWidth));
  QImage preview;
  DrawSkinPreview(preview, c.width, s.menuButton, s.button, c.borders, QFont(), Qt::black);
  ASSERT_EQ(preview.width(), std::max(c.width, 0));
  // Magenta marks the second and third states, so one such pixel means that the drawing read past
  // the first. With a width of 0 the loop has nothing to look at, and the case only shows that the
  // call returns with an empty preview.
  for (int x = 0; x < preview.width(); ++x)
    for (int y = 0; y < preview.height(); ++y)
      ASSERT_NE(preview.pixelColor(x, y), QColor(Qt::magenta)) << x << "," << y;
}

// Some of the numbers: a width of 50 leaves (50 - 30) / 2 = 10 pixels a button, fewer than its
// borders of 12 + 12; a width of 20 is narrower than the menu button's 30; a button of 25 with
// borders of 12 and 12 has a middle of one pixel.
INSTANTIATE_TEST_SUITE_P(
    Edges, SkinPreviewFits,
    ::testing::Values(DegenerateCase{"NoMiddleStrip", 30, 20, 300, {10, 10, 2, 2}},
                      DegenerateCase{"BordersWiderThanTheButton", 30, 20, 300, {15, 15, 2, 2}},
                      DegenerateCase{"NegativeBorders", 30, 20, 300, {-5, -9, -3, -3}},
                      DegenerateCase{"SlotNarrowerThanTheBorders", 30, 40, 50, {12, 12, 5, 8}},
                      DegenerateCase{"NoRoomForButtons", 30, 40, 20, {12, 12, 5, 8}},
                      DegenerateCase{"NoWidthAtAll", 30, 40, 0, {12, 12, 5, 8}},
                      DegenerateCase{"OnePixelMiddle", 30, 25, 300, {12, 12, 5, 8}},
                      DegenerateCase{"TinyStrips", 1, 2, 300, {12, 12, 5, 8}},
                      DegenerateCase{"InsetsPastTheHeight", 30, 40, 300, {12, 12, 30, 30}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OptionsTest, PreviewShowsTheHighlightedSkinAndKeepsItWhenABitmapIsMissing) {
  MakeSkin(program.path(), "NoIni", nullptr);
  MakeSkin(program.path(), "NoButton", "");
  fs::remove(program.path() + "/Skins/NoButton/button.bmp");
  // Adds rows 3 and 4 to the three of SetUp. The list is complete before Run creates the dialog
  // that shows it.
  SkinNames = {"Daylight", "Default", "Tall", "NoIni", "NoButton"};
  Run([&] {
    const int clientWidth = dlg->pnlPreview->contentsRect().width();
    QImage shown = dlg->Preview();
    EXPECT_EQ(shown.width(), clientWidth);
    EXPECT_EQ(shown.height(), 26);
    // QImage compares formats as well as pixels, and a trip through a pixmap may change the
    // format, so the image is converted back before the comparison.
    EXPECT_EQ(dlg->imgPreview->pixmap().toImage().convertToFormat(shown.format()), shown);
    // The menu button's first state, as the skin's bitmap has it.
    const QImage menu = skin.MenuButtonBitmap.Image;
    EXPECT_EQ(shown.pixelColor(5, 10), menu.pixelColor(5, 10));

    dlg->lstSkins->setCurrentRow(2);
    EXPECT_EQ(dlg->Preview().height(), 40);

    // No skin.ini: the preview's own border defaults, and no box.
    dlg->lstSkins->setCurrentRow(3);
    EXPECT_EQ(dlg->Preview().height(), 26);
    EXPECT_TRUE(boxes.empty());
    // Taken from the skin without skin.ini, the last one that could be drawn. It is the picture
    // that must remain when the next skin fails.
    shown = dlg->Preview();

    dlg->lstSkins->setCurrentRow(4);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].Text.find("button.bmp"), std::string::npos) << boxes[0].Text;
    // The failed skin must change neither the stored image nor the one on the label, so both are
    // compared with the picture taken before.
    EXPECT_EQ(dlg->Preview(), shown);
    EXPECT_EQ(dlg->imgPreview->pixmap().toImage().convertToFormat(shown.format()), shown);
    dlg->cmdCancel->click();
  });
}

// ---------------------------------------------------------------------------
// Accounts

TEST_F(OptionsTest, AddEditRemoveGoThroughTheSettingsFile) {
  CreateBar();
  AddAccount(Sample("Home", "pop.home.example", clRed), true);
  AddAccount(Sample("Work", "pop.work.example", clNone), true);
  Run([&] {
    ASSERT_EQ(dlg->lvAccounts->topLevelItemCount(), 2);
    EXPECT_EQ(dlg->lvAccounts->topLevelItem(0)->text(0), "Home");
    EXPECT_EQ(dlg->lvAccounts->topLevelItem(0)->text(1), "pop.home.example");
    // The images run parallel to the rows: ilsAccounts[i] belongs to the item at i. Adding and
    // removing accounts has to keep the two in step.
    ASSERT_EQ(dlg->ilsAccounts.size(), 2u);
    EXPECT_EQ(ImageFill(dlg->ilsAccounts[0]), QColor(Qt::red));
    EXPECT_EQ(dlg->ilsAccounts[0].pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(dlg->ilsAccounts[0].pixelColor(15, 15), QColor(Qt::black));
    // "Skin Default": the frame alone.
    EXPECT_EQ(ImageFill(dlg->ilsAccounts[1]).alpha(), 0);
    EXPECT_EQ(dlg->ilsAccounts[1].pixelColor(15, 0), QColor(Qt::black));

    // Add: the dialog starts at "Skin Default"; OK writes the section.
    OnAccountDialog([](TfrmAccount& a) {
      EXPECT_EQ(a.GetColor(), clNone);
      EXPECT_TRUE(a.txtAccount->isEnabled());
      a.txtAccount->setText("Club & Co");
      a.txtPOPHost->setText("pop.club.example");
      a.txtPOPPass->setText("secret");
      a.SetColor(clTeal);
      a.cmdOK->click();
    });
    // The click returns only when the account dialog has closed, so the next lines already see the
    // new account, its row and its image.
    dlg->cmdAccAdd->click();
    ASSERT_EQ(Accounts.size(), 3u);
    ASSERT_EQ(dlg->lvAccounts->topLevelItemCount(), 3);
    EXPECT_EQ(dlg->lvAccounts->topLevelItem(2)->text(0), "Club & Co");
    EXPECT_EQ(ImageFill(dlg->ilsAccounts[2]), QColor(0, 0x80, 0x80));
    EXPECT_NE(Settings().find("[Account=Club & Co]"), std::string::npos);
    // The password must not stand in the file as typed, yet the LoadOptions at the end of this
    // test has to give it back.
    EXPECT_EQ(Settings().find("secret"), std::string::npos);

    // Edit: the name is locked; OK rewrites the section.
    dlg->lvAccounts->setCurrentItem(dlg->lvAccounts->topLevelItem(0));
    OnAccountDialog([](TfrmAccount& a) {
      // The account name is also the name of the section in the file, so the edit dialog does not
      // let it be changed.
      EXPECT_FALSE(a.txtAccount->isEnabled());
      EXPECT_EQ(a.txtPOPHost->text(), "pop.home.example");
      a.txtPOPHost->setText("mail.home.example");
      a.SetColor(clBlue);
      a.cmdOK->click();
    });
    dlg->cmdAccEdit->click();
    EXPECT_EQ(Accounts[0].POPHost, "mail.home.example");
    EXPECT_EQ(dlg->lvAccounts->topLevelItem(0)->text(1), "mail.home.example");
    EXPECT_EQ(ImageFill(dlg->ilsAccounts[0]), QColor(Qt::blue));

    // Edit cancelled: nothing changes.
    const std::string before = Settings();
    OnAccountDialog([](TfrmAccount& a) {
      a.txtPOPHost->setText("elsewhere");
      a.cmdCancel->click();
    });
    dlg->cmdAccEdit->click();
    EXPECT_EQ(Accounts[0].POPHost, "mail.home.example");
    EXPECT_EQ(Settings(), before);

    // Remove: No keeps the account, Yes removes its section.
    dlg->lvAccounts->setCurrentItem(dlg->lvAccounts->topLevelItem(1));
    // The first click on Remove takes the No and the second takes the Yes, both on the same
    // highlighted row.
    answers = {IDNO, IDYES};
    dlg->cmdAccRemove->click();
    EXPECT_EQ(Accounts.size(), 3u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, "Are you sure you want to remove the account'Work'?");
    EXPECT_EQ(boxes[0].Caption, "Remove Account");
    EXPECT_EQ(boxes[0].Flags, unsigned(MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(boxes[0].Owner, dlg.get());
    dlg->cmdAccRemove->click();
    ASSERT_EQ(Accounts.size(), 2u);
    EXPECT_EQ(Settings().find("[Account=Work]"), std::string::npos);
    ASSERT_EQ(dlg->lvAccounts->topLevelItemCount(), 2);
    EXPECT_EQ(dlg->lvAccounts->topLevelItem(1)->text(0), "Club & Co");
    // The teal image was at index 2 and has to move to 1 together with its row when the account
    // before it goes.
    EXPECT_EQ(ImageFill(dlg->ilsAccounts[1]), QColor(0, 0x80, 0x80));
    dlg->cmdCancel->click();
  });

  // What the file holds reads back as what the dialog shows.
  Accounts.clear();
  LoadOptions();
  ASSERT_EQ(Accounts.size(), 2u);
  EXPECT_EQ(Accounts[0].AccountName, "Home");
  EXPECT_EQ(Accounts[0].POPHost, "mail.home.example");
  EXPECT_EQ(Accounts[0].Color, static_cast<int32_t>(clBlue));
  EXPECT_EQ(Accounts[1].AccountName, "Club & Co");
  EXPECT_EQ(Accounts[1].POPPass, "secret");
  EXPECT_EQ(Accounts[1].Color, static_cast<int32_t>(clTeal));
}

TEST_F(OptionsTest, RemovingTheFirstOfThreeKeepsEachRowsOwnImage) {
  AddAccount(Sample("A", "a.example", clRed), true);
  AddAccount(Sample("B", "b.example", clLime), true);
  AddAccount(Sample("C", "c.example", clBlue), true);
  Run([&] {
    dlg->lvAccounts->setCurrentItem(dlg->lvAccounts->topLevelItem(0));
    answers = {IDYES};
    // Uses the key instead of the button, so this also covers Del as a way to remove the account.
    // No bar exists in this test, and the removal has to work without one.
    QTest::keyClick(dlg->lvAccounts, Qt::Key_Delete);
    ASSERT_EQ(dlg->lvAccounts->topLevelItemCount(), 2);
    const char* names[] = {"B", "C"};
    // The three accounts have different colours so that an image left one place behind would show.
    // The named colour clLime is full green, which Qt calls green.
    const QColor colors[] = {QColor(Qt::green), QColor(Qt::blue)};
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(dlg->lvAccounts->topLevelItem(i)->text(0), names[i]);
      EXPECT_EQ(ImageFill(dlg->ilsAccounts[static_cast<std::size_t>(i)]), colors[i]);
      // The icon in the row is checked besides the image list, since the list could be right while
      // the row still shows the picture of the removed account.
      EXPECT_EQ(dlg->lvAccounts->topLevelItem(i)->icon(0).pixmap(16, 16).toImage().pixelColor(8, 8),
                colors[i]);
    }
    dlg->cmdCancel->click();
  });
  ASSERT_EQ(Accounts.size(), 2u);
  EXPECT_EQ(Accounts[0].AccountName, "B");
}

TEST_F(OptionsTest, ARefusedNameKeepsTheAccountDialogOpenAndTheFileAsItWas) {
  AddAccount(Sample("Home", "pop.home.example", clRed), true);
  const std::string before = Settings();
  Run([&] {
    OnAccountDialog([&](TfrmAccount& a) {
      // Differs from the existing "Home" only in case, so the comparison of names has to ignore
      // case.
      a.txtAccount->setText("HOME");
      a.cmdOK->click();
      EXPECT_TRUE(a.isVisible());
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_NE(boxes[0].Text.find("already an account named"), std::string::npos);
      EXPECT_EQ(Settings(), before);
      // The refusal leaves the account dialog open, and the click on Add returns only after it
      // closes, so the answer ends with Cancel.
      a.cmdCancel->click();
    });
    dlg->cmdAccAdd->click();
    EXPECT_EQ(dlg->lvAccounts->topLevelItemCount(), 1);
    dlg->cmdCancel->click();
  });
  EXPECT_EQ(Accounts.size(), 1u);
  EXPECT_EQ(Settings(), before);
}

TEST_F(OptionsTest, AccountKeysAndDoubleClickWorkOnTheHighlightedRow) {
  AddAccount(Sample("Home", "pop.home.example", clRed), true);
  Run([&] {
    // Nothing highlighted: Enter and Del do nothing, and the dialog stays.
    dlg->pcOptions->setCurrentWidget(dlg->tsAccounts);
    // This takes away the highlight but does not change the current item, so the keys have to go
    // by the highlight.
    dlg->lvAccounts->clearSelection();
    QTest::keyClick(dlg->lvAccounts, Qt::Key_Return);
    QTest::keyClick(dlg->lvAccounts, Qt::Key_Delete);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(boxes.empty());

    dlg->lvAccounts->setCurrentItem(dlg->lvAccounts->topLevelItem(0));
    int edits = 0;
    OnAccountDialog([&](TfrmAccount& a) {
      ++edits;
      EXPECT_EQ(a.txtAccount->text(), "Home");
      a.cmdCancel->click();
    });
    // The key is handled within this call, including the whole account dialog, so the counter can
    // be read right after it. Shift and, further down, Ctrl are held to show that a modifier does
    // not stop the keys from working.
    QTest::keyClick(dlg->lvAccounts, Qt::Key_Enter, Qt::ShiftModifier);
    EXPECT_EQ(edits, 1);
    EXPECT_TRUE(dlg->isVisible());

    OnAccountDialog([&](TfrmAccount& a) {
      ++edits;
      a.cmdCancel->click();
    });
    // The row's rectangle is needed for the mouse position, so the window must be on show and laid
    // out first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    const QRect row = dlg->lvAccounts->visualItemRect(dlg->lvAccounts->topLevelItem(0));
    // A double click: the press, then the second click's double-click event.
    QTest::mouseClick(dlg->lvAccounts->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(dlg->lvAccounts->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(edits, 2);

    answers = {IDNO};
    QTest::keyClick(dlg->lvAccounts, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(Accounts.size(), 1u);
    dlg->cmdCancel->click();
  });
}

// ---------------------------------------------------------------------------
// Applying to the bar

TEST_F(OptionsTest, OKAppliesTimersSizeLimitAndAutoHideToTheBar) {
  CreateBar();
  AppOptions.MaxWarning = true;
  Run([&] {
    dlg->chkInterval->setChecked(true);
    dlg->seMinutes->setValue(7);
    dlg->seScroll->setValue(3);
    dlg->tbScrollSpeed->setValue(10);
    dlg->seMaxSize->setValue(64);
    dlg->seMaxLines->setValue(42);
    dlg->cmdOK->click();
  });
  EXPECT_TRUE(frmMain->tmrCheck->Enabled());
  // The units differ from field to field: 7 minutes are 420000 ms, 3 seconds are 3000 ms, position
  // 10 is 500 ms and 64 kb are 65536 bytes.
  EXPECT_EQ(frmMain->tmrCheck->Interval(), 7 * 60000);
  EXPECT_EQ(frmMain->tmrScrollDelay->Interval(), 3000);
  EXPECT_EQ(frmMain->tmrScroll->Interval(), 500);
  ASSERT_TRUE(frmMain->FThread);
  EXPECT_EQ(frmMain->FThread->SizeLimit, 64 * 1024);
  EXPECT_EQ(frmMain->FThread->TopLines, 42);

  // Timed checks off; the size limit off means no limit.
  dlg.reset();
  Run([&] {
    dlg->chkInterval->setChecked(false);
    dlg->chkMaxWarning->setChecked(false);
    dlg->cmdOK->click();
  });
  EXPECT_FALSE(frmMain->tmrCheck->Enabled());
  // -1 tells the worker that there is no limit. The number still in the size field must not be
  // passed on once the box is off.
  EXPECT_EQ(frmMain->FThread->SizeLimit, -1);
}

TEST_F(OptionsTest, AutoHideOffDocksTheBarAgainAndOnOnlySetsTheFlag) {
  CreateBar();
  const QRect docked = frmMain->geometry();
  ASSERT_EQ(frmMain->Edge(), TAppBarEdge::abeTop);
  // Moved off its dock rectangle, as a slide would leave it.
  frmMain->move(docked.x(), docked.y() + 200);
  Run([&] {
    dlg->chkAutoHide->setChecked(true);
    dlg->cmdOK->click();
  });
  EXPECT_TRUE(frmMain->AutoHide());
  // Switching auto-hide on must not dock the bar anew, so the offset of 200 pixels is still there.
  EXPECT_EQ(frmMain->y(), docked.y() + 200);

  dlg.reset();
  Run([&] {
    dlg->chkAutoHide->setChecked(false);
    dlg->cmdOK->click();
  });
  EXPECT_FALSE(frmMain->AutoHide());
  EXPECT_EQ(frmMain->Edge(), TAppBarEdge::abeTop);
  // Switching it off has to bring the bar back to its full dock rectangle, not merely clear the
  // flag.
  EXPECT_EQ(frmMain->geometry(), docked);
}

TEST_F(OptionsTest, ApplyWithAnotherSkinReloadsItAndSetsTheBarsHeight) {
  CreateBar();
  ASSERT_EQ(frmMain->height(), 26);
  // The address is kept to show below that a reload replaces the contents of the bitmap and not
  // the object, so that pointers to it held elsewhere stay valid.
  const TBitmap* button = &SkinData->ButtonBitmap;
  Run([&] {
    dlg->lstSkins->setCurrentRow(2);  // Tall
    dlg->cmdApply->click();
    EXPECT_TRUE(dlg->isVisible());
    dlg->cmdCancel->click();
  });
  EXPECT_EQ(AppOptions.Skin, "Tall");
  EXPECT_EQ(SkinData->BarHeight, 40);
  EXPECT_EQ(SkinData->ButtonBitmap.Height(), 40);
  EXPECT_EQ(&SkinData->ButtonBitmap, button);
  EXPECT_EQ(frmMain->height(), 40);
  EXPECT_EQ(frmMain->MinHorzDockSize, 40);
  // Minimum and maximum are both 40, which fixes the height of the docked bar. If one of them kept
  // the old 26, the bar could not take the height of the new skin.
  EXPECT_EQ(frmMain->MaxHorzDockSize, 40);
  EXPECT_EQ(frmMain->MinHeight(), 40);
  EXPECT_EQ(frmMain->MaxHeight(), 40);
  EXPECT_EQ(frmMain->Edge(), TAppBarEdge::abeTop);
  EXPECT_EQ(frmMain->y(), frmMain->screen()->geometry().top());
  AppOptions = TOptions();
  LoadOptions();
  EXPECT_EQ(AppOptions.Skin, "Tall");

  // The same skin again is not reloaded: a change on disk is not seen.
  WriteFileBytes(program.path() + "/Skins/Tall/skin.ini", "[Arrows]\nMoveBar.Width=77\n");
  const int moveBar = SkinData->MoveBarWidth;
  dlg.reset();
  Run([&] {
    // Moves the highlight away and back, so the list has changed but ends on the skin already in
    // use. The choice at the time of OK decides about a reload, not the fact that the selection
    // moved.
    dlg->lstSkins->setCurrentRow(0);
    dlg->lstSkins->setCurrentRow(2);
    dlg->cmdOK->click();
  });
  // A reload would have brought in the 77 just written to skin.ini.
  EXPECT_EQ(SkinData->MoveBarWidth, moveBar);
  EXPECT_TRUE(boxes.empty());
}

struct BrokenSkinCase {
  // breakIt gets the folder of the skin Tall and damages it after the bar has started with
  // Default, so the fault is met only when the dialog tries to change skins.
  const char* name;
  std::function<void(const std::string& folder)> breakIt;
  const char* shown;  // part of the box's text
};

class OptionsBrokenSkin : public OptionsTest,
                          public ::testing::WithParamInterface<BrokenSkinCase> {};

TEST_P(OptionsBrokenSkin, LeavesTheBarAsItWasAndKeepsTheDialogOpen) {
  CreateBar();
  GetParam().breakIt(program.path() + "/Skins/Tall");
  // The settings as they are, saved.
  Run([&] {
    // OK and Apply round some values, as 1000 ms becoming 1450. Saving once beforehand brings the
    // file into its rounded form, so the comparison at the end fails only if the broken skin
    // changed something.
    dlg->cmdApply->click();
    dlg->cmdCancel->click();
  });
  const std::string saved = Settings();
  const QRect geometry = frmMain->geometry();
  const int moveBar = SkinData->MoveBarWidth;
  const QImage buttonImage = SkinData->ButtonBitmap.Image;
  dlg.reset();
  boxes.clear();
  EXPECT_EQ(Run([&] {
              dlg->lstSkins->setCurrentRow(2);
              dlg->cmdOK->click();
              // The error was shown; the dialog stays, showing the skin in use.
              ASSERT_FALSE(boxes.empty());
              EXPECT_NE(boxes.back().Text.find(GetParam().shown), std::string::npos)
                  << boxes.back().Text;
              EXPECT_TRUE(dlg->isVisible());
              // The list has to return to the skin in use. This is also what lets the second OK
              // succeed and close the dialog.
              EXPECT_EQ(dlg->lstSkins->currentItem()->text(), "Default");
              EXPECT_EQ(dlg->Preview().height(), 26);
              dlg->cmdOK->click();
            }),
            mrOk);
  EXPECT_EQ(AppOptions.Skin, "Default");
  EXPECT_EQ(SkinData->BarHeight, 26);
  // Two of the cases put a width of 77 into skin.ini ahead of their fault. If the loader changed
  // the live skin before it had read everything, that value would be left behind here.
  EXPECT_EQ(SkinData->MoveBarWidth, moveBar);
  EXPECT_EQ(SkinData->ButtonBitmap.Image, buttonImage);
  EXPECT_EQ(frmMain->geometry(), geometry);
  EXPECT_EQ(frmMain->MinHorzDockSize, 26);
  EXPECT_EQ(frmMain->MaxHeight(), 26);
  EXPECT_EQ(frmMain->Edge(), TAppBarEdge::abeTop);
  EXPECT_EQ(Settings(), saved);
}

// The faults come at different stages: a bitmap that is missing although skin.ini is readable, a
// value in skin.ini that is no number although an earlier one is good, and a folder without
// skin.ini.
INSTANTIATE_TEST_SUITE_P(
    Faults, OptionsBrokenSkin,
    ::testing::Values(
        BrokenSkinCase{"ErrorBitmapMissing",
                       [](const std::string& folder) {
                         WriteFileBytes(folder + "/skin.ini", "[Arrows]\nMoveBar.Width=77\n");
                         fs::remove(folder + "/error.bmp");
                       },
                       "error.bmp"},
        BrokenSkinCase{"ColourNoNumber",
                       [](const std::string& folder) {
                         WriteFileBytes(folder + "/skin.ini",
                                        "[Arrows]\nMoveBar.Width=77\n[Menu]\nBorder.Color=a b c\n");
                       },
                       "not a valid integer"},
        BrokenSkinCase{"SkinIniMissing",
                       [](const std::string& folder) { fs::remove(folder + "/skin.ini"); },
                       "The specified skin does not exist!"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Pictures for people to look at

TEST_F(OptionsTest, ScreenshotsOfEachPage) {
  AddAccount(Sample("Home", "pop.home.example", clRed), true);
  AddAccount(Sample("Work & Play", "mail.work.example", clNone), true);
  AddAccount(Sample("Club", "pop.club.example", clTeal), true);
  AppOptions.PlaySound = true;
  AppOptions.SoundFile = "/usr/share/sounds/new-mail.wav";
  AppOptions.MaxWarning = true;
  // NV_BUILD_DIR is a string literal set by the build, so it joins with the text after it when
  // compiled and the folder does not depend on the working directory.
  const QString folder = QStringLiteral(NV_BUILD_DIR "/screenshots");
  QDir().mkpath(folder);
  Run([&] {
    const char* names[] = {"general", "skins", "accounts", "warnings"};
    for (int i = 0; i < 4; ++i) {
      dlg->pcOptions->setCurrentIndex(i);
      // On the accounts page a row is highlighted so that the picture shows the highlight too; the
      // row chosen has an account without a colour of its own.
      if (i == 2) dlg->lvAccounts->setCurrentItem(dlg->lvAccounts->topLevelItem(1));
      // grab paints the dialog into a pixmap by itself, so no real screen is needed. save reports
      // a folder that could not be written by returning false.
      EXPECT_TRUE(dlg->grab().save(folder + "/FOptions-" + names[i] + ".png"));
    }
    // The loop took the skins page with Default highlighted. This goes back to it for one more
    // picture with row 0, Daylight, in the preview.
    dlg->pcOptions->setCurrentIndex(1);
    dlg->lstSkins->setCurrentRow(0);
    EXPECT_TRUE(dlg->grab().save(folder + "/FOptions-skins-daylight.png"));
    dlg->cmdCancel->click();
  });
}

}  // namespace
