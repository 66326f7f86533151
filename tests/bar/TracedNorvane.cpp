// The program as the start-up tests run it: the shipped program's RunNorvane
// under a main that answers every message box with its default button and
// traces what happened to the file named by its one argument, a line per
// event: "box <caption>: <text>" (line breaks written as \r and \n),
// "running" once the window loop runs with the main form shown, and
// "NorvaneNewInstance" for each new-instance message after that. Built only
// with the tests: the shipped program has no such hook.
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <string>

#include "bar/Norvane.h"
#include "platform/Application.h"
#include "platform/Dialogs.h"

namespace {

std::string tracePath;

void Trace(const std::string& text) {
  std::string line;
  for (char c : text) line += c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
  if (FILE* f = std::fopen(tracePath.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

// Looks every few milliseconds for the shown main form: the first turn of a
// window loop after that is the program's own loop.
void WatchForTheLoop() {
  if (!Application || !Application->MainForm() || !Application->MainForm()->isVisible()) {
    QTimer::singleShot(10, WatchForTheLoop);
    return;
  }
  Trace("running");
  Application->OnMessage = [inner = Application->OnMessage](TAppMessage& Msg, bool& Handled) {
    if (Msg.Msg == NewInstanceMsg) Trace("NorvaneNewInstance");
    if (inner) inner(Msg, Handled);
  };
}

}  // namespace

int main(int argc, char** argv) {
  QApplication qtApplication(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s TRACE-FILE\n", argv[0]);
    return 2;
  }
  tracePath = argv[1];
  SetMessageBoxAnswerer([](const TMessageBoxRequest& r) {
    Trace("box " + r.Caption + ": " + r.Text);
    return DefaultButton(r.Flags);
  });
  QTimer::singleShot(0, WatchForTheLoop);
  return RunNorvane();
}
