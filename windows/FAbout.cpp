/*
 * Shows the about box at fixed pixel positions and runs its hidden picture-and-sound joke. The
 * constructor creates and wires the controls; FormCreate then fills in the version and the hand
 * cursor. The © and the picture are plain labels without a click signal, so eventFilter turns
 * mouse releases on them into handler calls. The picture starts hidden: a click on the © shows it,
 * and a click on the picture then shakes it.
 */
#include "windows/FAbout.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QUrl>

#include <chrono>
#include <random>

#include "platform/Shell.h"
#include "platform/VersionInfo.h"
#include "resources/AboutArt.h"
#include "resources/CustomHand.xpm"

const char* const SiteAddress = NV_SITE_ADDRESS;

std::string GetVersionText(const std::string& FileName) {
  // No version gives the empty text; 2, 1, 0 and 45 give "2.1.0 build 45".
  const auto version = ReadFileVersion(FileName);
  if (!version) return {};
  return std::to_string(version->Major) + "." + std::to_string(version->Minor) + "." +
         std::to_string(version->Release) + " build " + std::to_string(version->Build);
}

namespace {

// The cursor number the about box installs its hand under.
constexpr int crAboutHand = 1;

// Sized in pixels, not points, so that the text keeps fitting the fixed geometry at other screen
// resolutions.
QFont PixelFont(const QString& family, int pixels) {
  QFont font(family);
  font.setPixelSize(pixels);
  return font;
}

}  // namespace

TfrmAbout::TfrmAbout(QWidget* owner) : TForm("frmAbout", owner) {
  // CustomizeWindowHint drops the default title bar buttons and no close button is asked for, so
  // OK and the keys close the box.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  SetCaption("About Norvane...");
  setFixedSize(400, 233);
  setFont(PixelFont(QApplication::font().family(), 11));

  imgAbout = Control<QLabel>("imgAbout");
  imgAbout->setGeometry(0, 0, 400, 70);
  imgAbout->setPixmap(QPixmap::fromImage(DrawAboutHeader()));

  shpLine = Control<QFrame>("shpLine");
  shpLine->setGeometry(0, 70, 400, 1);
  shpLine->setAutoFillBackground(true);
  QPalette line = shpLine->palette();
  line.setColor(QPalette::Window, QColor(128, 128, 128));
  shpLine->setPalette(line);

  lblVersion = Control<QLabel>("lblVersion");
  lblVersion->setTextFormat(Qt::PlainText);
  lblVersion->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  lblVersion->setFont(PixelFont(QStringLiteral("Tahoma"), 11));
  // White, because the label lies on the header picture, which takes up the top 70 pixels.
  QPalette white = lblVersion->palette();
  white.setColor(QPalette::WindowText, Qt::white);
  lblVersion->setPalette(white);
  lblVersion->setAttribute(Qt::WA_TranslucentBackground);
  lblVersion->setGeometry(132, 36, 161, 14);

  lblSoftware = Control<TURLLabel>("lblSoftware");
  TFont link;
  link.Name = QApplication::font().family().toStdString();
  link.Size = 8;
  link.Color = clBlue;
  link.Include(TFontStyle::fsUnderline);
  lblSoftware->SetFont(link);
  lblSoftware->SetFontHover(link);
  lblSoftware->SetCaption(SiteAddress);
  lblSoftware->move(8, 192);
  lblSoftware->adjustSize();

  lblEasterEgg = Control<QLabel>("lblEasterEgg");
  lblEasterEgg->setTextFormat(Qt::PlainText);
  lblEasterEgg->setText(QStringLiteral("\u00A9"));
  lblEasterEgg->move(116, 156);
  lblEasterEgg->adjustSize();

  imgCow = Control<QLabel>("imgCow");
  imgCow->setGeometry(216, 84, 32, 32);
  imgCow->setPixmap(QPixmap::fromImage(DrawCow()));
  imgCow->hide();

  cmdOK = Control<QPushButton>("cmdOK");
  cmdOK->setText(QStringLiteral("OK"));
  cmdOK->setGeometry(317, 200, 75, 25);
  cmdOK->setDefault(true);
  cmdOK->setAutoDefault(true);

  Bind(cmdOK, &QPushButton::clicked, &TfrmAbout::cmdOKClick);
  lblSoftware->OnClick = [this](QObject* sender) { lblSoftwareClick(sender); };
  lblEasterEgg->installEventFilter(this);
  imgCow->installEventFilter(this);
  OnCreate = [this](QObject* sender) { FormCreate(sender); };
  OnClose = [this](QObject* sender) { FormClose(sender); };
  OnKeyDown = [this](QObject* sender, int& key, TShiftState shift) {
    FormKeyDown(sender, key, shift);
  };

  // On a free area of 1920 by 1080 at 0,0 the centre is 959,539; less the box's own 199,116 the
  // corner goes to 760,423.
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

bool TfrmAbout::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    auto* widget = static_cast<QWidget*>(watched);
    const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
    // The pressed widget also gets a release that happens outside it, so dragging off before
    // letting go cancels the click.
    if (widget->rect().contains(at)) {
      if (watched == lblEasterEgg) Fire(lblEasterEgg, [&] { lblEasterEggClick(lblEasterEgg); });
      if (watched == imgCow) Fire(imgCow, [&] { imgCowClick(imgCow); });
    }
  }
  return TForm::eventFilter(watched, event);
}

void TfrmAbout::FormCreate(QObject*) {
  lblVersion->setText(ScreenText(
      "Version " + GetVersionText(QCoreApplication::applicationFilePath().toStdString())));
  // The cursor has to be installed before the labels below ask for it by number.
  SetScreenCursor(crAboutHand, QCursor(QPixmap(CustomHand_xpm), CustomHandHotX, CustomHandHotY));
  lblSoftware->setCursor(ScreenCursor(crAboutHand));
  lblEasterEgg->setCursor(ScreenCursor(crAboutHand));
}

void TfrmAbout::cmdOKClick(QObject*) {
  close();
}

// The modal showing ends when the window closes and the caller frees it, so
// closing only hides it.
void TfrmAbout::FormClose(QObject*) {}

void TfrmAbout::FormKeyDown(QObject*, int& Key, TShiftState) {
  if (Key == VK_ESCAPE || Key == VK_RETURN) cmdOK->click();
}

void TfrmAbout::lblSoftwareClick(QObject*) {
  const std::string address = lblSoftware->Caption();
  if (IsOpenableLink(address))
    Desktop().OpenUrl(QUrl::fromEncoded(QByteArray::fromStdString(address)));
}

void TfrmAbout::lblEasterEggClick(QObject*) {
  imgCow->show();
  Desktop().PlaySound(CowSound);
}

QPoint TfrmAbout::ShakeOffset(int N, bool Negative, const std::function<int(int)>& Random) {
  // The shake fades out: step 50 has range 5 and moves each part by 0 to 4 pixels, while from step
  // 19 down the offset is zero. Below step 10 the range is 0, which Random does not accept, so it
  // is not called.
  const int range = N / 10;
  int dx = range > 0 ? Random(range) : 0;
  int dy = range > 0 ? Random(range) : 0;
  if (Negative) {
    dx = -dx;
    dy = -dy;
  }
  return {dx, dy};
}

void TfrmAbout::imgCowClick(QObject*) {
  const QPoint origin = imgCow->pos();
  std::function<int(int)> random = Random;
  if (!random) {
    // Held by a shared pointer because std::function copies its target; copies then draw from one
    // sequence.
    auto engine = std::make_shared<std::mt19937>(
        static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    random = [engine](int n) { return std::uniform_int_distribution<int>(0, n - 1)(*engine); };
  }
  bool negative = true;
  for (int n = 50; n >= 1; --n) {
    imgCow->move(origin + ShakeOffset(n, negative, random));
    negative = !negative;
    // 50 steps make about 1.25 seconds. The sleep blocks the window thread, so the picture is
    // repainted by processEvents.
    QThread::msleep(25);
    QCoreApplication::processEvents();
  }
  // A shake started inside this one took a displaced position as its origin; this last move puts
  // the picture back in its true place.
  imgCow->move(origin);
}
