// An exception that escapes an event handler no form guards reaches the bar's
// "Fatal Application Error" box through Qt's own event dispatch (the
// programs' TGuardedApplication), and the program goes on.
#include <QApplication>
#include <QTest>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bar/FMain.h"
#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "tests/support/BarFixture.h"
#include "tests/support/TempDir.h"

namespace {

// Thrown by a handler: no std::exception.
struct WrongTurn {};

// Runs Handler(n) for its n-th user event, outside any form's guard.
class Receiver : public QObject {
 public:
  explicit Receiver(std::function<void(int)> handler) : Handler(std::move(handler)) {}
  int Count = 0;

 protected:
  bool event(QEvent* e) override {
    if (e->type() != QEvent::User) return QObject::event(e);
    Handler(++Count);
    return true;
  }

 private:
  std::function<void(int)> Handler;
};

class Events : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    FBar = std::make_unique<BarFixture>();
    FBar->App->CreateForm(frmMain);
  }

  void cleanup() { FBar.reset(); }

  void eventHandlerThatThrowsGetsTheBoxAndTheProgramGoesOn() {
    Receiver receiver([](int n) {
      if (n == 1) throw std::runtime_error("Nothing to check");
    });
    receiver.setObjectName(QStringLiteral("tmrCheck"));
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    QTRY_COMPARE(FBar->Boxes.size(), std::size_t(1));
    QCOMPARE(FBar->Boxes[0].Text,
             std::string("tmrCheck raised an exception of type std::runtime_error:\r\r\r\n"
                         "Nothing to check"));
    QCOMPARE(FBar->Boxes[0].Caption, std::string("Fatal Application Error"));
    QCOMPARE(FBar->Boxes[0].Flags, unsigned(MB_OK | MB_ICONERROR));
    // The window loop goes on delivering.
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    QTRY_COMPARE(receiver.Count, 2);
    QCOMPARE(FBar->Boxes.size(), std::size_t(1));
  }

  void unnamedReceiverAndForeignExceptionAreNamedByTheirTypes() {
    Receiver receiver([](int) { throw WrongTurn(); });
    QEvent event(QEvent::User);
    QCoreApplication::sendEvent(&receiver, &event);
    QCOMPARE(FBar->Boxes.size(), std::size_t(1));
    QCOMPARE(FBar->Boxes[0].Text,
             std::string("(anonymous namespace)::Receiver raised an exception of type "
                         "EExternalException:\r\r\r\nExternal exception of type "
                         "(anonymous namespace)::WrongTurn"));
  }

 private:
  std::unique_ptr<BarFixture> FBar;
};

}  // namespace

int main(int argc, char** argv) {
  const PrivateRuntimeDir runtime;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TGuardedApplication app(argc, argv);
  Events test;
  return QTest::qExec(&test, argc, argv);
}

#include "FMainMenusEvents_qtest.moc"
