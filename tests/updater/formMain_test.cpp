/*
 * Drives the update window in two ways: by handing it state and progress messages directly, and by
 * showing it so that it runs a whole update against the fixture's loopback server. Tests of the
 * first kind never show the window, so no worker exists and a label changes only through the
 * message just handed over. Both kinds build the window from the fixture's settings, and what it
 * starts is read from the recording desktop.
 */
#include "updater/formMain.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTest>

#include <chrono>

#include "resources/Globe.h"
#include "tests/support/RecordingDesktop.h"
#include "tests/updater/UpdaterFixture.h"

namespace {

using namespace pentrop;

class FormMainTest : public UpdateRunTest {
 protected:
  // Takes settings as they stand at the call, so a test has to change them first.
  std::unique_ptr<TfrmMain> Window() {
    auto form = NewForm<TfrmMain>(settings);
    return form;
  }
  // Calls the handler itself instead of queueing a message: the form has changed by the time this
  // returns, with no event loop needed. A message other than the two is dropped.
  void Post(TfrmMain& form, std::uint32_t msg, WPARAM w, LPARAM l) {
    TMessage m{msg, w, l};
    if (msg == WM_UPDATESTATE) form.WMUpdateState(m);
    if (msg == WM_UPDATEPROGRESS) form.WMUpdateProgress(m);
  }
  DesktopGuard desktop;
};

TEST_F(FormMainTest, StartsWithStepOneBoldAndBothStepsOpen) {
  auto form = Window();
  EXPECT_EQ(form->Caption(), "Harnvik Software Update Utility");
  EXPECT_EQ(form->size(), QSize(373, 193));
  EXPECT_EQ(form->lblName->text(), "Checking for Norvane updates...");
  EXPECT_EQ(form->lblUpdate->text(), "Harnvik Software Update Utility");
  EXPECT_TRUE(form->lblItem1->font().bold());
  EXPECT_FALSE(form->lblItem2->font().bold());
  EXPECT_EQ(form->lblCheck1->Caption(), "i");
  EXPECT_EQ(form->lblCheck2->Caption(), "i");
  EXPECT_EQ(form->lblDL->text(), "0 kb of 0 kb total downloaded...");
  EXPECT_FALSE(form->lblDL->isEnabled());
  EXPECT_EQ(form->pbProgress->geometry(), QRect(52, 136, 313, 21));
  EXPECT_EQ(form->cmdCancel->text(), "&Cancel");
  EXPECT_EQ(form->Worker(), nullptr);  // the run starts when the window shows
}

TEST_F(FormMainTest, TheGlobeTurnsThroughElevenFrames) {
  auto form = Window();
  const QImage strip = DrawGlobeStrip();
  ASSERT_EQ(strip.size(), QSize(429, 42));
  // Cuts picture i from the strip of 11 x 39 = 429 pixels; frame 10 covers columns 390 to 428.
  // Both sides of a comparison are converted to one format, since images of different formats are
  // unequal.
  auto frame = [&](int i) {
    return strip.copy(i * 39, 0, 39, 42).convertToFormat(QImage::Format_RGB32);
  };
  // Frame 0 shows before the window is first shown.
  EXPECT_EQ(form->GlobeIndex(), 0);
  EXPECT_EQ(form->GlobeFrame().convertToFormat(QImage::Format_RGB32), frame(0));
  EXPECT_EQ(form->imgGlobe->size(), QSize(39, 42));
  EXPECT_EQ(form->tmrGlobe->Interval(), 100);
  EXPECT_TRUE(form->tmrGlobe->Enabled());
  // Stopped so that only the calls below turn the globe and the count stays exact.
  form->tmrGlobe->SetEnabled(false);
  for (int i = 1; i <= 10; ++i) {
    form->tmrGlobeTimer(form->tmrGlobe);
    EXPECT_EQ(form->GlobeIndex(), i);
  }
  EXPECT_EQ(form->GlobeFrame().convertToFormat(QImage::Format_RGB32), frame(10));
  form->tmrGlobeTimer(form->tmrGlobe);
  EXPECT_EQ(form->GlobeIndex(), 0);
  // Neighbouring frames differ: the globe turns.
  EXPECT_NE(frame(0), frame(1));
  // The timer drives it by itself.
  form->tmrGlobe->SetEnabled(true);
  const int before = form->GlobeIndex();
  QTRY_VERIFY_WITH_TIMEOUT(form->GlobeIndex() != before, 2000);
}

TEST_F(FormMainTest, ProgressShowsKilobytesAndIgnoresATotalBelowTheCount) {
  auto form = Window();
  Post(*form, WM_UPDATEPROGRESS, 2048, 10240);
  EXPECT_EQ(form->lblDL->text(), "2 kb of 10 kb downloaded...");
  EXPECT_EQ(form->pbProgress->MaxValue(), 10240);
  EXPECT_EQ(form->pbProgress->Progress(), 2048);
  // A count above its total is dropped whole: text and bar keep the values of the message before.
  Post(*form, WM_UPDATEPROGRESS, 5000, 100);
  EXPECT_EQ(form->lblDL->text(), "2 kb of 10 kb downloaded...");
  EXPECT_EQ(form->pbProgress->Progress(), 2048);
  Post(*form, WM_UPDATEPROGRESS, 52428800, 52428800);
  EXPECT_EQ(form->lblDL->text(), "51200 kb of 51200 kb downloaded...");
  EXPECT_EQ(ProgressText(0, 0), "0 kb of 0 kb downloaded...");
  // Kilobytes are rounded to the nearest: 511 / 1024 is just under a half and gives 0, 1536 / 1024
  // is 1.5 and gives 2.
  EXPECT_EQ(ProgressText(511, 1536), "0 kb of 2 kb downloaded...");
}

TEST_F(FormMainTest, StatesSetTheStepsAndMarks) {
  auto form = Window();
  struct Row {
    int State;
    bool Bold1, Bold2;
    const char *Mark1, *Mark2;
  };
  // The rows run in order on one form, so each starts from what the row before left. Going back to
  // usChecking must reset both marks, and the last row must still show what usChecking set.
  const Row rows[] = {
      {usDownloading, false, true, "b", "i"},
      {usDone, false, false, "b", "b"},
      {usChecking, true, false, "i", "i"},
      {7, true, false, "i", "i"},  // an unknown state changes nothing
  };
  for (const Row& r : rows) {
    Post(*form, WM_UPDATESTATE, r.State, 0);
    EXPECT_EQ(form->lblItem1->font().bold(), r.Bold1) << r.State;
    EXPECT_EQ(form->lblItem2->font().bold(), r.Bold2) << r.State;
    EXPECT_EQ(form->lblCheck1->Caption(), r.Mark1) << r.State;
    EXPECT_EQ(form->lblCheck2->Caption(), r.Mark2) << r.State;
  }
  EXPECT_TRUE(desktop->Requests.empty());
}

TEST_F(FormMainTest, DrawsItsWindowForPeopleToLookAt) {
  auto form = Window();
  // Without the timer the picture holds frame 3 on every run.
  form->tmrGlobe->SetEnabled(false);
  for (int i = 0; i < 3; ++i) form->tmrGlobeTimer(form->tmrGlobe);
  Post(*form, WM_UPDATESTATE, usDownloading, 0);
  Post(*form, WM_UPDATEPROGRESS, 1400000, 3300000);
  const QImage picture = form->grab().toImage();
  EXPECT_EQ(picture.size(), QSize(373, 193));
  picture.save(QStringLiteral(NV_BUILD_DIR "/pentrop-window.png"));
  DrawGlobeStrip().scaled(429 * 3, 42 * 3).save(QStringLiteral(NV_BUILD_DIR "/pentrop-globe.png"));
  // The header is white and the line under it grey.
  EXPECT_EQ(picture.pixelColor(300, 5), QColor(Qt::white));
  EXPECT_EQ(picture.pixelColor(300, 57), QColor(160, 160, 160));
}

TEST_F(FormMainTest, FinishStartsTheProgramOfTheCommandLineOnce) {
  settings.RestartProgram = "/opt/norvane/norvane";
  auto form = Window();
  Post(*form, WM_UPDATESTATE, usFinish, 0);
  Post(*form, WM_UPDATESTATE, usFinish, 0);
  const auto started = desktop->Of("program");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].Target, "/opt/norvane/norvane");
  EXPECT_TRUE(started[0].Args.empty());

  settings.RestartProgram.clear();
  auto bare = Window();
  Post(*bare, WM_UPDATESTATE, usFinish, 0);
  // The record still holds the first form's start, so a count of 1 means that the form without a
  // program started nothing.
  EXPECT_EQ(desktop->Of("program").size(), 1u);
}

TEST_F(FormMainTest, AWholeRunEndsByStartingNorvaneAgain) {
  Install("norvane", ProgramBytes({0, 0, 1, 5}));
  const std::string fresh = ProgramBytes({0, 0, 1, 6});
  Publish(Offer("norvane", "16", "/files/norvane", fresh) + "\n");
  settings.RestartProgram = folder.file("norvane");
  QWidget* owner = nullptr;
  // Takes the place of the fixture's answerer to learn the box's owner as well, and goes on
  // filling boxes. TearDown puts back the one from before the test.
  SetMessageBoxAnswerer([&](const TMessageBoxRequest& r) {
    owner = r.Owner;
    boxes.push_back({r.Text, r.Caption, r.Flags, IsWindowThread()});
    return IDOK;
  });
  auto form = Window();
  form->show();
  ASSERT_NE(form->Worker(), nullptr);
  // The window hides itself when the run is over, which is the sign to wait for; the checks below
  // need the run's end.
  QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), kWait);
  EXPECT_EQ(ReadFileBytes(folder.file("norvane")), fresh);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(owner, form.get());
  EXPECT_TRUE(boxes[0].InWindowThread);
  EXPECT_EQ(form->lblCheck1->Caption(), "b");
  EXPECT_EQ(form->lblCheck2->Caption(), "b");
  EXPECT_EQ(form->lblDL->text().toStdString(), ProgressText(fresh.size(), fresh.size()));
  const auto started = desktop->Of("program");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].Target, folder.file("norvane"));
}

TEST_F(FormMainTest, EscapeDuringADownloadEndsAtOnceWithoutStartingAnything) {
  OfferSlowDownload();
  const std::string original = ReadFileBytes(folder.file("norvane"));
  settings.RestartProgram = folder.file("norvane");
  auto form = Window();
  form->show();
  // The 4 MiB go out as 1024 pieces 20 ms apart, some 20 seconds in all. Past 40000 bytes, about
  // ten pieces, the download is under way and far from its end.
  QTRY_VERIFY_WITH_TIMEOUT(form->pbProgress->Progress() > 40000, kWait);
  const auto start = std::chrono::steady_clock::now();
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // sendEvent returns after the key is handled, so the checks below need no waiting.
  QApplication::sendEvent(form.get(), &esc);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->Worker(), nullptr);  // stopped and joined
  EXPECT_FALSE(form->WorkerAbandoned());
  // Far less than the rest of the download would take, so the worker was stopped and not waited
  // out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  EXPECT_EQ(ReadFileBytes(folder.file("norvane")), original);
  EXPECT_TRUE(NoTemporaryLeft());
  EXPECT_TRUE(desktop->Of("program").empty());
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
