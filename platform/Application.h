// The application object: the program's title and hint pause, the forms it
// owns (destroyed last created first), the window loop and the way to end it,
// the hook that sees the messages other instances send, and the box for an
// exception that escaped an event handler.
#pragma once

#include <QApplication>
#include <QObject>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Forms.h"
#include "platform/SingleInstance.h"

class QSocketNotifier;

// The application is the forms' sink: it shows what escaped their handlers
// and ends the program when the main form closes.
class TApplication : public QObject, public TFormsSink {
  Q_OBJECT

 public:
  // Needs a QApplication; sets the global Application while it exists.
  TApplication();
  ~TApplication() override;

  void Initialize();

  std::string Title;
  // Milliseconds a hint (a widget's tool tip) stays on screen.
  int HintHidePause = 2500;

  // Creates a form the application owns: constructs it, stores it in
  // reference, runs its OnCreate. The first form created is the main form.
  template <class T>
  void CreateForm(T*& reference) {
    T* form = new T();
    reference = form;
    Adopt(form);
    form->DoCreate();
  }
  TForm* MainForm() const { return FMainForm; }

  // Shows the main form and runs the window loop until Terminate. Returns at
  // once when Terminate came first. Registered messages that other processes
  // broadcast and SIGTERM / SIGINT (treated as Terminate) are received while
  // it runs.
  void Run();
  void Terminate();
  bool Terminated() const { return FTerminated; }

  // Destroys the owned forms, the last created first: each runs its
  // OnDestroy, then goes. References the caller holds become dangling.
  void DestroyForms();

  // Sees every message that reaches the application from outside; Handled is
  // false on entry.
  std::function<void(TAppMessage& Msg, bool& Handled)> OnMessage;
  void DeliverMessage(TAppMessage msg);

  // An exception that escaped an event handler. Without OnException: a box
  // with its message, the application's title as caption, and the program
  // goes on.
  std::function<void(QObject* Sender, const std::exception& E)> OnException;
  void HandleException(QObject* sender, const std::exception& e) override;
  // Closing the main form terminates the application.
  void FormClosed(TForm* form) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Adopt(TForm* form);
  void HandleStopSignal();

  std::vector<TForm*> FForms;
  TForm* FMainForm = nullptr;
  bool FTerminated = false;
  bool FRunning = false;
  std::vector<std::unique_ptr<TRegisteredMessageListener>> FListeners;
  std::unique_ptr<QSocketNotifier> FStopNotifier;
};

extern TApplication* Application;

// What HandleException receives for a thrown value that is no std::exception;
// its message names the value's type.
class EExternalException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The QApplication of the programs. An exception that escapes the delivery of
// any Qt event (a slot, an event handler that no form's Fire() guards) goes
// to the application object's HandleException with the event's receiver as
// Sender, and the program goes on; without an application object it is
// written to the log.
class TGuardedApplication : public QApplication {
 public:
  TGuardedApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};
