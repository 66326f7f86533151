// Forms: the windows of the program. Each window is a class derived from
// TForm, named as the program names it (TfrmMain, TfrmRead...). Its
// constructor builds its controls, each a member pointer with the control's
// name as object name, then binds the form's and the controls' events to the
// form's handler methods. Handlers run through Fire(), which hands an
// exception escaping a handler to the forms' sink (the application object,
// TApplication::HandleException), so no exception crosses the window loop.
#pragma once

#include <QCursor>
#include <QObject>
#include <QPainter>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

// Text from the program's byte strings for the screen: every byte is one
// Latin-1 character, so nothing is lost or rejected.
QString ScreenText(std::string_view bytes);
std::string FromScreenText(const QString& text);
// A file's path for the screen, decoded as the system names files (UTF-8
// here); only to show it: the path itself stays the bytes the caller has.
QString FileNameText(const std::string& path);

enum class TMouseButton { mbLeft, mbRight, mbMiddle };
using TShiftState = Qt::KeyboardModifiers;

// Key codes the handlers compare with; letters and digits are their
// upper-case character codes.
enum : int { VK_RETURN = 13, VK_ESCAPE = 27 };

// What ShowModal returns: the button that closed the dialog.
enum : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

class QEventLoop;
class TForm;

// Where the forms send what they do not handle themselves. The application
// object (platform/Application.h) installs itself for its lifetime, so this
// unit needs nothing of it. Without a sink an escaped exception is written to
// stderr and closing a form ends nothing.
class TFormsSink {
 public:
  virtual ~TFormsSink() = default;
  // An exception that escaped an event handler of a form, a control or a
  // timer; Sender is the handler's source.
  virtual void HandleException(QObject* Sender, const std::exception& E) = 0;
  // A form that was not running modal has been closed.
  virtual void FormClosed(TForm* Form) = 0;
};

// Installs the sink (nullptr: none; not owned); returns the one it replaces.
// Call in the window thread.
TFormsSink* SetFormsSink(TFormsSink* sink);

class TForm : public QWidget {
  Q_OBJECT

 public:
  // A top-level window named `name`; owner, when given, is the window it
  // stays above.
  explicit TForm(const char* name, QWidget* owner = nullptr);

  // Form events, each called with the form as Sender.
  std::function<void(QObject* Sender)> OnCreate;
  std::function<void(QObject* Sender)> OnShow;
  std::function<void(QObject* Sender)> OnHide;
  std::function<void(QObject* Sender)> OnClose;
  std::function<void(QObject* Sender)> OnDestroy;
  std::function<void(QObject* Sender)> OnPaint;
  std::function<void(QObject* Sender)> OnResize;
  std::function<void(QObject* Sender, TShiftState Shift, int X, int Y)> OnMouseMove;
  std::function<void(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>
      OnMouseDown;
  std::function<void(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>
      OnMouseUp;
  std::function<void(QObject* Sender, int& Key, TShiftState Shift)> OnKeyDown;

  // Runs OnCreate; called once by whoever creates the form, after its global
  // reference is set (TApplication::CreateForm, NewForm).
  void DoCreate();
  // Runs OnDestroy while every control still exists; called once before the
  // form is deleted.
  void DoDestroy();

  // Shows the form modal to the program's other windows and runs the window
  // loop until a handler sets a modal result (or the form is closed, which
  // counts as mrCancel); hides the form and returns that result.
  int ShowModal();
  int ModalResult() const { return FModalResult; }
  void SetModalResult(int result);

  std::string Caption() const;
  void SetCaption(const std::string& caption);
  int ClientHeight() const { return height(); }
  void SetClientHeight(int height);
  int ClientWidth() const { return width(); }

  // Paints the form now, not at the next turn of the window loop.
  void Repaint() { repaint(); }
  // The painter of the running OnPaint; nullptr outside it.
  QPainter* Canvas() const { return FCanvas; }

  // Runs an event handler; an exception that escapes it goes to the sink's
  // HandleException with sender as its source.
  template <class F, class... Args>
  void Fire(QObject* sender, const F& handler, Args&&... args) {
    if constexpr (std::is_constructible_v<bool, const F&>)
      if (!handler) return;
    try {
      handler(std::forward<Args>(args)...);
    } catch (const std::exception& e) {
      ReportException(sender, e);
    }
  }

 protected:
  // Creates a control owned by this form under its name.
  template <class C, class... Args>
  C* Control(const char* name, Args&&... args) {
    auto* control = new C(std::forward<Args>(args)..., this);
    control->setObjectName(QString::fromLatin1(name));
    return control;
  }

  // Binds a control's signal to a handler method of the form, which is
  // called with the control as Sender: Bind(cmdOK, &QPushButton::clicked,
  // &TfrmAbout::cmdOKClick).
  template <class C, class Signal, class F>
  void Bind(C* control, Signal signal, void (F::*handler)(QObject* Sender)) {
    F* form = static_cast<F*>(this);
    QObject::connect(control, signal, this, [form, control, handler] {
      form->Fire(control, [&] { (form->*handler)(control); });
    });
  }

  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  static void ReportException(QObject* sender, const std::exception& e);

  QPainter* FCanvas = nullptr;
  QEventLoop* FModalLoop = nullptr;
  int FModalResult = mrNone;
  bool FCreated = false;
  bool FDestroyed = false;
};

// Creates a form that is not one of the application's (a dialog created when
// opened): constructs it, runs its OnCreate and hands it to the caller.
template <class T, class... Args>
std::unique_ptr<T> NewForm(Args&&... args) {
  auto form = std::make_unique<T>(std::forward<Args>(args)...);
  form->DoCreate();
  return form;
}

// A timer control: fires OnTimer every Interval ms while Enabled and the
// interval is above 0. Enabled from creation, 1000 ms, as a dropped timer.
class TTimer : public QObject {
  Q_OBJECT

 public:
  explicit TTimer(QObject* owner);

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool enabled);
  int Interval() const { return FInterval; }
  void SetInterval(int interval);

  std::function<void(QObject* Sender)> OnTimer;

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  void Update();

  bool FEnabled = true;
  int FInterval = 1000;
  int FTimerId = 0;
};

// The screen's cursor table: cursors by number. crHandPoint and the sizing
// cursors start as the system's own; a program may install its own.
enum : int { crDefault = 0, crSizeWE = -9, crHandPoint = -21, crSizeAll = -22 };
QCursor ScreenCursor(int id);
void SetScreenCursor(int id, const QCursor& cursor);
// Drops the installed cursors; the application object does it as it goes,
// while the window system still exists.
void ResetScreenCursors();
