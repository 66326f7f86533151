/*
 * Builds the update window at fixed pixel positions and drives it from three sources: a timer that
 * turns the globe, the user's Cancel or Escape, and the messages of the update run. Showing the
 * window starts the run with FHandle, and the handler behind that handle passes each message to
 * WMUpdateProgress or WMUpdateState. Closing, destroying the form and the destructor all go
 * through StopWorker, which may be called repeatedly. FormCreate must come before the globe's
 * first frame, since it draws the strip that the frames are cut from.
 */
#include "updater/formMain.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>

#include <cmath>
#include <utility>

#include "platform/Shell.h"
#include "resources/Globe.h"

namespace pentrop {

std::string ProgressText(std::int64_t Received, std::int64_t Total) {
  // Adding half a kilobyte before the division rounds to the nearest: 1535 bytes give 2047 / 1024
  // = 1, 1536 give 2048 / 1024 = 2.
  auto kb = [](std::int64_t bytes) { return std::to_string((bytes + 512) / 1024); };
  return kb(Received) + " kb of " + kb(Total) + " kb downloaded...";
}

TStepMark::TStepMark(QWidget* owner) : QWidget(owner) {}

void TStepMark::SetCaption(const std::string& Caption) {
  // An unchanged caption causes no repaint, so repeated state messages cost nothing here.
  if (Caption == FCaption) return;
  FCaption = Caption;
  update();
}

void TStepMark::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink = palette().color(QPalette::WindowText);
  // The half-pixel inset keeps strokes off the widget's edge. An 11 by 11 mark gets a box from 0.5
  // to 10.5, so the tick starts at (1.7, 5.7), turns at (4.5, 9.1) and ends at (9.7, 1.9).
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (FCaption == "i") {
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(box.center(), 2.2, 2.2);
  } else if (FCaption == "b") {
    QPainterPath tick;
    tick.moveTo(box.left() + 1.2, box.top() + box.height() * 0.52);
    tick.lineTo(box.left() + box.width() * 0.40, box.bottom() - 1.4);
    tick.lineTo(box.right() - 0.8, box.top() + 1.4);
    p.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
  }
}

namespace {

// Bold text is wider and no layout manages these labels, so the label is resized by hand, or its
// end could be cut off.
void SetBold(QLabel* label, bool bold) {
  QFont f = label->font();
  if (f.bold() == bold) return;
  f.setBold(bold);
  label->setFont(f);
  label->adjustSize();
}

QLabel* PlainLabel(QLabel* label, const QString& text, QPoint at) {
  // Plain text keeps Qt from reading markup into a label's text, such as a product name containing
  // "<".
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->move(at);
  label->adjustSize();
  return label;
}

}  // namespace

TfrmMain::TfrmMain(TUpdateSettings Settings) : TForm("frmMain"), FSettings(std::move(Settings)) {
  SetCaption("Harnvik Software Update Utility");
  setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                 Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  // The geometry below relies on this size: the progress bar (52 + 313) and the Cancel button (280
  // + 85) both end at 365, 8 pixels from the right edge.
  setFixedSize(373, 193);
  QFont font = QApplication::font();
  font.setPointSize(8);
  setFont(font);

  pnlTop = Control<QWidget>("pnlTop");
  pnlTop->setGeometry(0, 0, 373, 57);
  // A plain child widget lets its parent's background show through unless it fills its own, so the
  // white palette needs this flag.
  pnlTop->setAutoFillBackground(true);
  QPalette white = pnlTop->palette();
  white.setColor(QPalette::Window, Qt::white);
  pnlTop->setPalette(white);

  imgGlobe = new QLabel(pnlTop);
  imgGlobe->setObjectName(QStringLiteral("imgGlobe"));
  imgGlobe->setGeometry(8, 8, GlobeFrameWidth, GlobeFrameHeight);

  lblUpdate = new QLabel(pnlTop);
  lblUpdate->setObjectName(QStringLiteral("lblUpdate"));
  QFont title(QStringLiteral("Tahoma"));
  title.setPixelSize(15);
  title.setBold(true);
  lblUpdate->setFont(title);
  PlainLabel(lblUpdate, QStringLiteral("Harnvik Software Update Utility"), {60, 12});

  lblName = new QLabel(pnlTop);
  lblName->setObjectName(QStringLiteral("lblName"));
  // The %s stays in the text until FormCreate puts the product name there.
  PlainLabel(lblName, QStringLiteral("Checking for %s updates..."), {116, 32});

  shpLine = Control<QFrame>("shpLine");
  shpLine->setGeometry(0, 57, 373, 1);
  shpLine->setAutoFillBackground(true);
  QPalette line = shpLine->palette();
  line.setColor(QPalette::Window, QColor(160, 160, 160));
  shpLine->setPalette(line);

  lblCheck1 = Control<TStepMark>("lblCheck1");
  lblCheck1->setGeometry(36, 74, 11, 11);
  lblItem1 = PlainLabel(Control<QLabel>("lblItem1"), QStringLiteral("Checking product versions..."),
                        {52, 72});
  SetBold(lblItem1, true);
  lblCheck2 = Control<TStepMark>("lblCheck2");
  lblCheck2->setGeometry(36, 94, 11, 11);
  lblItem2 =
      PlainLabel(Control<QLabel>("lblItem2"), QStringLiteral("Downloading update..."), {52, 92});
  lblDL = PlainLabel(Control<QLabel>("lblDL"), QStringLiteral("0 kb of 0 kb total downloaded..."),
                     {52, 120});
  lblDL->setEnabled(false);

  pbProgress = Control<TGProgress>("pbProgress");
  pbProgress->setGeometry(52, 136, 313, 21);

  cmdCancel = Control<QPushButton>("cmdCancel");
  cmdCancel->setText(QStringLiteral("&Cancel"));
  cmdCancel->setGeometry(280, 164, 85, 21);

  tmrGlobe = new TTimer(this);
  tmrGlobe->setObjectName(QStringLiteral("tmrGlobe"));
  tmrGlobe->SetInterval(100);
  tmrGlobe->OnTimer = [this](QObject* sender) { tmrGlobeTimer(sender); };

  Bind(cmdCancel, &QPushButton::clicked, &TfrmMain::cmdCancelClick);
  OnCreate = [this](QObject* sender) { FormCreate(sender); };
  OnDestroy = [this](QObject* sender) { FormDestroy(sender); };
  OnShow = [this](QObject* sender) { FormShow(sender); };
  OnClose = [this](QObject* sender) { FormClose(sender); };
  OnKeyDown = [this](QObject* sender, int& key, TShiftState shift) {
    FormKeyDown(sender, key, shift);
  };

  // The lambda captures this, so the handle must not outlive the window; the destructor gives it
  // back before the members go.
  FHandle = AllocateHWnd([this](TMessage& message) {
    if (message.Msg == WM_UPDATEPROGRESS) WMUpdateProgress(message);
    if (message.Msg == WM_UPDATESTATE) WMUpdateState(message);
  });

  // Subtracting the window's own centre, (186, 96), turns the screen's centre into a top left
  // corner: an available area of 1920 by 1080 at the origin has its centre at (959, 539), which
  // puts the window at (773, 443).
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

TfrmMain::~TfrmMain() {
  DeallocateHWnd(FHandle);
  StopWorker();
}

void TfrmMain::FormCreate(QObject*) {
  setWindowIcon(QApplication::windowIcon());
  lblName->setText(
      lblName->text().replace(QStringLiteral("%s"), ScreenText(FSettings.ProductName)));
  lblName->adjustSize();
  FGlobeStrip = DrawGlobeStrip();
  FGlobeFrame = QImage(GlobeFrameWidth, GlobeFrameHeight, QImage::Format_RGB32);
  // The timer handler increments before it draws, so -1 makes the direct call below show frame 0
  // without waiting for the first tick.
  FGlobeIndex = -1;
  tmrGlobeTimer(this);
}

void TfrmMain::FormDestroy(QObject*) {
  // The run is stopped before the images go. A timer tick after that finds a null strip and
  // returns.
  StopWorker();
  FGlobeStrip = QImage();
  FGlobeFrame = QImage();
}

void TfrmMain::FormShow(QObject*) {
  repaint();
  // Showing the window again while it holds a run does not start a second one. The run gets its
  // own settings argument and the handle made in the constructor.
  if (!FWorker) FWorker = std::make_unique<TDownloadThread>(FHandle, this, FSettings);
}

void TfrmMain::FormClose(QObject*) {
  StopWorker();
}

void TfrmMain::FormKeyDown(QObject*, int& Key, TShiftState) {
  if (Key == VK_ESCAPE) cmdCancel->click();
}

// Leaves FWorker empty on both paths, so a later call returns at once. A run that stops within
// StopWaitMs is destroyed; otherwise FAbandoned keeps the pointer and WorkerAbandoned() reports
// it.
void TfrmMain::StopWorker() {
  if (!FWorker) return;
  if (FWorker->StopAndWait(StopWaitMs)) {
    FWorker.reset();
    return;
  }
  // A thread that does not stop is never destroyed under its own feet: it is
  // left to the end of the process.
  FAbandoned = FWorker.release();
}

void TfrmMain::tmrGlobeTimer(QObject*) {
  if (FGlobeStrip.isNull()) return;
  // The index wraps to 0 after the last frame. Frames lie side by side in the strip, so frame 3
  // begins at x = 3 * GlobeFrameWidth.
  if (++FGlobeIndex >= GlobeFrames) FGlobeIndex = 0;
  FGlobeFrame =
      FGlobeStrip.copy(FGlobeIndex * GlobeFrameWidth, 0, GlobeFrameWidth, GlobeFrameHeight);
  imgGlobe->setPixmap(QPixmap::fromImage(FGlobeFrame));
  imgGlobe->repaint();
}

void TfrmMain::cmdCancelClick(QObject*) {
  close();
}

void TfrmMain::WMUpdateProgress(TMessage& Message) {
  // WParam is cast to the signed type of LParam so that the comparison below is not a mixed one.
  const LPARAM received = static_cast<LPARAM>(Message.WParam);
  const LPARAM total = Message.LParam;
  // A total below the received count, such as 0 for an unknown size, is dropped whole: bar and
  // label keep their last values and go on agreeing with each other.
  if (total < received) return;
  pbProgress->SetMaxValue(total);
  pbProgress->SetProgress(received);
  lblDL->setText(ScreenText(ProgressText(received, total)));
  lblDL->adjustSize();
}

void TfrmMain::WMUpdateState(TMessage& Message) {
  // The step in progress is bold and a finished one carries the tick. Each case sets both labels
  // and both marks, so the display is right whatever state came before.
  switch (Message.WParam) {
    case usChecking:
      SetBold(lblItem1, true);
      SetBold(lblItem2, false);
      lblCheck1->SetCaption("i");
      lblCheck2->SetCaption("i");
      break;
    case usDownloading:
      SetBold(lblItem1, false);
      SetBold(lblItem2, true);
      lblCheck1->SetCaption("b");
      lblCheck2->SetCaption("i");
      break;
    case usDone:
      SetBold(lblItem1, false);
      SetBold(lblItem2, false);
      lblCheck1->SetCaption("b");
      lblCheck2->SetCaption("b");
      break;
    case usFinish:
      // FFinishing is never cleared, so a second usFinish cannot start the program twice.
      if (FFinishing) break;
      FFinishing = true;
      if (!FSettings.RestartProgram.empty()) Desktop().StartProgram(FSettings.RestartProgram, {});
      close();
      break;
    default:
      break;
  }
}

}  // namespace pentrop
