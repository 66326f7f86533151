/*
 * Builds the tasks window at a fixed size and runs its two moving parts, a looping animation and a
 * progress bar. The constructor creates the controls, opens the message handle and stores the
 * form's event handlers; the animation starts only when OnCreate runs. Byte counts then arrive as
 * messages on Handle and set the bar's range and position. The two lists are prepared here without
 * rows, and both buttons clear errors through frmMain, so the window keeps no error data of its
 * own.
 */
#include "windows/FTasks.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>

#include "bar/FMain.h"
#include "mail/UPOP3.h"
#include "resources/TasksArt.h"

// The constructor does not set this; the destructor resets it.
TfrmTasks* frmTasks = nullptr;

// --- Animation control ---------------------------------------------------------

TAnimate::TAnimate(QWidget* parent) : QWidget(parent) {
  FTimer.setInterval(FrameTime);
  connect(&FTimer, &QTimer::timeout, this, [this] { Step(); });
}

// Shows frame 0 without starting the timer. The range and play state of an earlier Play are kept,
// so FormCreate calls Close first.
void TAnimate::Open() {
  FFrames = ResName == "TASKS" ? DrawTasksAnimation() : std::vector<QImage>();
  FFrame = 0;
  update();
}

// Stops before dropping the frames, so no tick steps through an empty list. FFrame keeps its
// number, and the bounds check in paintEvent then draws nothing.
void TAnimate::Close() {
  Stop();
  FFrames.clear();
  update();
}

// The empty check comes first because the last index would otherwise be -1, an invalid upper bound
// for clamp. The end is clamped against the start, so the range never runs backwards: with 46
// frames, Play(50, 10, 1) plays just frame 45.
void TAnimate::Play(int FromFrame, int ToFrame, int Count) {
  if (FFrames.empty()) return;
  const int last = static_cast<int>(FFrames.size()) - 1;
  FFrom = std::clamp(FromFrame, 0, last);
  FTo = std::clamp(ToFrame, FFrom, last);
  FRepeats = Count;
  FPlayed = 0;
  FFrame = FFrom;
  FActive = true;
  // While hidden, only FActive records the request; showEvent starts the timer later.
  if (isVisible()) FTimer.start();
  update();
}

void TAnimate::Stop() {
  FActive = false;
  FTimer.stop();
}

// Play(0, 2, 2) shows 0, 1, 2, 0, 1, 2 and then stops, leaving frame 2 on view. With FRepeats 0
// the second test ends early, so FPlayed is not counted up in an endless loop and cannot overflow.
void TAnimate::Step() {
  if (FFrame < FTo) {
    ++FFrame;
  } else if (FRepeats == 0 || ++FPlayed < FRepeats) {
    FFrame = FFrom;
  } else {
    Stop();
  }
  update();
}

// Frames advance only while someone can see them.
void TAnimate::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (FActive) FTimer.start();
}

// FActive stays set, so showing the widget again resumes from the same frame.
void TAnimate::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  FTimer.stop();
}

void TAnimate::paintEvent(QPaintEvent*) {
  if (FFrame < 0 || FFrame >= static_cast<int>(FFrames.size())) return;
  QPainter painter(this);
  painter.drawImage(0, 0, FFrames[FFrame]);
}

// --- Tasks window --------------------------------------------------------------

namespace {

// Sorting is off, so rows stay in the order they are put in; the task list needs this because row
// 0 stands for the running task.
QTreeWidget* MakeList(QWidget* page, const char* name, const QStringList& columns) {
  auto* list = new QTreeWidget(page);
  list->setObjectName(QString::fromLatin1(name));
  list->setColumnCount(static_cast<int>(columns.size()));
  list->setHeaderLabels(columns);
  list->setRootIsDecorated(false);
  list->setItemsExpandable(false);
  list->setUniformRowHeights(true);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setSortingEnabled(false);
  list->setIconSize(QSize(16, 16));
  list->header()->setSectionsClickable(false);
  list->header()->setSectionsMovable(false);
  return list;
}

// Rows of several lines: the style wraps a text only within the item's
// rectangle, and the tree asks for a row's height without giving it one, so
// the column's width is put in here.
class TWrappingDelegate : public QStyledItemDelegate {
 public:
  explicit TWrappingDelegate(QTreeView* View) : QStyledItemDelegate(View), FView(View) {}
  // The width is read at each measurement and so follows column resizes. The height of 1 is only a
  // placeholder.
  QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    QStyleOptionViewItem option(Option);
    option.rect = QRect(0, 0, FView->columnWidth(Index.column()), 1);
    return QStyledItemDelegate::sizeHint(option, Index);
  }

 private:
  QTreeView* FView;
};

}  // namespace

TfrmTasks::TfrmTasks() : TForm("frmTasks") {
  // A dialog border: a title and a close box, nothing to minimise or size.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint |
                 Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  SetCaption("Norvane - Current Tasks");
  QFont formFont = font();
  formFont.setPixelSize(11);
  setFont(formFont);
  // Must precede the move below, which subtracts half of this size to centre the window. The
  // positions further down are absolute and assume these measures.
  setFixedSize(394, 340);
  // Placed at the centre of the desktop.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());

  ilsTasks = {QIcon(QPixmap::fromImage(DrawRunningTaskImage())),
              QIcon(QPixmap::fromImage(DrawErrorImage()))};
  // As large as the lists' icon size, so a row without a picture indents its text like the others.
  QPixmap blank(16, 16);
  blank.fill(Qt::transparent);
  FNoImage = QIcon(blank);

  pnlTop = Control<QFrame>("pnlTop");
  pnlTop->setGeometry(0, 0, 394, 49);
  // Without this a child widget would not paint the white set in its palette.
  pnlTop->setAutoFillBackground(true);
  QPalette white = pnlTop->palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::WindowText, Qt::black);
  pnlTop->setPalette(white);
  lblTasks = new QLabel(pnlTop);
  lblTasks->setObjectName(QStringLiteral("lblTasks"));
  lblTasks->setTextFormat(Qt::PlainText);
  lblTasks->setText(QStringLiteral("Please wait while Norvane performs the following tasks:"));
  lblTasks->setWordWrap(true);
  lblTasks->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The width is 262, so the text ends at 274, 8 pixels before the animation starts at 282.
  lblTasks->setGeometry(12, 6, 394 - 12 - 104 - 16, 37);
  aniMail = new TAnimate(pnlTop);
  aniMail->setObjectName(QStringLiteral("aniMail"));
  aniMail->setGeometry(394 - 104 - 8, (49 - 34) / 2, 104, 34);

  shpTopLine = Control<QFrame>("shpTopLine");
  shpTopLine->setGeometry(0, 49, 394, 1);
  shpTopLine->setAutoFillBackground(true);
  QPalette line = shpTopLine->palette();
  line.setColor(QPalette::Window, QColor(0xa0, 0xa0, 0xa0));
  shpTopLine->setPalette(line);

  pcTasks = Control<QTabWidget>("pcTasks");
  pcTasks->setGeometry(8, 58, 378, 200);
  tsTasks = new QWidget();
  tsTasks->setObjectName(QStringLiteral("tsTasks"));
  tsErrors = new QWidget();
  tsErrors->setObjectName(QStringLiteral("tsErrors"));
  pcTasks->addTab(tsTasks, QStringLiteral("Tasks"));
  pcTasks->addTab(tsErrors, QStringLiteral("Errors"));
  pcTasks->setCurrentIndex(0);
  lvTasks = MakeList(tsTasks, "lvTasks", {QStringLiteral("Task")});
  lvTasks->header()->setStretchLastSection(true);
  lvErrors =
      MakeList(tsErrors, "lvErrors", {QStringLiteral("Error description"), QStringLiteral("Time")});
  // Column 0 takes the spare width instead, which keeps the time column at 100 pixels.
  lvErrors->header()->setStretchLastSection(false);
  lvErrors->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  lvErrors->header()->setSectionResizeMode(1, QHeaderView::Fixed);
  lvErrors->header()->resizeSection(1, 100);
  // An error says what failed and why, more than one line of the narrow
  // column holds: a row grows to show all of it.
  lvErrors->setUniformRowHeights(false);
  lvErrors->setWordWrap(true);
  lvErrors->setTextElideMode(Qt::ElideNone);
  // The view does not take ownership of a delegate; passing the list as its parent gets it freed.
  lvErrors->setItemDelegate(new TWrappingDelegate(lvErrors));
  // Rows take their heights from the column's width, which the window's
  // layout settles only later.
  connect(lvErrors->header(), &QHeaderView::sectionResized, lvErrors,
          [list = lvErrors](int Section) {
            if (Section == 0) list->doItemsLayout();
          });
  for (auto [pageWidget, list] : {std::pair<QWidget*, QTreeWidget*>{tsTasks, lvTasks},
                                  std::pair<QWidget*, QTreeWidget*>{tsErrors, lvErrors}}) {
    auto* fill = new QVBoxLayout(pageWidget);
    fill->setContentsMargins(4, 4, 4, 4);
    fill->addWidget(list);
  }

  lblStatus = Control<QLabel>("lblStatus");
  lblStatus->setTextFormat(Qt::PlainText);
  lblStatus->setGeometry(8, 264, 378, 16);
  pbProgress = Control<QProgressBar>("pbProgress");
  pbProgress->setGeometry(8, 282, 378, 16);
  // A starting range only; the first accepted progress message replaces it with the message's size
  // in bytes.
  pbProgress->setRange(0, 100);
  pbProgress->setValue(0);
  pbProgress->setTextVisible(false);

  cmdClear = Control<QPushButton>("cmdClear");
  cmdClear->setText(QStringLiteral("Clear &errors"));
  cmdClear->setGeometry(394 - 8 - 90 - 8 - 90, 307, 90, 25);
  cmdClose = Control<QPushButton>("cmdClose");
  cmdClose->setText(QStringLiteral("&Close"));
  cmdClose->setGeometry(394 - 8 - 90, 307, 90, 25);
  // Enter presses the focused button; elsewhere Enter and Esc reach the form,
  // which presses Close.
  cmdClose->setDefault(true);
  cmdClose->setAutoDefault(true);
  cmdClear->setAutoDefault(true);
  Bind(cmdClose, &QPushButton::clicked, &TfrmTasks::cmdCloseClick);
  Bind(cmdClear, &QPushButton::clicked, &TfrmTasks::cmdClearClick);

  // The callback captures this window, so the destructor has to release the handle.
  Handle = AllocateHWnd([this](TMessage& Message) {
    if (Message.Msg == WM_TASKPROGRESS) Fire(this, [&] { WMTaskProgress(Message); });
  });

  OnCreate = [this](QObject* Sender) { FormCreate(Sender); };
  OnKeyDown = [this](QObject* Sender, int& Key, TShiftState Shift) {
    FormKeyDown(Sender, Key, Shift);
  };
}

// The handle goes first, while the controls its callback uses still exist. The global is cleared
// only if it names this very window.
TfrmTasks::~TfrmTasks() {
  DeallocateHWnd(Handle);
  if (frmTasks == this) frmTasks = nullptr;
}

void TfrmTasks::SetRowImage(QTreeWidgetItem* Row, int Image) {
  if (!Row) return;
  Row->setIcon(
      0, Image >= 0 && Image < static_cast<int>(ilsTasks.size()) ? ilsTasks[Image] : FNoImage);
}

// The order matters: Open reads ResName, and Play does nothing until frames are loaded. One pass
// of 46 frames at 66 ms lasts about 3 seconds.
void TfrmTasks::FormCreate(QObject*) {
  aniMail->Close();
  aniMail->ResName = "TASKS";
  aniMail->Open();
  aniMail->Play(0, 45, 0);
}

// Only hides the window, so it can be shown again with its controls intact.
void TfrmTasks::cmdCloseClick(QObject*) {
  if (frmMain) frmMain->ClearErrors();
  hide();
}

void TfrmTasks::cmdClearClick(QObject*) {
  if (frmMain) frmMain->ClearErrors();
}

// Goes through the button, so the keys take the same path as a mouse click.
void TfrmTasks::FormKeyDown(QObject*, int& Key, TShiftState) {
  if (Key == VK_ESCAPE || Key == VK_RETURN) cmdClose->click();
}

void TfrmTasks::WMTaskProgress(TMessage& Message) {
  if (Message.LParam < 0) return;
  // QProgressBar counts in int, so a larger size is capped at INT_MAX.
  const int size = static_cast<int>(std::min<LPARAM>(Message.LParam, INT_MAX));
  const std::int64_t received = static_cast<std::int64_t>(Message.WParam);
  // A size of 0 would turn the bar into a busy indicator.
  pbProgress->setRange(0, std::max(size, 1));
  // Clamped because QProgressBar ignores a value outside its range: 6000 bytes of a 5000 byte
  // message show a full bar. Size 0 gives range 0 to 1 with value 0, an empty bar.
  pbProgress->setValue(static_cast<int>(std::clamp<std::int64_t>(received, 0, size)));
}
