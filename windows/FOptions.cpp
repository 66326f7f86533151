/*
 * Shows the program's options on four tabbed pages, draws a preview of the highlighted skin and
 * manages the account list. The constructor builds the controls, FormCreate fills the skin list,
 * and FormShow copies AppOptions and Accounts into the controls. OK and Apply share cmdOKClick,
 * which writes the fields back to AppOptions, passes them to the bar, switches the skin and then
 * saves. Account changes do not wait for OK: adding, editing and removing act on the shared
 * Accounts list at once. The account rows and their images are matched to Accounts by position, so
 * the three must stay in step.
 */
#include "windows/FOptions.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <functional>

#include "bar/FMain.h"
#include "bar/USkin.h"
#include "mail/UGlobal.h"
#include "mail/UOptions.h"
#include "platform/Dialogs.h"
#include "platform/IniFiles.h"
#include "platform/Shell.h"
#include "windows/DialogPlacement.h"
#include "windows/FAccount.h"

namespace {

constexpr char DialogCaption[] = "Norvane Options";
// These bounds serve twice: they limit what the fields accept, and through ShowSpin and SpinValue
// they also limit what passes between the settings and the fields.
constexpr int MinMinutes = 1, MaxMinutes = 60;
constexpr int MinSeconds = 1, MaxSeconds = 60;
constexpr int MinPosition = 1, MaxPosition = 10;
constexpr int MinButtonWidth = 50, MaxButtonWidth = 300;
constexpr int MinKilobytes = 1;
constexpr int MinLines = 1, MaxLines = INT_MAX;
constexpr int SlowestStep = 10000;  // ms; position 0 would be this
constexpr int StepPerPosition = 950;
// The preview panel's outer size; its client area is one pixel less all
// round.
constexpr int PreviewPanelWidth = 448;
constexpr int PreviewPanelHeight = 136;
constexpr int AccountImageSize = 16;

// Watches a control's keys for the form: Handler returns true for a key it
// took.
class TKeyWatcher : public QObject {
 public:
  TKeyWatcher(QObject* parent, std::function<bool(QKeyEvent*)> handler)
      : QObject(parent), FHandler(std::move(handler)) {}

 protected:
  // Returning true stops the key here, so the watched control does not see it; other events and
  // keys that Handler leaves go on as usual.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && FHandler(static_cast<QKeyEvent*>(event))) return true;
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<bool(QKeyEvent*)> FHandler;
};

QSpinBox* MakeSpin(QSpinBox* spin, int minimum, int maximum) {
  spin->setRange(minimum, maximum);
  spin->setAlignment(Qt::AlignRight);
  spin->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
  return spin;
}

// A value from the settings, brought into the field's range.
void ShowSpin(QSpinBox* spin, std::int64_t value) {
  // The clamp is done in 64 bits before the cast, so a value beyond the int range ends at the
  // nearer bound instead of wrapping round.
  spin->setValue(
      static_cast<int>(std::clamp<std::int64_t>(value, spin->minimum(), spin->maximum())));
}

// What the field holds: its text as an integer brought into its range; text
// that is no integer (an emptied field) reads as the minimum.
int SpinValue(const QSpinBox* spin) {
  // The text is read instead of value(), because value() can still hold the earlier number while
  // the text is unfinished. In a field of 1 to 60, an empty text gives 1 and so does "0".
  bool ok = false;
  const qlonglong value = spin->cleanText().trimmed().toLongLong(&ok);
  if (!ok) return spin->minimum();
  return static_cast<int>(std::clamp<qlonglong>(value, spin->minimum(), spin->maximum()));
}

// The ground colour of a text field or spin edit, in every state. A scheme
// colour comes from the desktop's palette, not the field's own, which an
// earlier call has changed.
void SetFieldColor(QWidget* field, TColor color) {
  QPalette palette = field->palette();
  const QColor ground = ColorToQColor(color);
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    palette.setColor(group, QPalette::Base, ground);
  field->setPalette(palette);
}

QLabel* PlainLabel(const char* text, QWidget* parent, QWidget* buddy = nullptr) {
  auto* label = new QLabel(QString::fromLatin1(text), parent);
  // Plain text keeps Qt from examining the caption for markup.
  label->setTextFormat(Qt::PlainText);
  if (buddy) label->setBuddy(buddy);
  return label;
}

// The play mark of the sound preview button: a triangle pointing right, in
// the button's text colour.
QIcon PlayIcon(const QPalette& palette) {
  QIcon icon;
  // One pixmap is drawn for each of the two modes, in the text colour of the matching palette
  // group. The colours are fixed when the icon is made, so a later palette change does not reach
  // it.
  for (auto [mode, group] : {std::pair{QIcon::Normal, QPalette::Active},
                             std::pair{QIcon::Disabled, QPalette::Disabled}}) {
    QPixmap mark(12, 12);
    mark.fill(Qt::transparent);
    QPainter p(&mark);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(palette.color(group, QPalette::ButtonText));
    p.drawPolygon(QPolygonF({QPointF(3, 1), QPointF(10.5, 6), QPointF(3, 11)}));
    icon.addPixmap(mark, mode);
  }
  return icon;
}

// The fixed picture under the preview: a window, drawn here, that shows the
// bar above other windows.
QPixmap WindowPicture() {
  QImage picture(210, 86, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  // One less than the picture each way, because drawRect with a one-pixel pen covers one pixel
  // more than the rectangle's size: 209 by 85 fills 210 by 86.
  const QRect frame(0, 0, picture.width() - 1, picture.height() - 1);
  p.setPen(QColor(0x40, 0x40, 0x40));
  p.setBrush(QColor(0xD4, 0xD0, 0xC8));
  p.drawRect(frame);
  const QRect title(3, 3, frame.width() - 5, 14);
  QLinearGradient gradient(title.topLeft(), title.topRight());
  gradient.setColorAt(0, QColor(0x0A, 0x24, 0x6A));
  gradient.setColorAt(1, QColor(0xA6, 0xCA, 0xF0));
  p.fillRect(title, gradient);
  p.setPen(QColor(0x40, 0x40, 0x40));
  p.setBrush(QColor(0xD4, 0xD0, 0xC8));
  // The three caption buttons are placed from the right edge inwards, 13 pixels apart. The title's
  // right edge is 206, so they start at 194, 181 and 168.
  for (int i = 0; i < 3; ++i) p.drawRect(title.right() - 12 - i * 13, title.top() + 2, 10, 9);
  const QRect client(3, title.bottom() + 3, frame.width() - 5, frame.bottom() - title.bottom() - 5);
  p.fillRect(client, Qt::white);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xB8, 0xB8, 0xB8));
  const int widths[] = {150, 120, 170, 90, 140};
  // The bars stand for lines of text. The client area runs from 19 to 81, so they start at 25, 36,
  // 47, 58 and 69 and all five fit; the break and the width limit matter only if the picture is
  // made smaller.
  for (int i = 0; i < 5; ++i) {
    const int y = client.top() + 6 + i * 11;
    if (y + 4 > client.bottom()) break;
    p.drawRect(client.left() + 8, y, std::min(widths[i], client.width() - 16), 4);
  }
  return QPixmap::fromImage(picture);
}

// Finds an account by its exact name and returns the first match, or -1. The edit and remove
// commands use it after a dialog has closed, when an index taken earlier may point at another
// account or past the end.
int AccountIndexOf(const std::string& Name) {
  for (std::size_t i = 0; i < Accounts.size(); ++i)
    if (Accounts[i].AccountName == Name) return static_cast<int>(i);
  return -1;
}

}  // namespace

// Turns the scroll timer's interval into a slider position, where a higher position means a
// shorter interval. The division drops the remainder: 3000 ms gives 7000 / 950 = 7. The
// subtraction is done in 64 bits so that an extreme setting cannot overflow it, and the clamp then
// brings the result to 1 to 10.
int ScrollSpeedPosition(std::int32_t ScrollSpeed) {
  const std::int64_t position =
      (static_cast<std::int64_t>(SlowestStep) - ScrollSpeed) / StepPerPosition;
  return static_cast<int>(std::clamp<std::int64_t>(position, MinPosition, MaxPosition));
}

// The inverse of ScrollSpeedPosition for the slider's ten steps: position 1 gives 9050 ms and
// position 10 gives 500 ms. An interval between two steps is not kept when the options are stored:
// 3000 ms is shown as position 7 and written back as 3350 ms.
std::int32_t ScrollSpeedOfPosition(int Position) {
  return SlowestStep - StepPerPosition * std::clamp(Position, MinPosition, MaxPosition);
}

// Whole kilobytes, rounded down: 1500 bytes give 1. A size below 1024 bytes gives 0, which
// ShowSpin raises to the field's minimum of 1.
int KilobytesOfMaxSize(std::int32_t MaxSize) {
  return MaxSize / 1024;
}

// The clamp comes before the shift, so that neither a negative count nor one above
// MaxSizeKilobytes is turned into bytes. For example, 20 gives 20480.
std::int32_t MaxSizeOfKilobytes(int Kilobytes) {
  return std::clamp(Kilobytes, 0, MaxSizeKilobytes) << 10;
}

// Draws the start of a bar into Preview: the menu button, then two buttons that share the
// remaining width. Both strips are taken as three equal pictures side by side, of which the first
// is used. The button's left and right borders are copied once, and the part between them is
// repeated to fill the slot. The height is that of the Button strip.
void DrawSkinPreview(QImage& Preview, int Width, const QImage& MenuButton, const QImage& Button,
                     const TPreviewBorders& Borders, const QFont& Font, const QColor& TextColor) {
  const int height = Button.height();
  Preview = QImage(std::max(Width, 0), height, QImage::Format_ARGB32_Premultiplied);
  // A width of 0 or less, or an empty Button strip, gives a null image that cannot be painted on;
  // Preview is then left null.
  if (Preview.isNull()) return;
  Preview.fill(Qt::transparent);
  QPainter canvas(&Preview);
  // Plain copies of whole columns of a strip, as the bar draws them.
  canvas.setCompositionMode(QPainter::CompositionMode_Source);
  const auto copy = [&](const QImage& strip, int from, int width, int to) {
    if (width > 0) canvas.drawImage(QPoint(to, 0), strip, QRect(from, 0, width, strip.height()));
  };

  const int mw = MenuButton.width() / 3;
  copy(MenuButton, 0, mw, 0);

  // With a width of 446 and a menu button 30 wide, a slot is 208. When the rest is odd, the
  // halving leaves one column over, and the second button's wider clip lets its middle pieces
  // cover it.
  const int slotW = (Width - mw) / 2;
  const int third = Button.width() / 3;
  // Borders come from the skin's settings file, so they are kept within one picture; otherwise the
  // copy would reach into the neighbouring picture of the strip.
  const int bl = std::clamp(Borders.Left, 0, third);
  const int br = std::clamp(Borders.Right, 0, third);
  const int midW = third - bl - br;
  if (slotW <= 0) return;
  int x = mw;
  for (int button = 0; button < 2; ++button) {
    // A button's pieces stay in its slot; the last may run to the edge, as
    // its middle pieces would.
    canvas.setClipRect(QRect(x, 0, button == 0 ? slotW : Width - x, height));
    copy(Button, 0, bl, x);
    // With no middle part there is nothing to repeat, and the test also keeps a zero out of the
    // division. For a picture 50 wide with borders of 12, midW is 26, and a slot of 208 takes k
    // from 0 to 9. The surplus pieces are cut off by the clip or covered by the right border,
    // which is therefore drawn after them.
    if (midW > 0)
      for (int k = 0; k <= slotW / midW + 1; ++k) copy(Button, bl, midW, x + bl + k * midW);
    copy(Button, third - br, br, x + slotW - br);

    const int left = x + bl;
    const int right = x + slotW - br;
    if (right > left) {
      canvas.setClipping(false);
      // Text has partly transparent edges that must blend with the button below, which the copying
      // mode would overwrite. The mode is set back afterwards for the next button's pieces, and
      // setClipRect turns the clip on again.
      canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);
      canvas.setFont(Font);
      canvas.setPen(TextColor);
      // Centred between the insets, one line, not clipped to them.
      const int top = Borders.Top;
      const int bottom = height - Borders.Bottom;
      const int middle = top + (bottom - top) / 2;
      const QFontMetrics metrics(Font);
      const QRect text(left, middle - metrics.height() / 2, right - left, metrics.height());
      canvas.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      metrics.elidedText(QStringLiteral("Preview"), Qt::ElideRight, right - left));
      canvas.setCompositionMode(QPainter::CompositionMode_Source);
    }
    x += slotW;
  }
}

// The small square shown beside an account's name. A colour that yields no valid QColor leaves the
// inside transparent, so that just the black frame is seen.
QImage AccountColorImage(TColor Color) {
  QImage image(AccountImageSize, AccountImageSize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  if (const QColor fill = ColorToQColor(Color); fill.isValid()) p.fillRect(image.rect(), fill);
  p.setPen(Qt::black);
  p.setBrush(Qt::NoBrush);
  // One less than the image's size, because the pen adds a pixel at the right and bottom; the full
  // size would put those two edges outside the image.
  p.drawRect(0, 0, AccountImageSize - 1, AccountImageSize - 1);
  return image;
}

TfrmOptions::TfrmOptions(QWidget* owner) : TForm("frmOptions", owner) {
  // A window of its own, with its own taskbar entry: not a dialog that the
  // window manager would tie to the bar.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  SetCaption(DialogCaption);

  pcOptions = Control<QTabWidget>("pcOptions");
  const auto page = [&](const char* name, const char* caption) {
    auto* sheet = new QWidget;
    sheet->setObjectName(QString::fromLatin1(name));
    pcOptions->addTab(sheet, QString::fromLatin1(caption));
    return sheet;
  };
  tsGeneral = page("tsGeneral", "General");
  tsSkins = page("tsSkins", "Skins");
  tsAccounts = page("tsAccounts", "Accounts");
  tsWarnings = page("tsWarnings", "Warnings");
  // Puts a control on its page and names it. The page becomes its parent and so its owner, and the
  // control is returned with its own type, so that the calls can be nested.
  const auto on = [&](QWidget* sheet, auto* control, const char* name) {
    control->setParent(sheet);
    control->setObjectName(QString::fromLatin1(name));
    return control;
  };
  const auto check = [&](QWidget* sheet, const char* name, const char* caption) {
    return on(sheet, new QCheckBox(QString::fromLatin1(caption)), name);
  };
  const auto spin = [&](QWidget* sheet, const char* name, int minimum, int maximum) {
    return MakeSpin(on(sheet, new QSpinBox, name), minimum, maximum);
  };
  const auto button = [&](QWidget* sheet, const char* name, const char* caption) {
    auto* b = on(sheet, new QPushButton(QString::fromLatin1(caption)), name);
    // Enter presses the focused button, as on the buttons of the form.
    b->setAutoDefault(true);
    return b;
  };
  const int numberWidth = QFontMetrics(font()).horizontalAdvance(QStringLiteral("0000000")) + 28;

  // General.
  chkInterval = check(tsGeneral, "chkInterval", "&Check for new messages every");
  seMinutes = spin(tsGeneral, "seMinutes", MinMinutes, MaxMinutes);
  chkSound = check(tsGeneral, "chkSound", "Play &sound when a new message arrives...");
  txtSound = on(tsGeneral, new QLineEdit, "txtSound");
  // The field shows just a file name, while FSoundFile holds the path that is played and stored.
  // Typing here would change the text without changing that path.
  txtSound->setReadOnly(true);
  // The field starts grey; it follows its box from the box's first change.
  SetFieldColor(txtSound, clBtnFace);
  cmdSound = button(tsGeneral, "cmdSound", "...");
  cmdPreview = button(tsGeneral, "cmdPreview", "");
  cmdPreview->setIcon(PlayIcon(cmdPreview->palette()));
  cmdPreview->setToolTip(QStringLiteral("Play"));
  for (QPushButton* b : {cmdSound, cmdPreview}) b->setFixedWidth(txtSound->sizeHint().height() + 8);
  chkScroll = check(tsGeneral, "chkScroll", "Scroll &mail after");
  seScroll = spin(tsGeneral, "seScroll", MinSeconds, MaxSeconds);
  tbScrollSpeed = on(tsGeneral, new QSlider(Qt::Horizontal), "tbScrollSpeed");
  tbScrollSpeed->setRange(MinPosition, MaxPosition);
  // Qt's default page step is 10, which on a range of 1 to 10 would jump from one end to the
  // other.
  tbScrollSpeed->setPageStep(1);
  tbScrollSpeed->setTickPosition(QSlider::TicksBelow);
  tbScrollSpeed->setTickInterval(1);
  chkAutoHide = check(tsGeneral, "chkAutoHide", "&Hide Norvane bar automatically");
  for (QSpinBox* s : {seMinutes, seScroll}) s->setFixedWidth(numberWidth);

  auto* general = new QGridLayout(tsGeneral);
  general->setContentsMargins(12, 12, 12, 12);
  general->setVerticalSpacing(8);
  general->setColumnStretch(2, 1);
  general->addWidget(chkInterval, 0, 0);
  general->addWidget(seMinutes, 0, 1);
  general->addWidget(PlainLabel("minute(s)...", tsGeneral, seMinutes), 0, 2);
  general->addWidget(chkSound, 1, 0, 1, 3);
  auto* sound = new QHBoxLayout;
  sound->setContentsMargins(20, 0, 0, 0);
  sound->addWidget(txtSound, 1);
  sound->addWidget(cmdSound);
  sound->addWidget(cmdPreview);
  general->addLayout(sound, 2, 0, 1, 3);
  general->addWidget(chkScroll, 3, 0);
  general->addWidget(seScroll, 3, 1);
  general->addWidget(PlainLabel("second(s) of inactivity...", tsGeneral, seScroll), 3, 2);
  auto* speed = new QHBoxLayout;
  speed->setContentsMargins(20, 0, 0, 0);
  speed->addWidget(PlainLabel("Scroll speed:", tsGeneral, tbScrollSpeed));
  speed->addWidget(tbScrollSpeed, 1);
  general->addLayout(speed, 4, 0, 1, 3);
  general->addWidget(chkAutoHide, 5, 0, 1, 3);
  general->setRowStretch(6, 1);

  // Skins.
  lstSkins = on(tsSkins, new QListWidget, "lstSkins");
  lstSkins->setSelectionMode(QAbstractItemView::SingleSelection);
  lstSkins->setFixedSize(PreviewPanelWidth, QFontMetrics(font()).height() * 5 + 8);
  seButtonWidth = spin(tsSkins, "seButtonWidth", MinButtonWidth, MaxButtonWidth);
  seButtonWidth->setFixedWidth(numberWidth);
  pnlPreview = on(tsSkins, new QFrame, "pnlPreview");
  pnlPreview->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  pnlPreview->setLineWidth(1);
  // The fixed size must be set before the two pictures are placed, because their positions are
  // worked out from the panel's current contentsRect and no layout corrects them later.
  pnlPreview->setFixedSize(PreviewPanelWidth, PreviewPanelHeight);
  // Without this the panel would not paint its own Window colour, and the desktop colour set below
  // would not show.
  pnlPreview->setAutoFillBackground(true);
  {
    QPalette desktop = pnlPreview->palette();
    desktop.setColor(QPalette::Window, ColorToQColor(clBackground, desktop));
    pnlPreview->setPalette(desktop);
  }
  imgWindow = on(pnlPreview, new QLabel, "imgWindow");
  imgWindow->setPixmap(WindowPicture());
  imgWindow->adjustSize();
  // The client area starts at 1 and is 446 wide, so its centre is 223 and the picture, 210 wide,
  // starts at 118. The 38 pixels above it are room for the skin's bar.
  imgWindow->move(pnlPreview->contentsRect().center().x() - imgWindow->width() / 2,
                  pnlPreview->contentsRect().top() + 38);
  imgPreview = on(pnlPreview, new QLabel, "imgPreview");
  imgPreview->move(pnlPreview->contentsRect().topLeft());
  // A skin higher than that room overlaps the window picture, and the bar has to lie on top.
  imgPreview->raise();

  auto* skins = new QGridLayout(tsSkins);
  skins->setContentsMargins(12, 12, 12, 12);
  skins->setVerticalSpacing(8);
  skins->addWidget(lstSkins, 0, 0, 1, 3, Qt::AlignLeft);
  skins->addWidget(PlainLabel("Minimum button width:", tsSkins, seButtonWidth), 1, 0);
  skins->addWidget(seButtonWidth, 1, 1);
  skins->setColumnStretch(2, 1);
  skins->addWidget(PlainLabel("Preview:", tsSkins), 2, 0, 1, 3);
  skins->addWidget(pnlPreview, 3, 0, 1, 3, Qt::AlignLeft);
  skins->setRowStretch(4, 1);

  // Accounts.
  lvAccounts = on(tsAccounts, new QTreeWidget, "lvAccounts");
  lvAccounts->setColumnCount(2);
  lvAccounts->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Host")});
  lvAccounts->setRootIsDecorated(false);
  lvAccounts->setItemsExpandable(false);
  lvAccounts->setUniformRowHeights(true);
  // A row's position is used as the index into Accounts, so the rows must keep the order of that
  // list.
  lvAccounts->setSortingEnabled(false);
  lvAccounts->setSelectionMode(QAbstractItemView::SingleSelection);
  lvAccounts->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvAccounts->setAllColumnsShowFocus(true);
  lvAccounts->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvAccounts->setIconSize(QSize(AccountImageSize, AccountImageSize));
  lvAccounts->header()->setSectionsClickable(false);
  lvAccounts->header()->setSectionsMovable(false);
  lvAccounts->header()->setSectionResizeMode(QHeaderView::Stretch);
  cmdAccAdd = button(tsAccounts, "cmdAccAdd", "&Add");
  cmdAccEdit = button(tsAccounts, "cmdAccEdit", "&Edit");
  cmdAccRemove = button(tsAccounts, "cmdAccRemove", "&Remove");

  auto* accounts = new QHBoxLayout(tsAccounts);
  accounts->setContentsMargins(12, 12, 12, 12);
  accounts->addWidget(lvAccounts, 1);
  auto* accountButtons = new QVBoxLayout;
  accountButtons->addWidget(cmdAccAdd);
  accountButtons->addWidget(cmdAccEdit);
  accountButtons->addWidget(cmdAccRemove);
  accountButtons->addStretch();
  accounts->addLayout(accountButtons);

  // Warnings.
  chkDelete = check(tsWarnings, "chkDelete", "Show confirmation before deleting messages...");
  chkMaxWarning = check(tsWarnings, "chkMaxWarning", "If &message exceeds");
  seMaxSize = spin(tsWarnings, "seMaxSize", MinKilobytes, MaxSizeKilobytes);
  seMaxLines = spin(tsWarnings, "seMaxLines", MinLines, MaxLines);
  // These fields are wider than the others because seMaxLines goes up to INT_MAX, which has ten
  // digits.
  for (QSpinBox* s : {seMaxSize, seMaxLines})
    s->setFixedWidth(QFontMetrics(font()).horizontalAdvance(QStringLiteral("00000000000")) + 28);
  chkMaxAsk = check(tsWarnings, "chkMaxAsk", "&Ask before downloading...");
  chkHTML = check(tsWarnings, "chkHTML", "&Ignore if message contains incomplete HTML or images");

  auto* warnings = new QGridLayout(tsWarnings);
  warnings->setContentsMargins(12, 12, 12, 12);
  warnings->setVerticalSpacing(8);
  warnings->setColumnStretch(2, 1);
  warnings->addWidget(chkDelete, 0, 0, 1, 3);
  warnings->addWidget(chkMaxWarning, 1, 0);
  warnings->addWidget(seMaxSize, 1, 1);
  warnings->addWidget(PlainLabel("kb...", tsWarnings, seMaxSize), 1, 2);
  auto* first = PlainLabel("Download only the first", tsWarnings, seMaxLines);
  first->setContentsMargins(20, 0, 0, 0);
  warnings->addWidget(first, 2, 0);
  warnings->addWidget(seMaxLines, 2, 1);
  warnings->addWidget(PlainLabel("lines...", tsWarnings, seMaxLines), 2, 2);
  auto* ask = new QHBoxLayout;
  ask->setContentsMargins(20, 0, 0, 0);
  ask->addWidget(chkMaxAsk);
  warnings->addLayout(ask, 3, 0, 1, 3);
  warnings->addWidget(chkHTML, 4, 0, 1, 3);
  warnings->setRowStretch(5, 1);

  cmdOK = Control<QPushButton>("cmdOK", QString::fromLatin1("&OK"));
  cmdApply = Control<QPushButton>("cmdApply", QString::fromLatin1("&Apply"));
  cmdCancel = Control<QPushButton>("cmdCancel", QString::fromLatin1("&Cancel"));
  for (QPushButton* b : {cmdOK, cmdApply, cmdCancel}) b->setAutoDefault(true);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdApply);
  buttons->addWidget(cmdCancel);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(8, 8, 8, 8);
  root->addWidget(pcOptions);
  root->addLayout(buttons);
  // Not resizable: the window keeps the size its contents ask for.
  root->setSizeConstraint(QLayout::SetFixedSize);

  OnCreate = [this](QObject* Sender) { FormCreate(Sender); };
  OnShow = [this](QObject* Sender) { FormShow(Sender); };
  OnKeyDown = [this](QObject* Sender, int& Key, TShiftState Shift) {
    FormKeyDown(Sender, Key, Shift);
  };
  Bind(cmdOK, &QPushButton::clicked, &TfrmOptions::cmdOKClick);
  // Apply runs the same handler as OK; cmdOKClick tells them apart by Sender and closes the window
  // for OK alone.
  Bind(cmdApply, &QPushButton::clicked, &TfrmOptions::cmdOKClick);
  Bind(cmdCancel, &QPushButton::clicked, &TfrmOptions::cmdCancelClick);
  // The toggled signal also comes when FormShow sets the box, so the dependent controls follow the
  // loaded setting. It is not sent when the box already has the state it is given.
  Bind(chkSound, &QCheckBox::toggled, &TfrmOptions::chkSoundClick);
  Bind(cmdSound, &QPushButton::clicked, &TfrmOptions::cmdSoundClick);
  Bind(cmdPreview, &QPushButton::clicked, &TfrmOptions::cmdPreviewClick);
  Bind(chkMaxWarning, &QCheckBox::toggled, &TfrmOptions::chkMaxWarningClick);
  // This signal comes for changes made by code as well as by the user, so code that must not
  // redraw the preview has to block the list's signals, as FormCreate does.
  Bind(lstSkins, &QListWidget::itemSelectionChanged, &TfrmOptions::lstSkinsClick);
  Bind(cmdAccAdd, &QPushButton::clicked, &TfrmOptions::cmdAccAddClick);
  Bind(cmdAccEdit, &QPushButton::clicked, &TfrmOptions::cmdAccEditClick);
  Bind(cmdAccRemove, &QPushButton::clicked, &TfrmOptions::cmdAccRemoveClick);
  Bind(lvAccounts, &QTreeWidget::itemDoubleClicked, &TfrmOptions::cmdAccEditClick);
  // Both Enter keys are mapped to VK_RETURN, the one code lvAccountsKeyDown tests for. That
  // handler sets the key to 0 when it has used it, so a changed value tells the watcher to keep
  // the key from the list.
  lvAccounts->installEventFilter(new TKeyWatcher(this, [this](QKeyEvent* event) {
    int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) key = VK_RETURN;
    const int before = key;
    Fire(lvAccounts, [&] { lvAccountsKeyDown(lvAccounts, key, event->modifiers()); });
    return key != before;
  }));
}

// Runs before the window is shown and sets what FormShow relies on: the width the preview is drawn
// to, the filled skin list and the highlight on the skin in use.
void TfrmOptions::FormCreate(QObject*) {
  FPreviewWidth = pnlPreview->contentsRect().width();
  FPreview = TBitmap();
  {
    // Filling the list highlights a name; the preview is drawn at showing.
    const QSignalBlocker quiet(lstSkins);
    lstSkins->clear();
    for (const std::string& name : SkinNames) lstSkins->addItem(ScreenText(name));
  }
  HighlightSkinQuietly(AppOptions.Skin);
  pcOptions->setCurrentWidget(tsGeneral);
}

void TfrmOptions::FormShow(QObject*) {
  if (QScreen* s = screen()) {
    // The frame's size is used, not the client's, because move() places the window's outer corner.
    const QSize outer = frameGeometry().size();
    move(s->availableGeometry().center() - QPoint(outer.width() / 2, outer.height() / 2));
  }
  // The selection was made in FormCreate with signals blocked, so the first preview has to be
  // asked for here.
  Fire(lstSkins, [this] { lstSkinsClick(lstSkins); });

  const TOptions& o = AppOptions;
  chkInterval->setChecked(o.IntervalCheck);
  ShowSpin(seMinutes, o.Interval);
  chkSound->setChecked(o.PlaySound);
  SetSoundFile(o.SoundFile);
  chkScroll->setChecked(o.Scroll);
  // The setting is in milliseconds and the field in whole seconds: 2500 is shown as 2 and would be
  // stored as 2000. Anything below 1000 is shown as 1, the field's minimum.
  ShowSpin(seScroll, o.ScrollDelay / 1000);
  tbScrollSpeed->setValue(ScrollSpeedPosition(o.ScrollSpeed));
  chkAutoHide->setChecked(o.AutoHide);
  ShowSpin(seButtonWidth, o.ButtonWidth);
  chkDelete->setChecked(o.DeleteConfirm);
  chkMaxWarning->setChecked(o.MaxWarning);
  ShowSpin(seMaxSize, KilobytesOfMaxSize(o.MaxSize));
  ShowSpin(seMaxLines, o.MaxLines);
  chkMaxAsk->setChecked(o.MaxAsk);
  chkHTML->setChecked(o.ViewHTMLImages);

  FillAccounts();
}

void TfrmOptions::FormKeyDown(QObject*, int& Key, TShiftState) {
  ClickOkOrCancel(Key, cmdOK, cmdCancel);
}

// Serves OK and Apply. The fields go into AppOptions first, because the calls on the bar below
// take their values from there. The skin comes after that and SaveOptions last, since ApplySkin
// changes AppOptions.Skin and the saved settings must include it.
void TfrmOptions::cmdOKClick(QObject* Sender) {
  TOptions& o = AppOptions;
  o.Interval = SpinValue(seMinutes);
  o.IntervalCheck = chkInterval->isChecked();
  o.PlaySound = chkSound->isChecked();
  o.SoundFile = FSoundFile;
  o.ButtonWidth = SpinValue(seButtonWidth);
  o.ScrollDelay = SpinValue(seScroll) * 1000;
  o.ScrollSpeed = ScrollSpeedOfPosition(tbScrollSpeed->value());
  o.Scroll = chkScroll->isChecked();
  o.MaxWarning = chkMaxWarning->isChecked();
  o.MaxSize = MaxSizeOfKilobytes(SpinValue(seMaxSize));
  o.MaxLines = SpinValue(seMaxLines);
  o.MaxAsk = chkMaxAsk->isChecked();
  o.DeleteConfirm = chkDelete->isChecked();
  o.ViewHTMLImages = chkHTML->isChecked();
  o.AutoHide = chkAutoHide->isChecked();

  if (frmMain) {
    frmMain->ApplySizeLimit();
    // Minutes to milliseconds; the field's limit of 60 gives at most 3600000, which fits in an
    // int.
    frmMain->tmrCheck->SetInterval(o.Interval * 60000);
    frmMain->tmrCheck->SetEnabled(o.IntervalCheck);
    frmMain->tmrScrollDelay->SetInterval(o.ScrollDelay);
    frmMain->tmrScroll->SetInterval(o.ScrollSpeed);
    frmMain->SetAutoHide(o.AutoHide);
    // Setting the edge again docks the bar anew, which ends its hiding.
    if (!o.AutoHide) frmMain->SetEdge(frmMain->Edge());
  }

  bool skinApplied = true;
  std::string skin;
  // With no skin highlighted, or the current one, there is nothing to switch, and skinApplied
  // stays true so that OK can close the window.
  if (HighlightedSkin(skin) && skin != o.Skin) skinApplied = ApplySkin(skin);

  if (frmMain) frmMain->Repaint();
  SaveOptions();
  // A skin that failed to load keeps the window open even for OK, so that another can be chosen.
  // The other options have been stored by then.
  if (Sender == cmdOK && skinApplied) SetModalResult(mrOk);
}

// Loads the named skin into the shared SkinData and returns whether the bar now wears it. It fails
// when there is no SkinData, when ReplaceSkin returns false or when it throws a std::exception;
// the message appears just for the exception. AppOptions.Skin changes on success alone, so it
// keeps naming the skin in use.
bool TfrmOptions::ApplySkin(const std::string& Name) {
  bool loaded = false;
  try {
    loaded = SkinData && ReplaceSkin(*SkinData, Name);
  } catch (const std::exception& e) {
    MessageBox(this, "The skin \"" + Name + "\" could not be loaded:\r\n\r\n" + e.what(), "Error",
               MB_OK | MB_ICONERROR);
  }
  if (!loaded) {
    // The list shows the skin the bar still wears.
    HighlightSkin(AppOptions.Skin);
    return false;
  }
  AppOptions.Skin = Name;
  // Skins differ in height, so the docked bar has to take the new skin's BarHeight.
  if (frmMain) frmMain->SetDockSize(SkinData->BarHeight);
  return true;
}

// Drops what is in the fields, but does not take back what Apply has already stored or changes
// made to the accounts.
void TfrmOptions::cmdCancelClick(QObject*) {
  SetModalResult(mrCancel);
}

// Follows the box with the field and the browse button; cmdPreview is left as it is.
void TfrmOptions::chkSoundClick(QObject*) {
  const bool on = chkSound->isChecked();
  SetFieldColor(txtSound, on ? clWindow : clBtnFace);
  txtSound->setEnabled(on);
  cmdSound->setEnabled(on);
}

void TfrmOptions::cmdSoundClick(QObject*) {
  const std::string path = Desktop().GetOpenFileName(this, "Open", FSoundFile, "WAV files (*.wav)");
  // An empty path means that no file was chosen, and the current one stays.
  if (!path.empty()) SetSoundFile(path);
}

void TfrmOptions::cmdPreviewClick(QObject*) {
  Desktop().PlaySound(FSoundFile);
}

// Sets the path and the name shown for it together. Changes should go through here, because
// cmdOKClick stores FSoundFile and not the field's text.
void TfrmOptions::SetSoundFile(const std::string& Path) {
  FSoundFile = Path;
  txtSound->setText(FileNameText(Path));
}

void TfrmOptions::chkMaxWarningClick(QObject*) {
  const bool on = chkMaxWarning->isChecked();
  for (QSpinBox* field : {seMaxSize, seMaxLines}) {
    field->setEnabled(on);
    SetFieldColor(field, on ? clWindow : clBtnFace);
  }
  chkMaxAsk->setEnabled(on);
}

// Draws the preview straight from the highlighted skin's folder, without touching the SkinData the
// bar uses, so that a skin can be looked at before it is applied. With nothing highlighted the
// last picture stays. A border missing from skin.ini takes the default given in its call.
void TfrmOptions::lstSkinsClick(QObject*) {
  std::string name;
  if (!HighlightedSkin(name)) return;
  const std::string dir = AppPath + "/Skins/" + name + "/";
  const TIniFile ini(dir + "skin.ini");
  TPreviewBorders borders;
  borders.Left = ini.ReadInteger("Button", "Border.Left", 12);
  borders.Right = ini.ReadInteger("Button", "Border.Right", 12);
  borders.Top = ini.ReadInteger("Button", "Border.Top", 5);
  borders.Bottom = ini.ReadInteger("Button", "Border.Bottom", 8);
  TBitmap menuButton, button;
  // Either failing leaves the last picture.
  menuButton.LoadFromFile(dir + "menubutton.bmp");
  button.LoadFromFile(dir + "button.bmp");
  DrawSkinPreview(FPreview.Image, FPreviewWidth, menuButton.Image, button.Image, borders,
                  QGuiApplication::font(), ColorToQColor(clWindowText, palette()));
  imgPreview->setPixmap(QPixmap::fromImage(FPreview.Image));
  // The label is not in a layout, so it has to be fitted to the new picture by hand; skins have
  // different heights.
  imgPreview->resize(FPreview.Image.size());
}

void TfrmOptions::FillAccounts() {
  lvAccounts->clear();
  ilsAccounts.clear();
  for (std::size_t i = 0; i < Accounts.size(); ++i) {
    // The row and its image slot must both exist before SetAccountRow, which writes to them by
    // index.
    lvAccounts->addTopLevelItem(new QTreeWidgetItem);
    ilsAccounts.push_back(QImage());
    SetAccountRow(static_cast<int>(i));
  }
}

// Rewrites one row from its account. Index must be valid in Accounts, in ilsAccounts and among the
// rows; it is not checked here.
void TfrmOptions::SetAccountRow(int Index) {
  const TAccount& account = Accounts[static_cast<std::size_t>(Index)];
  QTreeWidgetItem* row = lvAccounts->topLevelItem(Index);
  ilsAccounts[static_cast<std::size_t>(Index)] =
      AccountColorImage(static_cast<TColor>(account.Color));
  row->setText(0, ScreenText(account.AccountName));
  row->setText(1, ScreenText(account.POPHost));
  row->setIcon(0, QIcon(QPixmap::fromImage(ilsAccounts[static_cast<std::size_t>(Index)])));
}

int TfrmOptions::HighlightedAccount() const {
  QTreeWidgetItem* row = lvAccounts->currentItem();
  // A row can remain the current one after its selection has been removed, so both are tested. The
  // index is also checked against Accounts, which may have become shorter than the list of rows.
  if (!row || !row->isSelected()) return -1;
  const int index = lvAccounts->indexOfTopLevelItem(row);
  return index >= 0 && index < static_cast<int>(Accounts.size()) ? index : -1;
}

// Gives the selected skin's name; Name is left untouched when the result is false. The rows were
// filled from SkinNames in order, so the row number is the index there.
bool TfrmOptions::HighlightedSkin(std::string& Name) const {
  const int row = lstSkins->currentRow();
  if (row < 0 || row >= static_cast<int>(SkinNames.size()) || !lstSkins->item(row)->isSelected())
    return false;
  Name = SkinNames[static_cast<std::size_t>(row)];
  return true;
}

void TfrmOptions::HighlightSkin(const std::string& Name) {
  const auto found = std::find(SkinNames.begin(), SkinNames.end(), Name);
  if (found == SkinNames.end()) {
    // The current row may remain after this, which is why HighlightedSkin tests the selection as
    // well.
    lstSkins->clearSelection();
    return;
  }
  lstSkins->setCurrentRow(static_cast<int>(found - SkinNames.begin()));
}

// For use where the highlight should change without lstSkinsClick drawing the preview.
void TfrmOptions::HighlightSkinQuietly(const std::string& Name) {
  const QSignalBlocker quiet(lstSkins);
  HighlightSkin(Name);
}

void TfrmOptions::cmdAccAddClick(QObject*) {
  auto dlg = NewForm<TfrmAccount>(this);
  dlg->SetColor(clNone);
  if (dlg->ShowModal() != mrOk) return;
  TAccount account;
  dlg->GetAccount(account);
  // The count before the call shows, if AddAccount throws, whether the account got into the list
  // all the same.
  const std::size_t before = Accounts.size();
  try {
    AddAccount(account, true);
  } catch (...) {
    // An account whose section could not be written is in the list all the
    // same; the rows and menus show it.
    if (Accounts.size() != before) {
      FillAccounts();
      if (frmMain) frmMain->BuildAccountMenus();
    }
    throw;
  }
  if (frmMain) frmMain->BuildAccountMenus();
  // One account more than rows means that just the new one is missing: with 3 rows and 4 accounts,
  // row 3 is appended. Any other difference means Accounts also changed while the dialog was open,
  // and the rows are built anew.
  if (lvAccounts->topLevelItemCount() + 1 == static_cast<int>(Accounts.size())) {
    lvAccounts->addTopLevelItem(new QTreeWidgetItem);
    ilsAccounts.push_back(QImage());
    SetAccountRow(static_cast<int>(Accounts.size()) - 1);
  } else {
    FillAccounts();
  }
  if (frmMain) frmMain->update();
}

void TfrmOptions::cmdAccEditClick(QObject*) {
  const int index = HighlightedAccount();
  if (index < 0) return;
  // A copy of the name, not a reference: Accounts can change while the dialog is open, and a
  // reference into it could then be left dangling.
  const std::string name = Accounts[static_cast<std::size_t>(index)].AccountName;
  auto dlg = NewForm<TfrmAccount>(this);
  dlg->SetAccount(Accounts[static_cast<std::size_t>(index)]);
  if (dlg->ShowModal() != mrOk) return;
  // Other windows' events ran in the dialog's loop: find the account again.
  const int now = AccountIndexOf(name);
  if (now < 0) return;
  dlg->GetAccount(Accounts[static_cast<std::size_t>(now)]);
  if (frmMain) frmMain->BuildAccountMenus();
  // With equal counts it is enough to rewrite the edited row; otherwise accounts came or went
  // during the dialog and the positions no longer match.
  if (lvAccounts->topLevelItemCount() == static_cast<int>(Accounts.size()))
    SetAccountRow(now);
  else
    FillAccounts();
  // Saved after the rows and menus are updated, so they already agree with Accounts if the writing
  // raises an error.
  SaveAccount(now);
  if (frmMain) frmMain->update();
}

void TfrmOptions::cmdAccRemoveClick(QObject*) {
  const int highlighted = HighlightedAccount();
  if (highlighted < 0) return;
  const std::string name = Accounts[static_cast<std::size_t>(highlighted)].AccountName;
  if (MessageBox(this, "Are you sure you want to remove the account'" + name + "'?",
                 "Remove Account", MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  // The question lets other events run, so the account is looked up again by name; if it has gone
  // in the meantime, nothing is deleted.
  const int index = AccountIndexOf(name);
  if (index < 0) return;
  DeleteAccount(index);
  if (lvAccounts->topLevelItemCount() == static_cast<int>(Accounts.size()) + 1) {
    // takeTopLevelItem hands the row over to the caller, so it has to be deleted here. Its image
    // is erased with it, which keeps the later rows and images at matching positions.
    delete lvAccounts->takeTopLevelItem(index);
    ilsAccounts.erase(ilsAccounts.begin() + index);
  } else {
    FillAccounts();
  }
  // The bar's calls below get the position the account had before DeleteAccount, and the menus are
  // rebuilt last, from the shortened list.
  if (!frmMain) return;
  // The queue first: its tasks are renumbered before the items are.
  frmMain->AccountRemoved(index);
  frmMain->DeleteAccountItems(index);
  frmMain->BuildAccountMenus();
}

// Enter edits and Delete removes the highlighted account by clicking the buttons, so keys and
// mouse take the same path. Key is cleared before the click and tells the key watcher that the key
// has been used.
void TfrmOptions::lvAccountsKeyDown(QObject*, int& Key, TShiftState) {
  if (Key == VK_RETURN) {
    Key = 0;
    cmdAccEdit->click();
  } else if (Key == Qt::Key_Delete) {
    Key = 0;
    cmdAccRemove->click();
  }
}
