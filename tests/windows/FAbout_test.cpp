#include "windows/FAbout.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <vector>

#include "platform/VersionInfo.h"
#include "tests/support/RecordingDesktop.h"
#include "tests/support/TempDir.h"

namespace {

TEST(GetVersionTextTest, ReadsTheRecordOfAFile) {
  TempDir dir;
  // The record stands after 5000 other bytes, so it has to be searched for.
  WriteFileBytes(dir.file("with"), std::string(5000, 'x') + MakeVersionRecord({1, 0, 0, 625}) +
                                       std::string(100, 'y'));
  WriteFileBytes(dir.file("without"), std::string(5000, 'x'));
  EXPECT_EQ(GetVersionText(dir.file("with")), "1.0.0 build 625");
  EXPECT_EQ(GetVersionText(dir.file("without")), "");
  EXPECT_EQ(GetVersionText(dir.file("missing")), "");
  // 65535 must come out as such and not as a negative number.
  WriteFileBytes(dir.file("big"), MakeVersionRecord({65535, 2, 3, 65535}));
  EXPECT_EQ(GetVersionText(dir.file("big")), "65535.2.3 build 65535");
}

class AboutTest : public ::testing::Test {
 protected:
  std::unique_ptr<TfrmAbout> form = NewForm<TfrmAbout>();
  DesktopGuard desktop;

  // Presses and releases the left button at the widget's centre and returns when the handlers are
  // done; for the picture that is after the whole shake.
  void Click(QWidget* widget) {
    const QPoint at = widget->rect().center();
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at);
  }
};

TEST_F(AboutTest, ShowsTheProgramsVersionAndTheSite) {
  EXPECT_EQ(form->Caption(), "About Norvane...");
  EXPECT_EQ(form->size(), QSize(400, 233));
  const TFileVersion v = ProgramVersion();
  EXPECT_EQ(form->lblVersion->text().toStdString(),
            "Version " + std::to_string(v.Major) + "." + std::to_string(v.Minor) + "." +
                std::to_string(v.Release) + " build " + std::to_string(v.Build));
  EXPECT_EQ(form->lblVersion->geometry().topLeft(), QPoint(132, 36));
  EXPECT_EQ(form->lblVersion->width(), 161);
  EXPECT_EQ(form->lblSoftware->Caption(), SiteAddress);
  EXPECT_EQ(form->lblSoftware->pos(), QPoint(8, 192));
  EXPECT_EQ(form->lblEasterEgg->text(), QString::fromUtf8("\u00A9"));
  EXPECT_EQ(form->imgAbout->pixmap().size(), QSize(400, 70));
  EXPECT_EQ(form->imgCow->pixmap().size(), QSize(32, 32));
  // Asks isHidden because isVisible is false for everything in a form not yet shown.
  EXPECT_TRUE(form->imgCow->isHidden());
  EXPECT_EQ(form->lblEasterEgg->cursor().shape(), Qt::BitmapCursor);
}

TEST_F(AboutTest, TheLinkOpensTheSiteOnce) {
  form->show();
  Click(form->lblSoftware);
  const auto opened = desktop->Of("url");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].Target, SiteAddress);
}

TEST_F(AboutTest, TheCopyrightSignShowsThePictureAndPlaysTheSound) {
  form->show();
  Click(form->lblEasterEgg);
  EXPECT_TRUE(form->imgCow->isVisible());
  const auto sounds = desktop->Of("sound");
  ASSERT_EQ(sounds.size(), 1u);
  EXPECT_EQ(sounds[0].Target, TfrmAbout::CowSound);
  // The sound is one of the program's own resources, a WAV file.
  QFile sound(QString::fromLatin1(TfrmAbout::CowSound));
  ASSERT_TRUE(sound.open(QIODevice::ReadOnly));
  const QByteArray wav = sound.readAll();
  EXPECT_TRUE(wav.startsWith("RIFF"));
  // A WAV file has RIFF, four bytes of length, then WAVE at offset 8.
  EXPECT_EQ(wav.mid(8, 4), "WAVE");
  EXPECT_GT(wav.size(), 20000);
  form->grab().save(QStringLiteral(NV_BUILD_DIR "/about-box.png"));
}

TEST(AboutShakeTest, OffsetsShrinkEveryTenStepsAndAlternateFromLeftAndUp) {
  std::vector<int> asked;
  auto largest = [&](int n) {
    asked.push_back(n);
    return n - 1;
  };
  bool negative = true;
  for (int n = 50; n >= 1; --n) {
    const QPoint offset = TfrmAbout::ShakeOffset(n, negative, largest);
    // The function above returns one less than it is asked for, so n = 50 gives 50 / 10 = 5 and
    // then 4. From 19 down to 10 the draw is from one number and gives 0; below 10 there is no
    // draw.
    const int most = n / 10 > 0 ? n / 10 - 1 : 0;
    EXPECT_EQ(offset, negative ? QPoint(-most, -most) : QPoint(most, most)) << n;
    negative = !negative;
  }
  // 4 at the first step, 3 from 49 to 40, ... 0 from 19 on.
  EXPECT_EQ(TfrmAbout::ShakeOffset(50, true, largest), QPoint(-4, -4));
  EXPECT_EQ(TfrmAbout::ShakeOffset(49, false, largest), QPoint(3, 3));
  EXPECT_EQ(TfrmAbout::ShakeOffset(20, true, largest), QPoint(-1, -1));
  EXPECT_EQ(TfrmAbout::ShakeOffset(19, false, largest), QPoint(0, 0));
  // No random number is asked for once N div 10 is 0.
  for (int n : asked) EXPECT_GE(n, 1);
  // The smallest draw gives no movement, so a step may leave the picture in place.
  auto smallest = [](int) { return 0; };
  EXPECT_EQ(TfrmAbout::ShakeOffset(50, true, smallest), QPoint(0, 0));
}

TEST_F(AboutTest, AShakeMovesThePictureAroundItsPlaceAndPutsItBack) {
  form->show();
  Click(form->lblEasterEgg);
  form->Random = [](int n) { return n - 1; };
  const QPoint origin = form->imgCow->pos();
  std::vector<QPoint> seen;
  QTimer watch;
  // Fires during the click below because the shake keeps events running.
  QObject::connect(&watch, &QTimer::timeout, [&] { seen.push_back(form->imgCow->pos()); });
  watch.start(5);
  const auto start = std::chrono::steady_clock::now();
  Click(form->imgCow);
  const auto took = std::chrono::steady_clock::now() - start;
  watch.stop();
  EXPECT_EQ(form->imgCow->pos(), origin);
  EXPECT_GE(took, std::chrono::milliseconds(1200));
  EXPECT_LT(took, std::chrono::milliseconds(4000));
  ASSERT_FALSE(seen.empty());
  // The first sample falls in the first step, where n is 50 and the sign negative.
  EXPECT_EQ(seen.front(), origin + QPoint(-4, -4));
  for (const QPoint& p : seen) {
    EXPECT_LE(std::abs(p.x() - origin.x()), 4);
    EXPECT_LE(std::abs(p.y() - origin.y()), 4);
  }
}

TEST_F(AboutTest, AClickDuringAShakeShakesInsideItAndTheFirstStillPutsThePictureBack) {
  form->show();
  Click(form->lblEasterEgg);
  form->Random = [](int n) { return n - 1; };
  const QPoint origin = form->imgCow->pos();
  QPoint innerOrigin;
  // Runs inside the outer shake, which the test above measures at 1200 ms or more, so 300 ms falls
  // well within it.
  QTimer::singleShot(300, form.get(), [&] {
    innerOrigin = form->imgCow->pos();
    Click(form->imgCow);
    // The inner shake ends where the picture stood when it began.
    EXPECT_EQ(form->imgCow->pos(), innerOrigin);
  });
  Click(form->imgCow);
  // A point still at its default would mean that the timer did not run before the outer shake
  // ended.
  EXPECT_NE(innerOrigin, QPoint());
  EXPECT_NE(innerOrigin, origin);
  EXPECT_EQ(form->imgCow->pos(), origin);
}

TEST_F(AboutTest, EscapeEnterAndOkCloseTheBox) {
  const std::vector<std::function<void()>> closers = {
      [&] { QTest::keyClick(form.get(), Qt::Key_Escape); },
      [&] { QTest::keyClick(form.get(), Qt::Key_Return); },
      [&] { form->cmdOK->click(); },
  };
  for (std::size_t i = 0; i < closers.size(); ++i) {
    // Queued before ShowModal, which returns only once the box is closed. The one form is shown
    // three times, so closing must leave it fit to be shown again.
    QTimer::singleShot(0, form.get(), closers[i]);
    EXPECT_EQ(form->ShowModal(), mrCancel) << i;
    EXPECT_FALSE(form->isVisible()) << i;
  }
}

}  // namespace
