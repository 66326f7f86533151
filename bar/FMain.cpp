// The bar window: its form settings, life cycle, mouse input and the two
// scrolling timers.
#include "bar/FMain.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QMenu>
#include <QTabWidget>
#include <QTextDocument>
#include <QThread>
#include <QToolTip>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <exception>
#include <system_error>
#include <string>
#include <unordered_set>

#include "bar/MessageCache.h"
#include "bar/UPaint.h"
#include "bar/USkin.h"
#include "mail/UGlobal.h"
#include "platform/ForegroundWindow.h"
#include "platform/Log.h"
#include "windows/FMsgList.h"
#include "windows/FTasks.h"

TfrmMain* frmMain = nullptr;

std::function<std::unique_ptr<TNVThread>()> TfrmMain::WorkerFactory;
int TfrmMain::WorkerStopTimeoutMs = 10000;

namespace {

// Workers that did not end at shut-down. They are never freed: freeing waits
// for the thread, and the process must be able to end. Kept reachable here.
std::vector<TNVThread*>& AbandonedWorkers() {
  // Never destroyed either, so that they stay reachable to the very end.
  static auto* workers = new std::vector<TNVThread*>();
  return *workers;
}

// A tool tip that shows the hint's characters as they are: subjects and
// addresses come from strangers, and Qt would render text that looks like
// HTML as rich text.
QString PlainToolTip(const std::string& hint) {
  if (hint.empty()) return {};
  QString text = ScreenText(hint);
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

// The interval of the check timer: minutes as milliseconds, kept within what
// a timer takes. Zero or less stays so, and such a timer never fires.
int CheckIntervalMs(std::int32_t minutes) {
  const std::int64_t ms = static_cast<std::int64_t>(minutes) * 60000;
  return static_cast<int>(std::clamp<std::int64_t>(ms, INT_MIN, INT_MAX));
}

TAppBarEdge EdgeFromSettings(std::uint8_t edge) {
  // The settings file may hold any number; only top and bottom dock.
  if (edge == static_cast<std::uint8_t>(TAppBarEdge::abeTop)) return TAppBarEdge::abeTop;
  if (edge == static_cast<std::uint8_t>(TAppBarEdge::abeBottom)) return TAppBarEdge::abeBottom;
  return TAppBarEdge::abeFloat;
}

}  // namespace

TfrmMain::TfrmMain() : TAppBar("frmMain") {
  SetCaption("Norvane");
  setMinimumWidth(400);
  setAttribute(Qt::WA_AlwaysShowToolTips);
  setAttribute(Qt::WA_OpaquePaintEvent);
  QFont barFont = font();
  barFont.setPixelSize(11);
  setFont(barFont);

  tmrCheck = new TTimer(this);
  tmrCheck->setObjectName(QStringLiteral("tmrCheck"));
  tmrCheck->SetEnabled(false);
  tmrCheck->OnTimer = [this](QObject* Sender) { tmrCheckTimer(Sender); };
  tmrScrollDelay = new TTimer(this);
  tmrScrollDelay->setObjectName(QStringLiteral("tmrScrollDelay"));
  tmrScrollDelay->OnTimer = [this](QObject* Sender) { tmrScrollDelayTimer(Sender); };
  tmrScroll = new TTimer(this);
  tmrScroll->setObjectName(QStringLiteral("tmrScroll"));
  tmrScroll->SetEnabled(false);
  tmrScroll->OnTimer = [this](QObject* Sender) { tmrScrollTimer(Sender); };
  CreateMenus();
  CreatePriorityImages();

  Handle = AllocateHWnd([this](TMessage& Message) { WndProc(Message); });
  if (Application) {
    Application->OnMessage = [this](TAppMessage& Msg, bool& Handled) {
      appEventsMessage(Msg, Handled);
    };
    Application->OnException = [this](QObject* Sender, const std::exception& E) {
      appEventsException(Sender, E);
    };
  }

  OnCreate = [this](QObject* Sender) { FormCreate(Sender); };
  OnShow = [this](QObject* Sender) { FormShow(Sender); };
  OnResize = [this](QObject* Sender) { FormResize(Sender); };
  OnDestroy = [this](QObject* Sender) { FormDestroy(Sender); };
  // Qt's own paint events only show the last finished picture; FormPaint
  // runs whenever the bar's state changes.
  OnPaint = [this](QObject*) {
    if (QPainter* canvas = Canvas(); canvas && !FPresented.isNull())
      canvas->drawImage(0, 0, FPresented);
  };
  OnMouseMove = [this](QObject* Sender, TShiftState Shift, int X, int Y) {
    FormMouseMove(Sender, Shift, X, Y);
  };
  OnMouseDown = [this](QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y) {
    FormMouseDown(Sender, Button, Shift, X, Y);
  };
  OnMouseUp = [this](QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y) {
    FormMouseUp(Sender, Button, Shift, X, Y);
  };
  OnKeyDown = [this](QObject* Sender, int& Key, TShiftState Shift) {
    FormKeyDown(Sender, Key, Shift);
  };
  OnNcHitTest = [this](TWMNCHitTest& Message) { HandleNcHitTest(Message); };
  OnMouseLeave = [this](QObject* Sender) { HandleMouseLeave(Sender); };
}

TfrmMain::~TfrmMain() {
  StopWorker();
  DeallocateHWnd(Handle);
  if (Application) {
    Application->OnMessage = {};
    Application->OnException = {};
  }
  if (frmMain == this) frmMain = nullptr;
}

void TfrmMain::WndProc(TMessage& Message) {
  if (Message.Msg == WM_HOTKEY) Fire(this, [&] { HandleHotKey(Message); });
}

// --- Life cycle --------------------------------------------------------------

void TfrmMain::FormCreate(QObject*) {
  FListShown = false;
  if (Application) {
    Application->CreateForm(frmTasks);
  } else {
    frmTasks = new TfrmTasks();
    frmTasks->DoCreate();
  }
  TaskEntry = TAppBarTaskEntry::abtHide;
  Flags = abfAllowTop | abfAllowBottom | abfAllowFloat;
  const int barHeight = SkinData ? SkinData->BarHeight : 0;
  MinHorzDockSize = barHeight;
  MaxHorzDockSize = barHeight;
  SetClientHeight(barHeight);
  SetMinHeight(height());
  SetMaxHeight(height());
  SetAutoHide(AppOptions.AutoHide);
  tmrCheck->SetInterval(CheckIntervalMs(AppOptions.Interval));
  tmrCheck->SetEnabled(AppOptions.IntervalCheck);
  tmrCheckTimer(nullptr);

  FThread = WorkerFactory ? WorkerFactory() : std::make_unique<TNVThread>(30000);
  // The handlers run only while the bar still holds the worker.
  FWorkerBound = std::make_shared<bool>(true);
  const std::shared_ptr<bool> bound = FWorkerBound;
  FThread->OnGetTask = [this, bound](TNVThread* Sender, bool& HasTask) {
    if (*bound) ThreadGetTask(Sender, HasTask);
  };
  FThread->OnTaskResult = [this, bound](TNVThread* Sender, TNVLines* Lines,
                                        const std::string& Id, std::int32_t MsgNum) {
    if (*bound) ThreadMessage(Sender, Lines, Id, MsgNum);
  };
  FThread->OnError = [this, bound](TNVThread* Sender, std::int32_t Kind, const std::string& Text) {
    if (*bound) ThreadError(Sender, Kind, Text);
  };
  FThread->OnAskSize = [this, bound](TNVThread* Sender, std::int32_t Size, std::uint8_t& Answer) {
    if (*bound) ThreadAskSize(Sender, Size, Answer);
  };
  FThread->OnDone = [this, bound](TNVThread* Sender) {
    if (*bound) ThreadCheckDone(Sender);
  };
  FThread->OnStatus = [this, bound](TNVThread* Sender, const std::string& Text) {
    if (*bound) ThreadStatus(Sender, Text);
  };
  FThread->OnKnownMessage = [this, bound](TNVThread* Sender, const std::string& Id,
                                          std::int32_t MsgNum) {
    if (*bound) ThreadKnownMessage(Sender, Id, MsgNum);
  };
  FThread->ProgressWnd = frmTasks ? frmTasks->Handle : 0;
  ApplySizeLimit();
  FThread->Start();

  tmrScrollDelay->SetInterval(AppOptions.ScrollDelay);
  tmrScroll->SetInterval(AppOptions.ScrollSpeed);
  RegisterBarHotKey();
}

void TfrmMain::FormShow(QObject*) {
  // Only the first showing takes the edge and position from the settings.
  if (FShown) return;
  FShown = true;
  SetEdge(EdgeFromSettings(AppOptions.Edge));
  if (AppOptions.Left >= 0) SetLeft(AppOptions.Left);
  if (AppOptions.Top >= 0) SetTop(AppOptions.Top);
  if (AppOptions.Width >= 0) SetWidth(AppOptions.Width);
  Repaint();
}

void TfrmMain::FormResize(QObject*) {
  if (SkinData) SetClientHeight(SkinData->BarHeight);
  Repaint();
}

void TfrmMain::Repaint() {
  FormPaint(this);
}

void TfrmMain::FormPaint(QObject*) {
  try {
    PaintBar();
  } catch (...) {
    // The bar keeps its last picture. A failure that repeats on every paint
    // is logged once.
    static std::string last;
    std::string cause = DescribeException(std::current_exception());
    if (cause != last) LogLine("Painting the bar failed: " + cause);
    last = std::move(cause);
  }
  KeepScrollPosInRange();
  if (Hint != FToolTipHint) {
    FToolTipHint = Hint;
    setToolTip(PlainToolTip(Hint));
  }
}

void TfrmMain::PresentBarBuffer() {
  if (!BarBuffer) return;
  FPresented = BarBuffer->Image;
  QWidget::repaint();
}

void TfrmMain::KeepScrollPosInRange() {
  FScrollPos = std::clamp<std::int32_t>(FScrollPos, 0, static_cast<std::int32_t>(FItems.size()));
}

void TfrmMain::StopWorker() {
  if (!FThread) return;
  FThread->Cancel();
  FThread->Terminate();
  const auto start = std::chrono::steady_clock::now();
  bool marked = false;
  while (!FThread->Finished) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QThread::msleep(10);
    if (!marked && std::chrono::steady_clock::now() - start >=
                       std::chrono::milliseconds(WorkerStopTimeoutMs)) {
      FThread->MarkFinished();
      marked = true;
    }
  }
  if (!marked) {
    FThread.reset();
  } else {
    // It did not end in time: freeing it would wait for its thread for as
    // long as that takes. Its events from now on find no bar.
    *FWorkerBound = false;
    AbandonedWorkers().push_back(FThread.release());
  }
}

void TfrmMain::FormDestroy(QObject*) {
  StopWorker();
  AppOptions.Edge = static_cast<std::uint8_t>(Edge());
  if (Edge() == TAppBarEdge::abeFloat) {
    AppOptions.Top = Top();
    AppOptions.Left = Left();
    AppOptions.Width = Width();
  }
  if (!AppPath.empty()) PruneMessageCache(AppPath + "/cache", Accounts);
  ReleaseBarHotKey();
}

// --- Mouse ------------------------------------------------------------------

void TfrmMain::HandleNcHitTest(TWMNCHitTest& Message) {
  Stick = false;
  AppBarShow();
  const QPoint p = mapFromGlobal(QPoint(Message.XPos, Message.YPos));
  const int moveBar = SkinData ? SkinData->MoveBarWidth : 0;
  const int sizeBar = SkinData ? SkinData->SizeBarWidth : 0;
  if (p.x() < moveBar) {
    FHoverX = -1;
    FHoverY = -1;
    Message.Result = HTCAPTION;
    setCursor(ScreenCursor(crSizeAll));
  } else if (p.x() > ClientWidth() - sizeBar) {
    FHoverX = -1;
    FHoverY = -1;
    Message.Result = HTRIGHT;
    setCursor(ScreenCursor(crSizeWE));
  } else {
    Message.Result = HTCLIENT;
    unsetCursor();
  }
}

void TfrmMain::HandleMouseLeave(QObject*) {
  FHoverX = -1;
  FHoverY = -1;
  Repaint();
  tmrScrollDelay->SetEnabled(true);
}

void TfrmMain::FormMouseMove(QObject*, TShiftState, int X, int Y) {
  tmrScrollDelay->SetEnabled(false);
  tmrScroll->SetEnabled(false);
  FHoverX = X;
  FHoverY = Y;
  Repaint();
  if (Hint.empty()) {
    QToolTip::hideText();
  } else if (Hint != FLastHint) {
    QToolTip::showText(QCursor::pos(), PlainToolTip(Hint), this, {},
                       Application ? Application->HintHidePause : -1);
    FLastHint = Hint;
  }
}

void TfrmMain::FormMouseDown(QObject*, TMouseButton, TShiftState, int X, int Y) {
  // A press where no motion came first (a tap, a pointer put there by a
  // program) acts on what lies under it, not on where the mouse last moved.
  FHoverX = X;
  FHoverY = Y;
  FMouseDown = true;
  Repaint();
}

void TfrmMain::FormMouseUp(QObject*, TMouseButton Button, TShiftState, int, int) {
  if (!CursorOverBar()) {
    FHoverX = -1;
    FMouseDown = false;
    Repaint();
    return;
  }
  const bool left = Button == TMouseButton::mbLeft;
  const int count = static_cast<int>(FItems.size());
  switch (FHotSpot) {
    case hsMenuButton:
      mnuMain->exec(QPoint(Left(), Top() + height()));
      break;
    case hsError:
      if (left) ShowTasks(1);
      break;
    case hsLeftArrow:
      if (left)
        for (int i = std::min(FScrollPos, count) - 1; i >= 0; --i)
          if (!FItems[i].Read) {
            FScrollPos = i;
            break;
          }
      break;
    case hsRightArrow:
      if (left) FScrollPos = std::min(FScrollPos, count) + 1;
      break;
    case hsFirstArrow:
      if (left) FScrollPos = 0;
      break;
    case hsLastArrow:
      if (left) FScrollPos = count - 1;
      break;
    case hsDropdown:
      Stick = true;
      FListShown = !FListShown;
      if (FListShown)
        ShowMessageList();
      else
        CloseMessageList();
      Stick = false;
      break;
    default:
      if (FHotSpot < hsFirstItem) break;
      if (left) {
        DropdownClick();
      } else {
        raise();
        activateWindow();
        mnuButton->exec(QCursor::pos());
        PostMessage(Handle, WM_NULL, 0, 0);
      }
      break;
  }
  FMouseDown = false;
  Repaint();
}

// --- Auto-scroll --------------------------------------------------------------

void TfrmMain::tmrScrollDelayTimer(QObject*) {
  tmrScrollDelay->SetEnabled(false);
  if (!AppOptions.Scroll) return;
  tmrScroll->SetEnabled(true);
  tmrScrollTimer(tmrScroll);
}

void TfrmMain::tmrScrollTimer(QObject*) {
  if (FLastScrollPos == -1) FScrollPos = -1;
  FLastScrollPos = FScrollPos;
  FScrollPos = FScrollPos + 1;
  Repaint();
  if (FScrollPos == FLastScrollPos)
    FLastScrollPos = -1;
  else
    FLastScrollPos = FScrollPos;
}

// --- The message list ----------------------------------------------------------

void TfrmMain::ShowMessageList() {
  if (frmMsgList) ShowInFront(frmMsgList);
}

void TfrmMain::CloseMessageList() {
  if (frmMsgList) frmMsgList->close();
}
