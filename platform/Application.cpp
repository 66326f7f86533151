#include "platform/Application.h"

#include <QApplication>
#include <QHelpEvent>
#include <QSocketNotifier>
#include <QToolTip>
#include <QWidget>

#include <cxxabi.h>
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "platform/Dialogs.h"

TApplication* Application = nullptr;

namespace {

// Written by the signal handler, read by the window loop: the only safe way
// out of a signal handler into Qt.
int stopPipe[2] = {-1, -1};

void OnStopSignal(int) {
  const char byte = 1;
  [[maybe_unused]] auto written = ::write(stopPipe[1], &byte, 1);
}

}  // namespace

TApplication::TApplication() {
  Application = this;
  // Only the main form's closing ends the program, not the last window.
  QApplication::setQuitOnLastWindowClosed(false);
  qApp->installEventFilter(this);
  SetFormsSink(this);
}

TApplication::~TApplication() {
  DestroyForms();
  FListeners.clear();
  if (FStopNotifier) {
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    FStopNotifier.reset();
    ::close(stopPipe[0]);
    ::close(stopPipe[1]);
    stopPipe[0] = stopPipe[1] = -1;
  }
  ResetScreenCursors();
  SetFormsSink(nullptr);
  if (Application == this) Application = nullptr;
}

void TApplication::Initialize() {}

bool TApplication::eventFilter(QObject* watched, QEvent* event) {
  // Qt keeps a short tip about ten seconds; the program's hints stay for
  // HintHidePause unless a widget sets a duration of its own.
  if (event->type() == QEvent::ToolTip && watched->isWidgetType() && HintHidePause > 0) {
    auto* widget = static_cast<QWidget*>(watched);
    if (!widget->toolTip().isEmpty() && widget->toolTipDuration() <= 0) {
      QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), widget->toolTip(), widget,
                         {}, HintHidePause);
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

void TApplication::Adopt(TForm* form) {
  FForms.push_back(form);
  if (!FMainForm) FMainForm = form;
}

void TApplication::Run() {
  if (FTerminated) return;
  for (const auto& name : RegisteredMessageNames()) {
    auto listener = std::make_unique<TRegisteredMessageListener>(
        name, [this](const TAppMessage& msg) { DeliverMessage(msg); });
    FListeners.push_back(std::move(listener));
  }
  // A session that ends, or a plain kill, asks the program to end as its
  // Exit command would, so the settings are still written.
  if (!FStopNotifier && ::socketpair(AF_UNIX, SOCK_STREAM, 0, stopPipe) == 0) {
    FStopNotifier = std::make_unique<QSocketNotifier>(stopPipe[0], QSocketNotifier::Read);
    connect(FStopNotifier.get(), &QSocketNotifier::activated, this,
            &TApplication::HandleStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    std::signal(SIGINT, OnStopSignal);
  }
  if (FMainForm) FMainForm->show();
  if (!FTerminated) {
    FRunning = true;
    QApplication::exec();
    FRunning = false;
  }
  FListeners.clear();
}

void TApplication::HandleStopSignal() {
  char byte;
  [[maybe_unused]] auto got = ::read(stopPipe[0], &byte, 1);
  Terminate();
}

void TApplication::Terminate() {
  FTerminated = true;
  // Outside the loop an exit request would stay pending and end every later
  // modal loop (a box at shut-down) at once.
  if (FRunning) QApplication::exit(0);
}

void TApplication::DestroyForms() {
  while (!FForms.empty()) {
    TForm* form = FForms.back();
    form->DoDestroy();
    FForms.pop_back();
    if (form == FMainForm) FMainForm = nullptr;
    delete form;
  }
}

void TApplication::DeliverMessage(TAppMessage msg) {
  bool handled = false;
  if (!OnMessage) return;
  try {
    OnMessage(msg, handled);
  } catch (const std::exception& e) {
    HandleException(this, e);
  }
}

void TApplication::HandleException(QObject* sender, const std::exception& e) {
  if (OnException) {
    try {
      OnException(sender, e);
      return;
    } catch (const std::exception&) {
      // Fall through to the plain box: the handler itself failed.
    }
  }
  MessageBox(FMainForm, e.what(), Title, MB_OK | MB_ICONERROR);
}

void TApplication::FormClosed(TForm* form) {
  if (form == FMainForm) Terminate();
}

namespace {

std::string CurrentExceptionType() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (!type) return "unknown";
  int status = 0;
  char* name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
  std::string text = status == 0 && name ? name : type->name();
  std::free(name);
  return text;
}

void Report(QObject* receiver, const std::exception& e) {
  if (Application)
    Application->HandleException(receiver, e);
  else
    qWarning("Exception in the window loop: %s", e.what());
}

}  // namespace

TGuardedApplication::TGuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TGuardedApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    Report(receiver, e);
  } catch (...) {
    Report(receiver, EExternalException("External exception of type " + CurrentExceptionType()));
  }
  return false;
}
