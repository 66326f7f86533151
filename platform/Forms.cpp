/*
 * Carries Qt window, mouse, key and timer events to the handlers the program has bound, and keeps
 * cursors by number. Form events reach their handlers through Fire, which sends an escaping
 * std::exception by way of ReportException to ReportToSink; timers go there directly. A modal form
 * runs a nested event loop that SetModalResult ends, while a non-modal close is passed to the
 * sink. Sink and cursor table are shared by all forms, without a lock.
 */
#include "platform/Forms.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimerEvent>

#include <cstdio>
#include <map>

namespace {

TFormsSink* formsSink = nullptr;

void ReportToSink(QObject* sender, const std::exception& e) {
  if (formsSink) {
    formsSink->HandleException(sender, e);
    return;
  }
  // No application to show it: the cause must still reach the log.
  std::fprintf(stderr, "Unhandled exception in an event handler: %s\n", e.what());
}

}  // namespace

TFormsSink* SetFormsSink(TFormsSink* sink) {
  TFormsSink* previous = formsSink;
  formsSink = sink;
  return previous;
}

QString ScreenText(std::string_view bytes) {
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string FromScreenText(const QString& text) {
  return text.toLatin1().toStdString();
}

QString FileNameText(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

TForm::TForm(const char* name, QWidget* owner) : QWidget(owner, Qt::Window) {
  setObjectName(QString::fromLatin1(name));
}

// The flag is set before the handler runs, so a second call, even one from inside the handler or
// after it threw, does nothing.
void TForm::DoCreate() {
  if (FCreated) return;
  FCreated = true;
  Fire(this, OnCreate, this);
}

void TForm::DoDestroy() {
  if (FDestroyed) return;
  FDestroyed = true;
  Fire(this, OnDestroy, this);
}

std::string TForm::Caption() const {
  return FromScreenText(windowTitle());
}

void TForm::SetCaption(const std::string& caption) {
  setWindowTitle(ScreenText(caption));
}

void TForm::SetClientHeight(int height) {
  resize(width(), height);
}

void TForm::ReportException(QObject* sender, const std::exception& e) {
  ReportToSink(sender, e);
}

// Spontaneous events come from the window system, as when the user minimises or restores the
// window; only a show made by the program runs OnShow.
void TForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!event->spontaneous()) Fire(this, OnShow, this);
}

void TForm::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (!event->spontaneous()) Fire(this, OnHide, this);
}

int TForm::ShowModal() {
  QEventLoop loop;
  FModalResult = mrNone;
  FModalLoop = &loop;
  // Modality is set while the window is still hidden, since a change has no effect on a visible
  // one.
  setWindowModality(Qt::ApplicationModal);
  show();
  // An OnShow handler may already have set a result during show(). Its quit() met a loop that was
  // not running and had no effect, so exec() would then wait for a second result.
  if (FModalResult == mrNone) loop.exec(QEventLoop::DialogExec);
  FModalLoop = nullptr;
  hide();
  setWindowModality(Qt::NonModal);
  return FModalResult;
}

void TForm::SetModalResult(int result) {
  FModalResult = result;
  if (FModalLoop && result != mrNone) FModalLoop->quit();
}

void TForm::closeEvent(QCloseEvent* event) {
  Fire(this, OnClose, this);
  event->accept();
  // A result that OnClose has set is kept; otherwise closing counts as mrCancel. The return keeps
  // a modal close from reaching the sink's FormClosed.
  if (FModalLoop) {
    SetModalResult(FModalResult == mrNone ? mrCancel : FModalResult);
    return;
  }
  // Closing the main form ends the application, which the sink decides.
  if (formsSink) formsSink->FormClosed(this);
}

void TForm::paintEvent(QPaintEvent*) {
  if (!OnPaint) return;
  QPainter painter(this);
  FCanvas = &painter;
  Fire(this, OnPaint, this);
  // Fire catches a handler's std::exception, so this line is still reached and Canvas() does not
  // go on pointing at a destroyed painter.
  FCanvas = nullptr;
}

void TForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Fire(this, OnResize, this);
}

namespace {

TMouseButton ButtonOf(Qt::MouseButton button) {
  switch (button) {
    case Qt::RightButton:
      return TMouseButton::mbRight;
    case Qt::MiddleButton:
      return TMouseButton::mbMiddle;
    default:
      return TMouseButton::mbLeft;
  }
}

int KeyCodeOf(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Escape:
      return VK_ESCAPE;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return VK_RETURN;
    default:
      return qtKey;
  }
}

}  // namespace

void TForm::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  Fire(this, OnMouseMove, this, event->modifiers(), p.x(), p.y());
}

void TForm::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  Fire(this, OnMouseDown, this, ButtonOf(event->button()), event->modifiers(), p.x(), p.y());
}

void TForm::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  Fire(this, OnMouseUp, this, ButtonOf(event->button()), event->modifiers(), p.x(), p.y());
}

void TForm::keyPressEvent(QKeyEvent* event) {
  if (!OnKeyDown) return QWidget::keyPressEvent(event);
  int key = KeyCodeOf(event->key());
  Fire(this, OnKeyDown, this, key, event->modifiers());
}

TTimer::TTimer(QObject* owner) : QObject(owner) {
  Update();
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled == FEnabled) return;
  FEnabled = enabled;
  Update();
}

void TTimer::SetInterval(int interval) {
  if (interval == FInterval) return;
  FInterval = interval;
  Update();
}

// Id 0 means that no timer runs. A changed interval starts a fresh full period: going from 1000 to
// 200 ms after 900 ms fires 200 ms later, not at once.
void TTimer::Update() {
  if (FTimerId) killTimer(FTimerId);
  FTimerId = 0;
  if (FEnabled && FInterval > 0) FTimerId = startTimer(FInterval);
}

void TTimer::timerEvent(QTimerEvent* event) {
  if (event->timerId() != FTimerId || !OnTimer) return;
  try {
    OnTimer(this);
  } catch (const std::exception& e) {
    ReportToSink(this, e);
  }
}

namespace {

std::map<int, QCursor>& InstalledCursors() {
  static std::map<int, QCursor> cursors;
  return cursors;
}

}  // namespace

QCursor ScreenCursor(int id) {
  // Installed cursors are looked up first, so a program can replace a built-in number such as
  // crHandPoint; an unknown number gives the arrow.
  if (auto found = InstalledCursors().find(id); found != InstalledCursors().end())
    return found->second;
  switch (id) {
    case crHandPoint:
      return QCursor(Qt::PointingHandCursor);
    case crSizeAll:
      return QCursor(Qt::SizeAllCursor);
    case crSizeWE:
      return QCursor(Qt::SizeHorCursor);
    default:
      return QCursor(Qt::ArrowCursor);
  }
}

void SetScreenCursor(int id, const QCursor& cursor) {
  InstalledCursors()[id] = cursor;
}

void ResetScreenCursors() {
  InstalledCursors().clear();
}
